/*
 * Remembers which step start-up has reached, so that a failed `new` meanwhile ends the process
 * with one line naming it.
 */
#include "app/window/startup_stage.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ogl/fatal.h"

const char* program_name = "shadowdemo";
static const char* startup_stage = nullptr;  // what start-up is doing; null once done

static void startupOutOfMemory() {
  std::fprintf(stderr, "%s: out of memory while %s\n", program_name, startup_stage);
  std::fflush(stderr);
  std::_Exit(1);
}

bool startingUp() { return startup_stage != nullptr; }

void startupStage(const char* stage) {
  // Only the first stage installs the handler and exit status; later ones just change the step
  // named.
  if (!startup_stage) {
    std::set_new_handler(startupOutOfMemory);
    oglFatalExitStatus = 1;
  }
  startup_stage = stage;
}

void startupDone() {
  startup_stage = nullptr;
  std::set_new_handler(nullptr);
  oglFatalExitStatus = 0;
}
