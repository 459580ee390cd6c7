// Pictures as PNG files, written through writeFileAtomically.
#pragma once

#include <string>

// `rgba`: width * height pixels of 4 bytes, rows bottom-up (GL order); the file has the
// top row first. False with one line in `error` if the file cannot be written.
bool writePng(const std::string& path, int width, int height, const unsigned char* rgba, std::string& error);
