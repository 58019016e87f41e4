// A C++ object for the object reports: mangled names, a template, a static
// function, a string constant, an undefined function and an exported one.
extern "C" int puts(const char*);

struct File {
    bool Open(const char* path);
};

bool File::Open(const char* path) { return puts(path) >= 0; }

extern "C" __declspec(dllexport) int add(int a, int b) { return a + b; }

static int helper(int x) { return x * 3; }

int use(int y) { return helper(y) + add(y, 1); }

template <typename T>
T twice(T value) {
    return value + value;
}

int instances() { return twice(3) + static_cast<int>(twice(2.0)); }

const char* greeting() { return "a string in a section of its own"; }
