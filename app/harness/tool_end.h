// How a tool's run ends other than by finishing its work, and the sanitizer build's leak
// check once it has.
#pragma once

// From now on a close of the main window (the window manager's WM_DELETE_WINDOW) ends
// the process with one line, "TOOL: the window was closed before the work was done;
// no file was written", and exit status 1, before any file the tool writes at the end
// is touched. Call it with the main window made; the harness does so as it starts.
void endOnWindowClose();

// In a sanitizer build, LeakSanitizer's check now, with the objects the program keeps
// until the end still held (at exit the lists that hold them are gone): a leak ends
// the process with the report and a failing status, and there is no second check at
// exit. Nothing in other builds.
void leakCheckNow();

// Standard output as the tool found it, noted before anything is printed (the option
// parsing does it): a closed one (">&-") gets /dev/full in its place, so that no file
// or connection the tool opens takes descriptor 1 and what is printed cannot land there.
void noteStandardOutput();

// Everything printed so far flushed. Where standard output cannot be written (a full
// device, a closed one), one line "TOOL: cannot write standard output: REASON" on
// standard error and exit status 1; nothing otherwise.
void endUnlessStandardOutputWritten(const char* tool);
