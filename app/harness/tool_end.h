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
