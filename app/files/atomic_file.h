// Files written whole or not at all: the bytes go to a temporary file in the target's
// folder, every write and the close are checked, and only then is the temporary file
// renamed over the target. On any failure the old file is untouched, no temporary
// file is left behind, and `error` holds one line: "cannot write PATH: REASON". A
// symbolic link is followed to the file it names, made if it is not there yet; a
// folder is refused (EISDIR), and so are links in a circle (ELOOP). SIGINT, SIGTERM or
// SIGHUP during the write remove the temporary file and then end the process as
// they would have.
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

// Whether two paths name the same file: where writes to them would land, symbolic
// links followed (a link to a file not made yet leads to that file), whether or not the
// file exists yet. Links in a circle name no file.
bool samePath(const std::string& a, const std::string& b);
