// C++ names of every common shape, exported from a DLL, for --demangle:
// members, overloads, operators, templates nested in templates, namespaces,
// constructors and destructors, const and reference qualifiers, and data.
// No header: the msvc target has no C++ library here.
#define EXPORT __declspec(dllexport)

namespace storage {

using size = decltype(sizeof 0);

class EXPORT File {
public:
    File();
    ~File();
    bool Open(const char* path);
    bool Open(const wchar_t* path, int mode);
    size Read(void* buffer, size size) const;
    File& operator=(const File& other);
    bool operator==(const File& other) const;
    static int count;

private:
    int handle_ = -1;
};

File::File() { ++count; }
File::~File() { --count; }
bool File::Open(const char* path) { return path != nullptr; }
bool File::Open(const wchar_t* path, int mode) { return path != nullptr && mode > 0; }
size File::Read(void*, size size) const { return handle_ < 0 ? 0 : size; }
File& File::operator=(const File& other) {
    handle_ = other.handle_;
    return *this;
}
bool File::operator==(const File& other) const { return handle_ == other.handle_; }
int File::count = 0;

template <typename T, int N>
struct Array {
    T items[N];
};

template <typename A, typename B>
struct Pair {
    A first;
    B second;
};

template <typename T>
EXPORT T largest(const T* items, int n) {
    T best = items[0];
    for (int i = 1; i < n; ++i) best = items[i] > best ? items[i] : best;
    return best;
}
template EXPORT int largest<int>(const int*, int);
template EXPORT double largest<double>(const double*, int);

EXPORT int nested(Pair<Array<int, 4>, Pair<char, Array<double, 2>>>* value, void (*callback)(int, const char*)) {
    callback(value->first.items[0], "x");
    return value->second.first;
}

}  // namespace storage

namespace {
int hidden(int x) { return x * 3; }
}  // namespace

EXPORT int uses_hidden(int x) { return hidden(x) + 1; }

// A plain C name among them, which no demangler changes.
extern "C" EXPORT int plain_c_function(int x) { return x + 2; }

#if defined(_MSC_VER)
// Floating-point code refers to it; the C library, which defines it, is not linked.
extern "C" int _fltused = 0;
#endif
