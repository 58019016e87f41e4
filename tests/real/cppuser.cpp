// Imports C++ names from cppnames-*.dll, for --demangle's imports.
#define IMPORT __declspec(dllimport)

namespace storage {

using size = decltype(sizeof 0);

class IMPORT File {
public:
    File();
    ~File();
    bool Open(const char* path);
    size Read(void* buffer, size size) const;
    static int count;

private:
    int handle_;
};

template <typename T>
T largest(const T* items, int n);
// The template has no body here, so the call in main links to the instantiation the DLL exports.
extern template IMPORT int largest<int>(const int*, int);

}  // namespace storage

IMPORT int uses_hidden(int x);

// Read gives 0 since handle_ stays -1, and the result is 1 + 0 + 1 + 3 + 4 = 9.
int main() {
    storage::File file;
    const int items[] = {3, 1, 2};
    char buffer[4];
    return file.Open("x") + static_cast<int>(file.Read(buffer, sizeof buffer)) + storage::File::count +
           storage::largest(items, 3) + uses_hidden(1);
}
