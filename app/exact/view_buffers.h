// Buffers that follow the size of the 3-D view: grown as the view grows, and made anew,
// smaller, when it shrinks to under a quarter of what they hold, so that the memory a
// large window took is given back once it is small again. Only a change of size
// allocates: frames of one size, or of sizes near each other, allocate nothing. A
// failure to allocate ends the program with one line naming what could not be made and
// exit status 1 (oglCannotMake).
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ogl/fatal.h"

[[noreturn]] inline void bufferNotMade(const char* what, size_t bytes) {
  const std::string why = "out of memory (" + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB)";
  oglCannotMake(what, why.c_str());
}

// Room for n elements, as reserve() gives it; the elements held stay as they are.
template <typename T>
void fitCapacity(std::vector<T>& v, size_t n, const char* what) {
  try {
    if (v.capacity() < n) {
      v.reserve(n);
    } else if (n < v.capacity() / 4 && v.size() <= n) {
      std::vector<T> smaller;
      smaller.reserve(n);
      smaller.assign(v.begin(), v.end());
      v.swap(smaller);
    }
  } catch (const std::bad_alloc&) {
    bufferNotMade(what, n * sizeof(T));
  } catch (const std::length_error&) {
    bufferNotMade(what, n * sizeof(T));
  }
}

// n elements, as resize() gives them.
template <typename T>
void fitSize(std::vector<T>& v, size_t n, const char* what) {
  if (n < v.size()) v.resize(n);
  fitCapacity(v, n, what);
  v.resize(n);  // within the room made: no allocation
}
