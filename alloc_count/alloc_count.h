// Heap-allocation counting, for the benchmark and the test that no frame allocates.
//
// Linked into an executable, alloc_count.cpp replaces malloc, calloc, realloc, the
// aligned allocators and every global operator new / new[] / delete, all forwarding to
// the next allocator (glibc's, or heaptrack's when it is preloaded). Only calls made on the thread that called
// allocMarkMainThread() are counted, and only while counting is switched on: llvmpipe rasterises on threads of its own,
// whose allocations are the driver's business, not the frame's.
//
// Each counted allocation is put down to the program or to the driver by the library its
// caller lies in (see classify() in alloc_count.cpp): the GL, its loader and Mesa's
// back ends, LLVM, the X client libraries, and Embree with its TBB (the ray tracer
// of exact visibility) are the driver; the executable, freeglut,
// GLEW and GLU are the program. The C and C++ runtimes ask for memory on behalf of
// others, so for them the first caller outside the runtime decides.
//
// To see where allocations come from, run the executable under heaptrack.
#pragma once

#include <cstddef>
#include <cstdint>

struct AllocCounts {
  std::uint64_t calls = 0;  // malloc-family calls and operator new calls
  std::uint64_t bytes = 0;  // bytes asked for
};

struct AllocTotals {
  AllocCounts program;  // our code, the panel, freeglut
  AllocCounts driver;   // the GL driver and the X client libraries
};

// False when built with a sanitizer (AddressSanitizer, ThreadSanitizer, ...; or with
// ALLOC_COUNT_NO_HOOKS), whose own allocator must not be bypassed: then nothing is
// counted.
bool allocHooksActive();

// The calling thread becomes the one whose allocations count. Call it first thing:
// it also warms up the unwinder, whose first use loads a library and so allocates.
void allocMarkMainThread();

// Counting is off until switched on; the totals accumulate across on/off periods.
void allocSetCounting(bool on);
AllocTotals allocTotals();
