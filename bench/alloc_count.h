// Heap-allocation counting for the benchmark binary.
//
// alloc_count.cpp replaces malloc, calloc, realloc, the aligned allocators and every
// global operator new / new[] / delete, all forwarding to glibc's own allocator. Only
// calls made on the thread that called allocMarkMainThread() are counted, and only
// while counting is switched on: llvmpipe rasterises on threads of its own, whose
// allocations are the driver's business, not the frame's.
//
// With tracing on, the hook also records the call stack of every counted allocation
// (deduplicated, in fixed storage, so recording allocates nothing itself) for
// allocPrintStacks() to print later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AllocCounts {
  std::uint64_t calls = 0;   // malloc-family calls and operator new calls
  std::uint64_t bytes = 0;   // bytes asked for
};

// False when the benchmark is built with the sanitizers, whose own allocator
// must not be bypassed: then nothing is counted.
bool allocHooksActive();

// The calling thread becomes the one whose allocations count.
void allocMarkMainThread();

// Counting is off until switched on; the totals accumulate across on/off periods.
void allocSetCounting(bool on);
AllocCounts allocTotals();

// Stack recording of counted allocations. allocEnableTracing() also warms up the
// unwinder, whose first use loads a library and so allocates.
void allocEnableTracing();
bool allocTracing();
// Number of distinct stacks recorded since the last allocClearStacks().
int allocStackCount();
// Prints the recorded allocations grouped by the innermost frame of our own code (with
// function and source line), and with `full` every whole stack. Call with counting off:
// symbolising allocates.
void allocPrintStacks(std::FILE* out, const char* indent, bool full);
void allocClearStacks();
