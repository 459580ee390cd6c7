// GL helpers of exact visibility: programs of any stages, and its one failure exit.
#pragma once

#include <GL/glew.h>

// Prints "Exact visibility: <what>: <why>" to standard error and aborts.
[[noreturn]] void exactFailure(const char* what, const char* why);

// Compiles and links the given stages (a null source is left out); with `varyings`,
// those outputs of the last vertex stage are captured by transform feedback,
// interleaved. A failure ends the process with the driver's log.
GLuint exactProgram(const char* vertex, const char* geometry, const char* fragment,
                    const char* const* varyings = nullptr, int varyingCount = 0);
