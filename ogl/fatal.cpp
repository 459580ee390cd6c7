#include "ogl/fatal.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cerrno>

const char *const oglErrorLine = "FATAL OpenGL Error in %s: %s\n";

void oglCheckWith(const char *line, const char *where) {
	GLenum err = glGetError();
	if (err == GL_NO_ERROR) return;
	if (err == GL_OUT_OF_MEMORY) {
		// The point names where the check ran, not what was asked for before it.
		char what[160];
		std::snprintf(what, sizeof what, "what the GL was asked for before \"%s\"", where);
		oglCannotMake(what, "the driver is out of memory");
	}
	oglExitWith(line, where, reinterpret_cast<const char *>(gluErrorString(err)));
}

void oglCheck(const char *where) { oglCheckWith(oglErrorLine, where); }

int oglFatalExitStatus = 0;

void oglFatalEnd() {
	if (oglFatalExitStatus != 0) {
		std::fflush(stdout);
		std::fflush(stderr);
		std::_Exit(oglFatalExitStatus);
	}
	std::abort();
}

void oglExitWith(const char *line, const char *where, const char *why) {
	std::fprintf(stderr, line, where, why);
	oglFatalEnd();
}

void oglCannotMake(const char *what, const char *why) {
	// Threads that fail at once (a library's workers, each out of threads) say it once:
	// the first ends the process, the others wait for that.
	static std::atomic_flag said = ATOMIC_FLAG_INIT;
	if (said.test_and_set())
		for (;;) pause();
	std::fflush(stdout);
	std::fprintf(stderr, "%s: cannot make %s: %s\n", program_invocation_short_name, what, why);
	std::fflush(stderr);
	std::_Exit(1);
}

void oglCheckFramebufferMade(const char *what) {
	if (glGetError() == GL_OUT_OF_MEMORY) oglCannotMake(what, "the driver is out of memory");
	if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
		oglCannotMake(what, "the driver cannot complete it (out of memory?)");
}

void oglExit(const char *where, const char *why) { oglExitWith(oglErrorLine, where, why); }
