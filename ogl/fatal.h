// The fatal error check of the whole helper layer and of the program above it: a GL
// error, or a failure the program cannot go on from, ends the process with one line.
#ifndef OGL_FATAL_H
#define OGL_FATAL_H

// Ends the process if the GL has an error pending. Only one error flag is
// fetched, so further flags stay set for the next check.
void oglCheck(const char *where);

// Writes "FATAL OpenGL Error in <where>: <why>" to stderr and aborts, or, while
// oglFatalExitStatus is not 0, ends the process at once with that exit status.
[[noreturn]] void oglExit(const char *where, const char *why);

// 0: a fatal GL error aborts. Otherwise the exit status it ends the process with
// (through _Exit: nothing more runs, as after abort). A program sets it while it
// starts, where a failure is a plain error of its set-up rather than a fault.
extern int oglFatalExitStatus;
// Ends the process as oglExit does after its message.
[[noreturn]] void oglFatalEnd();

// A resource the program cannot make, such as memory for a buffer or a framebuffer the
// driver cannot complete: "PROGRAM: cannot make <what>: <why>" to stderr, and the process
// ends at once (through _Exit: no file is written after it) with exit status 1. Running
// out is no fault of the program, so this does not abort. oglCheck ends so too on
// GL_OUT_OF_MEMORY.
[[noreturn]] void oglCannotMake(const char *what, const char *why);

// For a framebuffer just given its buffers, bound: where the driver could not allocate
// them (GL_OUT_OF_MEMORY, or the framebuffer incomplete for it), ends the process as
// oglCannotMake does, naming `what`.
void oglCheckFramebufferMade(const char *what);

// The mechanism of both checks, for a layer above with a line of its own: `line`
// takes the point's name and the error's text (two %s), and is written to stderr
// before the process ends as above. oglCheck and oglExit use oglErrorLine.
extern const char *const oglErrorLine;  // "FATAL OpenGL Error in %s: %s\n"
void oglCheckWith(const char *line, const char *where);
[[noreturn]] void oglExitWith(const char *line, const char *where, const char *why);

#endif
