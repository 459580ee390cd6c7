#include "tests/support/ogl_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

// The GL tests open windows and the death tests fork; re-executing the binary
// for each death test keeps the child's GL context its own. Set from an
// environment because gtest's own flag defaults are initialised statically too.
namespace {
class ThreadsafeDeathTests : public testing::Environment {
	void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
testing::Environment *const threadsafeDeathTests =
	testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);
}  // namespace

// The out-of-memory tests need malloc to fail rather than a sanitizer to stop.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace ogltest {

std::string regexEscape(const std::string &text) {
	std::string out;
	for (char c : text) {
		if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) out += '\\';
		out += c;
	}
	return out;
}

std::string wholeLines(const std::string &lines) { return "(^|\n)" + regexEscape(lines) + "\n"; }

void stdoutToStderr() {
	std::fflush(stdout);
	dup2(2, 1);
}

OffscreenTarget::OffscreenTarget(int size) {
	glGenFramebuffers(1, &fbo);
	glGenRenderbuffers(2, rb);
	glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
	glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
	glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
	glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size, size);
	glBindFramebuffer(GL_FRAMEBUFFER, fbo);
	glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
	glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
	EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
	glReadBuffer(GL_COLOR_ATTACHMENT0);
	glViewport(0, 0, size, size);
}

OffscreenTarget::~OffscreenTarget() {
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
	glReadBuffer(GL_BACK);
	glDeleteRenderbuffers(2, rb);
	glDeleteFramebuffers(1, &fbo);
	glViewport(0, 0, 256, 256);
}

}  // namespace ogltest
