#include "alloc_count/alloc_count.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

// Every sanitizer brings its own allocator, which the hooks must not bypass (under
// ThreadSanitizer they would run before its runtime is ready, and crash at start-up):
// built with any of them, however the flags were given, nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#ifndef ALLOC_COUNT_NO_HOOKS
#define ALLOC_COUNT_NO_HOOKS
#endif
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#ifndef ALLOC_COUNT_NO_HOOKS
#define ALLOC_COUNT_NO_HOOKS
#endif
#endif
#endif

#ifndef ALLOC_COUNT_NO_HOOKS

// glibc's allocator under its internal names: the replacements below count and then
// forward to the next allocator in the lookup order (glibc's, or that of a tool
// preloaded to watch the heap, such as heaptrack), found at start-up; until then, and
// while dlsym looks for it, straight to glibc's. Memory from one can be freed by the
// other, since a preloaded tool hands every call on to glibc in the end.
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
void* __libc_memalign(size_t align, size_t n);
}

namespace {

struct nextAllocator {
  void* (*malloc)(size_t) = __libc_malloc;
  void* (*calloc)(size_t, size_t) = __libc_calloc;
  void* (*realloc)(void*, size_t) = __libc_realloc;
  void (*free)(void*) = __libc_free;
  void* (*memalign)(size_t, size_t) = __libc_memalign;
};
nextAllocator next;

template <typename F>
void findNext(F& fn, const char* name) {
  if (void* p = dlsym(RTLD_NEXT, name)) fn = reinterpret_cast<F>(p);
}

// Before any other static initialiser, while the process has one thread.
__attribute__((constructor(101))) void findNextAllocator() {
  nextAllocator found;
  findNext(found.malloc, "malloc");
  findNext(found.calloc, "calloc");
  findNext(found.realloc, "realloc");
  findNext(found.free, "free");
  findNext(found.memalign, "memalign");
  next = found;
}

// Initial-exec TLS of the executable: reading these never allocates, so the hooks may
// touch them from any thread at any time, even before main().
thread_local bool t_mainThread = false;
thread_local bool t_inHook = false;

// Only ever read or written on the main thread (the hooks check t_mainThread first).
bool g_counting = false;
AllocTotals g_totals;

// Who asked for memory, judged by the library a return address lies in.
enum class Owner : unsigned char { none, program, driver, runtime };

// The GL driver and what it stands on: the GL and GLX libraries and their dispatch,
// Mesa's back ends, LLVM (llvmpipe's compiler) and the X client libraries.
const char* const kDriverLibraries[] = {
    "libGL.", "libGLX", "libGLdispatch", "libglapi", "libgallium", "_dri.so", "libLLVM", "libX11", "libxcb", "libXext",
    "libXfixes", "libXxf86vm", "libXau", "libXdmcp", "libXrender", "libdrm", "libxshmfence", "libexpat", "libz.",
    "libzstd", "libelf", "libffi", "libsensors", "libedit", "libtinfo", "libbsd", "libmd.", "libwayland", "libvulkan",
    // The ray tracer behind "Exact": its scene build, like the driver's vertex
    // processing, makes a few small blocks of its own each time the objects move.
    "libembree", "libtbb", nullptr};
// Runtimes that allocate for their callers (strdup, fopen, std::string, the unwinder).
const char* const kRuntimeLibraries[] = {"libc.so", "libstdc++", "libgcc_s", "libm.so", "ld-linux", nullptr};
// A heap profiler's own bookkeeping, which is neither's: not counted.
const char* const kToolLibraries[] = {"libheaptrack", nullptr};

bool matchesAny(const char* name, const char* const* list) {
  for (; *list; ++list)
    if (std::strstr(name, *list)) return true;
  return false;
}

// Everything not known to be the driver or a runtime counts as the program, and so does
// code that no library holds (none is expected): the program's count errs high, never low.
Owner classify(void* pc) {
  Dl_info info{};
  if (!dladdr(pc, &info) || !info.dli_fname) return Owner::program;
  const char* slash = std::strrchr(info.dli_fname, '/');
  const char* name = slash ? slash + 1 : info.dli_fname;
  if (matchesAny(name, kDriverLibraries)) return Owner::driver;
  if (matchesAny(name, kRuntimeLibraries)) return Owner::runtime;
  if (matchesAny(name, kToolLibraries)) return Owner::none;
  return Owner::program;
}

// Return address -> owner, filled as addresses turn up: dladdr takes a lock and walks
// the loaded libraries, too slow for every one of a driver's thousands of calls a frame.
constexpr int kOwnerSlots = 4096;  // a power of two
struct OwnerSlot {
  void* pc;
  Owner owner;
};
OwnerSlot g_owners[kOwnerSlots];

Owner ownerOf(void* pc) {
  std::uintptr_t h = (reinterpret_cast<std::uintptr_t>(pc) * 0x9E3779B97F4A7C15ull) >> 52;
  for (int probe = 0; probe < 16; ++probe) {
    OwnerSlot& s = g_owners[(h + probe) & (kOwnerSlots - 1)];
    if (s.pc == pc) return s.owner;
    if (s.pc == nullptr) {
      s.pc = pc;
      s.owner = classify(pc);
      return s.owner;
    }
  }
  return classify(pc);  // the neighbourhood is full: answer without caching
}

// A runtime's allocation belongs to whoever called the runtime: the first frame past
// `caller` that is not a runtime's own.
__attribute__((noinline)) Owner ownerBeyondRuntime(void* caller) {
  void* pcs[48];
  int depth = backtrace(pcs, 48);
  int i = 0;
  while (i < depth && pcs[i] != caller) ++i;
  for (++i; i < depth; ++i) {
    // A return address points after the call; one byte back stays inside the caller.
    Owner o = ownerOf(static_cast<char*>(pcs[i]) - 1);
    if (o != Owner::runtime) return o;
  }
  return Owner::program;
}

// `caller` is the return address into whoever called the replaced allocator.
inline __attribute__((always_inline)) void noteAlloc(size_t n, void* caller) {
  if (!t_mainThread || !g_counting || t_inHook) return;
  t_inHook = true;
  Owner o = ownerOf(static_cast<char*>(caller) - 1);
  if (o == Owner::runtime) o = ownerBeyondRuntime(caller);
  if (o == Owner::none) {
    t_inHook = false;
    return;
  }
  const bool driver = o == Owner::driver;
  AllocCounts& c = driver ? g_totals.driver : g_totals.program;
  ++c.calls;
  c.bytes += n;
  t_inHook = false;
}

void* alignedOrNull(size_t align, size_t n, void* caller) {
  noteAlloc(n, caller);
  return next.memalign(align, n);
}

void* newOrThrow(size_t n, void* caller) {
  noteAlloc(n, caller);
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = next.malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

void* alignedNewOrThrow(size_t n, std::align_val_t align, void* caller) {
  noteAlloc(n, caller);
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = next.memalign(static_cast<size_t>(align), n)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
  noteAlloc(n, __builtin_return_address(0));
  return next.malloc(n);
}

void* calloc(size_t count, size_t n) {
  noteAlloc(count * n, __builtin_return_address(0));
  return next.calloc(count, n);
}

void* realloc(void* p, size_t n) {
  noteAlloc(n, __builtin_return_address(0));
  return next.realloc(p, n);
}

void free(void* p) { next.free(p); }

void* memalign(size_t align, size_t n) { return alignedOrNull(align, n, __builtin_return_address(0)); }

void* aligned_alloc(size_t align, size_t n) { return alignedOrNull(align, n, __builtin_return_address(0)); }

int posix_memalign(void** out, size_t align, size_t n) {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  void* p = alignedOrNull(align, n, __builtin_return_address(0));
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t n) {
  return alignedOrNull(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n, __builtin_return_address(0));
}

}  // extern "C"

void* operator new(size_t n) { return newOrThrow(n, __builtin_return_address(0)); }
void* operator new[](size_t n) { return newOrThrow(n, __builtin_return_address(0)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  noteAlloc(n, __builtin_return_address(0));
  return next.malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  noteAlloc(n, __builtin_return_address(0));
  return next.malloc(n ? n : 1);
}
void* operator new(size_t n, std::align_val_t a) { return alignedNewOrThrow(n, a, __builtin_return_address(0)); }
void* operator new[](size_t n, std::align_val_t a) { return alignedNewOrThrow(n, a, __builtin_return_address(0)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return alignedOrNull(static_cast<size_t>(a), n ? n : 1, __builtin_return_address(0));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return alignedOrNull(static_cast<size_t>(a), n ? n : 1, __builtin_return_address(0));
}

void operator delete(void* p) noexcept { next.free(p); }
void operator delete[](void* p) noexcept { next.free(p); }
void operator delete(void* p, size_t) noexcept { next.free(p); }
void operator delete[](void* p, size_t) noexcept { next.free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { next.free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { next.free(p); }
void operator delete(void* p, std::align_val_t) noexcept { next.free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { next.free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { next.free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { next.free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { next.free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { next.free(p); }

bool allocHooksActive() { return true; }
void allocMarkMainThread() {
  // The unwinder loads a library on first use, which allocates: let that happen now,
  // not inside a counted frame (ownerBeyondRuntime uses it).
  void* warm[4];
  backtrace(warm, 4);
  t_mainThread = true;
}
void allocSetCounting(bool on) { g_counting = on; }
AllocTotals allocTotals() { return g_totals; }

#else  // ALLOC_COUNT_NO_HOOKS

bool allocHooksActive() { return false; }
void allocMarkMainThread() {}
void allocSetCounting(bool) {}
AllocTotals allocTotals() { return {}; }

#endif  // ALLOC_COUNT_NO_HOOKS
