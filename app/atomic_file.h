// Files written whole or not at all: the bytes go to a temporary file in the target's
// folder, every write and the close are checked, and only then is the temporary file
// renamed over the target. On any failure the old file is untouched, no temporary
// file is left behind, and `error` holds one line: "cannot write PATH: REASON".
#pragma once

#include <cstddef>
#include <string>

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);
inline bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  return writeFileAtomically(path, text.data(), text.size(), error);
}

// Whether a file could be written there now, for a tool to check before a long run
// (a temporary file is made in the folder and removed again). Same error line.
bool checkWritable(const std::string& path, std::string& error);

// Whether two paths name the same file (the same folder entry once each folder is
// resolved), whether or not the file exists yet.
bool samePath(const std::string& a, const std::string& b);
