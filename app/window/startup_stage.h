// The span from start-up until the first frame is on the screen, in which a failure is
// one of setting up.
#pragma once

// From demo_start until the first frame is on the screen, a failure is one of setting
// up, not a fault of the running program: it ends the process with one line and exit
// status 1 (GL errors through oglFatalExitStatus, allocations through the new-handler).
// The display callback marks the first frame's beginning and end.
bool startingUp();
void startupStage(const char* stage);
void startupDone();

// The name start-up's lines begin with: "shadowdemo", or argv[0] once demo_start has it.
extern const char* program_name;
