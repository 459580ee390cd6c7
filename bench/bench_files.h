// The files the benchmark writes: its rows as CSV and as JSON, each written whole or not
// at all.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/files/atomic_file.h"
#include "bench/bench_options.h"
#include "bench/bench_rows.h"
#include "bench/exact_rows.h"

// Writes what `fill` prints as the file at `path`, whole or not at all; a failure ends
// the run with one line and exit status 1.
template <typename Fill>
void writeOutput(const std::string& path, Fill fill) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  if (!f) {
    std::fprintf(stderr, "shadowdemo-bench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
  fill(f);
  std::fclose(f);
  std::string error;
  bool ok = writeFileAtomically(path, text, size, error);
  std::free(text);
  if (!ok) {
    std::fprintf(stderr, "shadowdemo-bench: %s\n", error.c_str());
    std::exit(1);
  }
}

struct Environment {
  std::string renderer, version, lpThreads, load;
  unsigned hardwareThreads = 0;
  int usableCpus = 1;  // the CPUs this process may run on (its affinity), which every decision uses
};

// A JSON string: every control character escaped (\u00XX), and a byte that is not part
// of a well-formed UTF-8 sequence given as U+FFFD, so that any text makes valid JSON.
std::string jsonString(const std::string& s);

void writeCsv(std::FILE* f, const Options& o, const std::vector<Row>& rows, const std::vector<exactRow>& exact);

void writeJson(std::FILE* f, const Options& o, const Environment& env, const std::vector<Row>& rows,
               const std::vector<exactRow>& exact);
