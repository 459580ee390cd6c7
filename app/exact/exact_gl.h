// GL helpers of exact visibility: programs of a vertex and an optional fragment stage, and its one failure exit.
#pragma once

#include <GL/glew.h>

// Prints "Exact visibility: <what>: <why>" to standard error and aborts.
[[noreturn]] void exactFailure(const char* what, const char* why);

// Compiles and links the vertex stage and, unless null, the fragment stage; with
// `varyings`, those outputs of the vertex stage are captured by transform feedback,
// interleaved. A failure ends the process with the driver's log.
GLuint exactProgram(const char* vertex, const char* fragment, const char* const* varyings = nullptr,
                    int varyingCount = 0);
