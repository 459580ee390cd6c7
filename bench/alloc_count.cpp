#include "bench/alloc_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#ifndef BENCH_NO_ALLOC_HOOKS

// glibc's allocator under its internal names: the replacements below count and then
// forward here, so memory from either side can be freed by the other.
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
void* __libc_memalign(size_t align, size_t n);
}

namespace {

// Initial-exec TLS of the executable: reading these never allocates, so the hooks may
// touch them from any thread at any time, even before main().
thread_local bool t_mainThread = false;
thread_local bool t_inHook = false;

// Only ever read or written on the main thread (the hooks check t_mainThread first).
bool g_counting = false;
bool g_tracing = false;
AllocTotals g_totals;

// Who asked for memory, judged by the library a return address lies in.
enum class Owner : unsigned char { none, program, driver, runtime };

// The GL driver and what it stands on: the GL and GLX libraries and their dispatch,
// Mesa's back ends, LLVM (llvmpipe's compiler) and the X client libraries.
const char* const kDriverLibraries[] = {
    "libGL.",  "libGLX",     "libGLdispatch", "libglapi", "libgallium", "_dri.so", "libLLVM",   "libX11",
    "libxcb",  "libXext",    "libXfixes",     "libXxf86vm", "libXau",   "libXdmcp", "libXrender", "libdrm",
    "libxshmfence", "libexpat", "libz.",      "libzstd",  "libelf",     "libffi",   "libsensors", "libedit",
    "libtinfo", "libbsd",    "libmd.",        "libwayland", "libvulkan", nullptr};
// Runtimes that allocate for their callers (strdup, fopen, std::string, the unwinder).
const char* const kRuntimeLibraries[] = {"libc.so", "libstdc++", "libgcc_s", "libm.so", "ld-linux", nullptr};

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

constexpr int kStackDepth = 32;
constexpr int kSkippedFrames = 2;   // recordStack() and the replaced allocator itself
constexpr int kMaxStacks = 256;

struct Stack {
  std::uint64_t hash;
  int depth;
  void* pcs[kStackDepth];
  std::uint64_t calls;
  std::uint64_t bytes;
  bool driver;
};

Stack g_stacks[kMaxStacks];
int g_stackCount = 0;
std::uint64_t g_droppedStacks = 0;   // calls whose stack found no free slot

__attribute__((noinline)) void recordStack(size_t n, bool driver) {
  void* pcs[kStackDepth + kSkippedFrames];
  int depth = backtrace(pcs, kStackDepth + kSkippedFrames) - kSkippedFrames;
  if (depth < 0) depth = 0;
  void** own = pcs + kSkippedFrames;
  std::uint64_t hash = 1469598103934665603ull;
  for (int i = 0; i < depth; ++i) hash = (hash ^ reinterpret_cast<std::uintptr_t>(own[i])) * 1099511628211ull;
  for (int i = 0; i < g_stackCount; ++i) {
    Stack& s = g_stacks[i];
    if (s.hash == hash && s.depth == depth && s.driver == driver && std::equal(own, own + depth, s.pcs)) {
      ++s.calls;
      s.bytes += n;
      return;
    }
  }
  if (g_stackCount == kMaxStacks) {
    ++g_droppedStacks;
    return;
  }
  Stack& s = g_stacks[g_stackCount++];
  s.hash = hash;
  s.depth = depth;
  std::copy(own, own + depth, s.pcs);
  s.calls = 1;
  s.bytes = n;
  s.driver = driver;
}

// `caller` is the return address into whoever called the replaced allocator.
inline __attribute__((always_inline)) void noteAlloc(size_t n, void* caller) {
  if (!t_mainThread || !g_counting || t_inHook) return;
  t_inHook = true;
  Owner o = ownerOf(static_cast<char*>(caller) - 1);
  if (o == Owner::runtime) o = ownerBeyondRuntime(caller);
  const bool driver = o == Owner::driver;
  AllocCounts& c = driver ? g_totals.driver : g_totals.program;
  ++c.calls;
  c.bytes += n;
  if (g_tracing) recordStack(n, driver);
  t_inHook = false;
}

void* alignedOrNull(size_t align, size_t n, void* caller) {
  noteAlloc(n, caller);
  return __libc_memalign(align, n);
}

void* newOrThrow(size_t n, void* caller) {
  noteAlloc(n, caller);
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = __libc_malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

void* alignedNewOrThrow(size_t n, std::align_val_t align, void* caller) {
  noteAlloc(n, caller);
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = __libc_memalign(static_cast<size_t>(align), n)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
  noteAlloc(n, __builtin_return_address(0));
  return __libc_malloc(n);
}

void* calloc(size_t count, size_t n) {
  noteAlloc(count * n, __builtin_return_address(0));
  return __libc_calloc(count, n);
}

void* realloc(void* p, size_t n) {
  noteAlloc(n, __builtin_return_address(0));
  return __libc_realloc(p, n);
}

void free(void* p) { __libc_free(p); }

void* memalign(size_t align, size_t n) { return alignedOrNull(align, n, __builtin_return_address(0)); }

void* aligned_alloc(size_t align, size_t n) { return alignedOrNull(align, n, __builtin_return_address(0)); }

int posix_memalign(void** out, size_t align, size_t n) {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  void* p = alignedOrNull(align, n, __builtin_return_address(0));
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t n) { return alignedOrNull(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n, __builtin_return_address(0)); }

}  // extern "C"

void* operator new(size_t n) { return newOrThrow(n, __builtin_return_address(0)); }
void* operator new[](size_t n) { return newOrThrow(n, __builtin_return_address(0)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  noteAlloc(n, __builtin_return_address(0));
  return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  noteAlloc(n, __builtin_return_address(0));
  return __libc_malloc(n ? n : 1);
}
void* operator new(size_t n, std::align_val_t a) { return alignedNewOrThrow(n, a, __builtin_return_address(0)); }
void* operator new[](size_t n, std::align_val_t a) { return alignedNewOrThrow(n, a, __builtin_return_address(0)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return alignedOrNull(static_cast<size_t>(a), n ? n : 1, __builtin_return_address(0));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return alignedOrNull(static_cast<size_t>(a), n ? n : 1, __builtin_return_address(0));
}

void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }

bool allocHooksActive() { return true; }
void allocMarkMainThread() {
  // The unwinder loads a library on first use, which allocates: let that happen now,
  // not inside a counted frame (ownerBeyondRuntime and the tracing use it).
  void* warm[4];
  backtrace(warm, 4);
  t_mainThread = true;
}
void allocSetCounting(bool on) { g_counting = on; }
AllocTotals allocTotals() { return g_totals; }

void allocEnableTracing() { g_tracing = true; }

#else  // BENCH_NO_ALLOC_HOOKS

namespace {
constexpr int kStackDepth = 1;
struct Stack {
  int depth;
  void* pcs[kStackDepth];
  std::uint64_t calls, bytes;
  bool driver;
};
Stack g_stacks[1];
int g_stackCount = 0;
std::uint64_t g_droppedStacks = 0;
bool g_tracing = false;
}  // namespace

bool allocHooksActive() { return false; }
void allocMarkMainThread() {}
void allocSetCounting(bool) {}
AllocTotals allocTotals() { return {}; }
void allocEnableTracing() {}

#endif  // BENCH_NO_ALLOC_HOOKS

bool allocTracing() { return g_tracing; }
int allocStackCount() { return g_stackCount; }

void allocClearStacks() {
  g_stackCount = 0;
  g_droppedStacks = 0;
}

namespace {

std::string demangled(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : name;
  std::free(d);
  return out;
}

std::string shortPath(std::string path) {
#ifdef BENCH_SOURCE_DIR
  const std::string root = BENCH_SOURCE_DIR "/";
  if (path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
#endif
  return path;
}

std::string exePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

// "function at file:line" for each offset into our own executable, one addr2line run
// for all of them; empty strings when addr2line is not there.
std::vector<std::string> symbolizeOwn(const std::vector<std::uintptr_t>& offsets) {
  std::vector<std::string> lines(offsets.size());
  std::string exe = exePath();
  if (offsets.empty() || exe.empty()) return lines;
  std::string cmd = "addr2line -C -f -p -e '" + exe + "'";
  char hex[32];
  for (std::uintptr_t off : offsets) {
    std::snprintf(hex, sizeof hex, " 0x%zx", static_cast<size_t>(off));
    cmd += hex;
  }
  cmd += " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return lines;
  char line[4096];
  for (size_t i = 0; i < lines.size() && std::fgets(line, sizeof line, p); ++i) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t at = s.rfind(" at ");
    if (at != std::string::npos) s = s.substr(0, at + 4) + shortPath(s.substr(at + 4));
    lines[i] = s;
  }
  pclose(p);
  return lines;
}

}  // namespace

namespace {

struct Frame {
  bool own = false;       // in this executable (the demo, its libraries, the benchmark)
  std::string text;       // "function at file:line", or "function in library", or "library+0xoffset"
  std::string library;    // for frames outside the executable
};

bool isLoopFrame(const Frame& f) {
  return f.own && (f.text.compare(0, 14, "main_display()") == 0 || f.text.find(" at bench/") != std::string::npos);
}

}  // namespace

void allocPrintStacks(std::FILE* out, const char* indent, bool full) {
  std::vector<const Stack*> order;
  for (int i = 0; i < g_stackCount; ++i) order.push_back(&g_stacks[i]);
  std::sort(order.begin(), order.end(), [](const Stack* a, const Stack* b) { return a->calls > b->calls; });

  Dl_info self{};
  dladdr(reinterpret_cast<void*>(&allocPrintStacks), &self);

  // Return addresses point after the call; one byte back lands on the call itself.
  std::vector<std::vector<Frame>> stacks;
  std::vector<std::uintptr_t> ownOffsets;
  for (const Stack* s : order) {
    std::vector<Frame> frames(s->depth);
    for (int i = 0; i < s->depth; ++i) {
      char* pc = static_cast<char*>(s->pcs[i]) - 1;
      Dl_info info{};
      Frame& f = frames[i];
      if (!dladdr(pc, &info)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(pc));
        f.text = f.library = buf;
      } else if (info.dli_fbase == self.dli_fbase) {
        f.own = true;
        ownOffsets.push_back(static_cast<std::uintptr_t>(pc - static_cast<char*>(info.dli_fbase)));
      } else {
        const char* lib = info.dli_fname ? std::strrchr(info.dli_fname, '/') : nullptr;
        f.library = lib ? lib + 1 : (info.dli_fname ? info.dli_fname : "?");
        if (info.dli_sname) {
          f.text = demangled(info.dli_sname) + " in " + f.library;
        } else {
          char buf[32];
          std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<size_t>(pc - static_cast<char*>(info.dli_fbase)));
          f.text = f.library + buf;
        }
      }
    }
    stacks.push_back(std::move(frames));
  }
  std::vector<std::string> own = symbolizeOwn(ownOffsets);
  size_t next = 0;
  for (auto& frames : stacks)
    for (Frame& f : frames)
      if (f.own) {
        f.text = own[next++];
        if (f.text.empty()) f.text = "(shadowdemo-bench)";
      }

  // One line per place in our code: its innermost frame, what it called into, and the
  // library that finally asked for memory.
  struct Site {
    std::string text;
    std::uint64_t calls, bytes;
  };
  std::vector<Site> sites;
  for (size_t k = 0; k < stacks.size(); ++k) {
    const std::vector<Frame>& frames = stacks[k];
    std::string text;
    size_t i = 0;
    while (i < frames.size() && !frames[i].own) ++i;
    if (i == frames.size()) {
      text = "(no frame of ours)";
    } else {
      text = frames[i].text;
      if (i > 0) {
        text += " -> " + frames[i - 1].text;
        if (frames[0].library != frames[i - 1].library) text += " ... allocated in " + frames[0].library;
      }
    }
    text = (order[k]->driver ? "driver   " : "program  ") + text;
    auto it = std::find_if(sites.begin(), sites.end(), [&](const Site& x) { return x.text == text; });
    if (it == sites.end())
      sites.push_back({text, order[k]->calls, order[k]->bytes});
    else {
      it->calls += order[k]->calls;
      it->bytes += order[k]->bytes;
    }
  }
  std::sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.calls > b.calls; });
  for (const Site& x : sites)
    std::fprintf(out, "%s%6llu call(s) %9llu bytes  %s\n", indent, static_cast<unsigned long long>(x.calls),
                 static_cast<unsigned long long>(x.bytes), x.text.c_str());

  if (full) {
    for (size_t k = 0; k < stacks.size(); ++k) {
      std::fprintf(out, "%sstack of %llu call(s), %llu bytes, %s:\n", indent,
                   static_cast<unsigned long long>(order[k]->calls), static_cast<unsigned long long>(order[k]->bytes),
                   order[k]->driver ? "driver" : "program");
      for (const Frame& f : stacks[k]) {
        std::fprintf(out, "%s    %s\n", indent, f.text.c_str());
        if (isLoopFrame(f)) break;
      }
    }
  }
  if (g_droppedStacks)
    std::fprintf(out, "%s(%llu more call(s) with stacks beyond the %d kept)\n", indent,
                 static_cast<unsigned long long>(g_droppedStacks), g_stackCount);
}
