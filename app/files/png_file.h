// Pictures as PNG files, written through writeFileAtomically.
#pragma once

#include <functional>
#include <string>

// `rgba`: width * height pixels of 4 bytes, rows bottom-up (GL order); the file has the
// top row first. False with one line in `error` if the file cannot be written.
bool writePng(const std::string& path, int width, int height, const unsigned char* rgba, std::string& error);

// The same picture as a new file in `folder`, never in place of one: named nameFor(1),
// or nameFor(2), ... where that is taken (writeNewFile); `path` the path it got.
bool writeNewPng(const std::string& folder, const std::function<std::string(int)>& nameFor, int width, int height,
                 const unsigned char* rgba, std::string& path, std::string& error);
