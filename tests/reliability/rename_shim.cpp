// Loaded with LD_PRELOAD into the child of the rename test: while armed, it counts the file
// system calls of the process and, just before the Nth, renames a prepared file over the
// vault, as a sync tool would at that instant. The child arms it through dlsym, so that a
// program without it runs unchanged.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// What one arming needs and records, shared by all the wrappers below.
struct State {
    bool armed = false;
    // Set while the shim does its own rename, so that hooked calls made meanwhile are not counted.
    bool inside = false;
    long count = 0;
    long fire_at = 0;
    // Stays false if the rename itself failed, which is then reported as "unfired".
    bool fired = false;
    // Whether a renameat2 with RENAME_EXCHANGE has succeeded since arming.
    bool swapped = false;
    bool fired_after_swap = false;
    std::string from, to;
    std::string fired_before;
};

// Built on first use: other libraries' start-up code may reach a wrapper before this library's
// globals are constructed, and the strings must exist by then.
State& state() {
    static State s;
    return s;
}

// RTLD_NEXT finds the definition after this library's in the search order. Calling the function by
// its plain name would enter the wrapper again without end. F must be the function's exact pointer
// type, as the cast checks nothing.
template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Each wrapper calls this before the real function. With fire_at 3, the first two calls only raise
// the count; the third renames, and then the real call proceeds on the changed folder. The count
// goes on rising past fire_at, so one arming fires at most once, and a fire_at of 0 or less never
// does.
void before(const char* call) {
    State& s = state();
    if (!s.armed || s.inside) {
        return;
    }
    if (++s.count != s.fire_at) {
        return;
    }
    s.inside = true;
    static const auto do_rename = real<int (*)(const char*, const char*)>("rename");
    // A successful rename uses up `from`, so the file has to be prepared again before the next
    // arming.
    s.fired = do_rename(s.from.c_str(), s.to.c_str()) == 0;
    s.fired_after_swap = s.swapped;
    s.fired_before = call;
    s.inside = false;
}

}  // namespace

extern "C" {

// Arms the shim: before the `fire_at`th call from now, `from` is renamed over `to`.
__attribute__((visibility("default"))) void quivane_rename_shim_arm(long fire_at, const char* from,
                                                                    const char* to) {
    State& s = state();
    // Clears the count and flags of an earlier run, so one process can arm repeatedly. The paths
    // are copied, so the caller's pointers need not outlive the call. `armed` is set last, which
    // keeps hooked calls made during this set-up out of the count.
    s = State{};
    s.fire_at = fire_at;
    s.from = from;
    s.to = to;
    s.armed = true;
}

// Disarms it and tells what happened: "fired CALL after|before", or "unfired".
__attribute__((visibility("default"))) const char* quivane_rename_shim_result() {
    State& s = state();
    s.armed = false;
    // Static so that the returned pointer outlives the call; the next call overwrites the text.
    static std::string text;
    text = s.fired ? "fired " + s.fired_before + (s.fired_after_swap ? " after" : " before")
                   : "unfired";
    return text.c_str();
}

// `params` and `args` carry their own parentheses, so the first completes both the function's
// signature and the pointer type, and the second the forwarded call. The name serves as symbol to
// look up and as the CALL in the report.
#define SHIM(ret, name, params, args)                        \
    __attribute__((visibility("default"))) ret name params { \
        before(#name);                                       \
        static const auto next = real<ret(*) params>(#name); \
        return next args;                                    \
    }

// Only functions wrapped here or below are counted; read, write and close, for instance, pass
// unseen. Adding or removing a wrapper shifts which call a given N means. Each signature must
// match the system header's declaration.
SHIM(int, stat, (const char* p, struct stat* b), (p, b))
SHIM(int, lstat, (const char* p, struct stat* b), (p, b))
SHIM(int, fstat, (int fd, struct stat* b), (fd, b))
SHIM(int, fstatat, (int d, const char* p, struct stat* b, int f), (d, p, b, f))
SHIM(int, access, (const char* p, int m), (p, m))
SHIM(int, faccessat, (int d, const char* p, int m, int f), (d, p, m, f))
SHIM(int, rename, (const char* a, const char* b), (a, b))
SHIM(int, renameat, (int d, const char* a, int e, const char* b), (d, a, e, b))
SHIM(int, link, (const char* a, const char* b), (a, b))
SHIM(int, linkat, (int d, const char* a, int e, const char* b, int f), (d, a, e, b, f))
SHIM(int, unlink, (const char* p), (p))
SHIM(int, unlinkat, (int d, const char* p, int f), (d, p, f))
SHIM(int, fsync, (int fd), (fd))
SHIM(int, fdatasync, (int fd), (fd))
SHIM(int, mkdir, (const char* p, mode_t m), (p, m))
SHIM(int, chmod, (const char* p, mode_t m), (p, m))
SHIM(int, fchmod, (int fd, mode_t m), (fd, m))
SHIM(int, fchown, (int fd, uid_t u, gid_t g), (fd, u, g))
SHIM(int, ftruncate, (int fd, off_t l), (fd, l))
SHIM(int, utimensat, (int d, const char* p, const struct timespec t[2], int f), (d, p, t, f))
SHIM(DIR*, opendir, (const char* p), (p))
SHIM(int, mkostemps, (char* t, int s, int f), (t, s, f))
SHIM(ssize_t, copy_file_range, (int a, off64_t* b, int c, off64_t* d, size_t e, unsigned f),
     (a, b, c, d, e, f))

__attribute__((visibility("default"))) int renameat2(int d, const char* a, int e, const char* b,
                                                     unsigned int flags) {
    // Written out because the result matters here. The count comes first, so a rename fired by the
    // exchange call itself is reported as "before".
    before("renameat2");
    static const auto next =
        real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const int result = next(d, a, e, b, flags);
    // A failed exchange swapped nothing and must not turn later reports into "after".
    if (result == 0 && (flags & RENAME_EXCHANGE) != 0) {
        state().swapped = true;
    }
    return result;
}

// The mode argument exists only when a file may be created, and reading it otherwise is undefined.
// O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; a simple non-zero test
// would also take a plain O_DIRECTORY open for one with a mode.
#define SHIM_OPEN(name)                                                          \
    __attribute__((visibility("default"))) int name(const char* p, int f, ...) { \
        mode_t mode = 0;                                                         \
        if ((f & O_CREAT) != 0 || (f & O_TMPFILE) == O_TMPFILE) {                \
            va_list list;                                                        \
            va_start(list, f);                                                   \
            mode = static_cast<mode_t>(va_arg(list, int));                       \
            va_end(list);                                                        \
        }                                                                        \
        before(#name);                                                           \
        static const auto next = real<int (*)(const char*, int, ...)>(#name);    \
        return next(p, f, mode);                                                 \
    }

// Programs built for large files may call the 64 names instead, and a wrapper catches only its own
// symbol, so both are needed, here and for openat.
SHIM_OPEN(open)
SHIM_OPEN(open64)

#define SHIM_OPENAT(name)                                                               \
    __attribute__((visibility("default"))) int name(int d, const char* p, int f, ...) { \
        mode_t mode = 0;                                                                \
        if ((f & O_CREAT) != 0 || (f & O_TMPFILE) == O_TMPFILE) {                       \
            va_list list;                                                               \
            va_start(list, f);                                                          \
            mode = static_cast<mode_t>(va_arg(list, int));                              \
            va_end(list);                                                               \
        }                                                                               \
        before(#name);                                                                  \
        static const auto next = real<int (*)(int, const char*, int, ...)>(#name);      \
        return next(d, p, f, mode);                                                     \
    }

SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)

}  // extern "C"
