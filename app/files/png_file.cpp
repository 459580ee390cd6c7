/*
 * Turns a bottom-up RGBA picture into PNG bytes in memory, then hands them to the atomic file
 * writers. Encoding finishes before any file is touched, so a picture that cannot be encoded
 * leaves the disk as it was.
 */
#include "app/files/png_file.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "app/files/atomic_file.h"

namespace {

void append(void* context, void* data, int size) {
  // The context is the png vector given to stbi_write_png_to_func; bytes go after what it holds,
  // so it must start empty.
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

namespace {

// The picture as PNG bytes; false with the error line for `path` when it cannot be made.
bool encodePng(const std::string& path, int width, int height, const unsigned char* rgba,
               std::vector<unsigned char>& png, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "cannot write " + path + ": the picture is empty";
    return false;
  }
  // GL rows run bottom-up, PNG rows top-down.
  const size_t row = static_cast<size_t>(width) * 4;
  bool made = false;
  try {
    std::vector<unsigned char> flipped(row * height);
    // With height 3, source row 0 goes to row 2, row 1 stays, and row 2 goes to row 0.
    for (int y = 0; y < height; y++) std::memcpy(&flipped[(height - 1 - y) * row], rgba + y * row, row);
    made = stbi_write_png_to_func(append, &png, width, height, 4, flipped.data(), static_cast<int>(row)) != 0;
  } catch (const std::bad_alloc&) {
    made = false;  // the old file stays, as on any failure to write
  }
  // A zero return from the encoder and a caught bad_alloc both end here with the same message.
  if (!made) error = "cannot write " + path + ": " + std::strerror(ENOMEM);
  return made;
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const unsigned char* rgba, std::string& error) {
  std::vector<unsigned char> png;
  return encodePng(path, width, height, rgba, png, error) && writeFileAtomically(path, png.data(), png.size(), error);
}

bool writeNewPng(const std::string& folder, const std::function<std::string(int)>& nameFor, int width, int height,
                 const unsigned char* rgba, std::string& path, std::string& error) {
  std::vector<unsigned char> png;
  // This first name serves only the encoder's error line; writeNewFile asks nameFor again from 1,
  // so nameFor must give the same name for the same number.
  return encodePng(folder + "/" + nameFor(1), width, height, rgba, png, error) &&
         writeNewFile(folder, nameFor, png.data(), png.size(), path, error);
}
