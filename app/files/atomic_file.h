// Files written whole or not at all: the bytes go to a temporary file in the target's
// folder, every write and the close are checked, and only then is the temporary file
// renamed over the target. On any failure the old file is untouched, no temporary
// file is left behind, and `error` holds one line: "cannot write PATH: REASON". A
// symbolic link is followed to the file it names, made if it is not there yet; a
// folder is refused (EISDIR), and so are links in a circle (ELOOP). SIGINT, SIGTERM or
// SIGHUP during the write remove the temporary file and then end the process as
// they would have. The temporary file's name keeps within the folder's limit on a name's
// length, so that any name the folder takes can be written.
//
// A path that leads to no regular file is written straight through, never replaced:
// one of the process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) at
// its offset, after what standard output holds, whatever the descriptor leads to (a
// file opened for appending, a pipe, a terminal); a device as it is; a FIFO only while
// a process reads it, else it is refused at once ("no process reads this FIFO").
#pragma once

#include <cstddef>
#include <functional>
#include <string>

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);
inline bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  return writeFileAtomically(path, text.data(), text.size(), error);
}

// A new file in `folder`, never in place of one: written whole to a temporary file,
// which then takes the first of the names nameFor(1), nameFor(2), ... that no file has,
// by a hard link that fails where the name is taken, so that any number of writers at
// once (in this process or others) each get a name of their own. `path` the path taken;
// on failure the same error line as above, and no file left.
bool writeNewFile(const std::string& folder, const std::function<std::string(int)>& nameFor, const void* data,
                  size_t size, std::string& path, std::string& error);

// Whether a file could be written there now, for a tool to check before a long run
// (a temporary file is made in the folder and removed again). Same error line.
bool checkWritable(const std::string& path, std::string& error);

// A descriptor below 3 that the process found closed and holds open with a stand-in (so
// that no file it opens takes that number): a path naming it, /dev/stdout for 1, is
// refused as a closed descriptor (EBADF).
void noteStandIn(int fd);

// Whether two paths name the same file: where writes to them would land, symbolic
// links followed (a link to a file not made yet leads to that file), whether or not the
// file exists yet. Links in a circle name no file.
bool samePath(const std::string& a, const std::string& b);
