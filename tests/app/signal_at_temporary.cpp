// Preloaded into a tool (LD_PRELOAD): when the temporary file beside SIGNAL_AT_TEMPORARY
// (a path) is made, the process is sent SIGTERM and the thread that made the file waits
// a fifth of a second before it goes on. The signal then comes in the moment between
// the file's making and its name's noting, and whichever thread takes it has time to.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern "C" int mkostemp(char* pattern, int flags) {
  using call = int (*)(char*, int);
  static const call real = reinterpret_cast<call>(dlsym(RTLD_NEXT, "mkostemp"));
  const int fd = real(pattern, flags);
  const char* target = getenv("SIGNAL_AT_TEMPORARY");
  if (fd >= 0 && target) {
    const char* slash = strrchr(target, '/');
    const char* name = slash ? slash + 1 : target;
    if (strstr(pattern, name)) {
      kill(getpid(), SIGTERM);
      const timespec wait = {0, 200000000};
      nanosleep(&wait, nullptr);
    }
  }
  return fd;
}
