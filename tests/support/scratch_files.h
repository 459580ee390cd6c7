// Files for the tests that run the tools: a folder of one test's own, removed at its
// end, and whole files read and written in one call.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scratch {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder of its own for one test, made writable again, emptied and removed at the end
// (a test may take its write permission away).
class scratchFolder {
 public:
  explicit scratchFolder(const std::string& prefix = "scratch") {
    std::string pattern = testing::TempDir() + prefix + "_XXXXXX";
    path_ = mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~scratchFolder() {
    if (path_.empty()) return;
    chmod(path_.c_str(), 0755);
    std::system(("rm -rf '" + path_ + "'").c_str());
  }
  scratchFolder(const scratchFolder&) = delete;
  scratchFolder& operator=(const scratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> r;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") r.push_back(e->d_name);
      closedir(d);
    }
    std::sort(r.begin(), r.end());
    return r;
  }

 private:
  std::string path_;
};

}  // namespace scratch
