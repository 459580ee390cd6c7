// Shared pieces of the GL helper tests: whole-line matching for the fatal
// paths, and an offscreen framebuffer with alpha, depth and stencil.
#pragma once

#include <GL/glew.h>

#include <string>

namespace ogltest {

// text with every POSIX extended-regex metacharacter escaped.
std::string regexEscape(const std::string &text);

// A regex matching the given consecutive lines, each whole (from a line start
// to its newline), anywhere in a death test's output.
std::string wholeLines(const std::string &lines);

// Sends stdout into stderr so that a death test sees both streams in order.
void stdoutToStderr();

// A size x size framebuffer object (RGBA8 colour, 24-bit depth, 8-bit stencil),
// bound for drawing and reading with the viewport on it while the object lives.
// The window's visual has no alpha, and rectangles may be larger than the window.
class OffscreenTarget {
public:
	explicit OffscreenTarget(int size);
	~OffscreenTarget();
	OffscreenTarget(const OffscreenTarget &) = delete;
	OffscreenTarget &operator=(const OffscreenTarget &) = delete;

private:
	GLuint fbo = 0, rb[2] = {0, 0};
};

}  // namespace ogltest
