#include "app/files/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path as one line: a control character in a file name (a newline) shown as '?'.
std::string oneLinePath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

std::string failure(const std::string& path, int err) {
  return "cannot write " + oneLinePath(path) + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a write to `path` lands: its symbolic links followed, the last one too when it
// points at a file not made yet (the write makes that file, as a shell's redirection
// does), and its folder resolved to an absolute path; the path as it is, less what
// cannot be resolved, when its folder is not there (the write then fails). 0, or
// ELOOP for links that lead round in a circle, or readlink's errno.
int followLinks(const std::string& path, std::string& out) {
  std::string p = path;
  for (int hops = 0;; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) return ELOOP;  // the kernel's own limit
    char link[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
    if (n < 0) return errno;
    const std::string to(link, static_cast<size_t>(n));
    p = !to.empty() && to[0] == '/' ? to : folderOf(p) + "/" + to;
  }
  char folder[PATH_MAX];
  if (realpath(folderOf(p).c_str(), folder)) {
    const std::string f = folder;
    out = (f == "/" ? f : f + "/") + nameOf(p);
  } else {
    out = p;
  }
  return 0;
}

// A file too large for the process's limit raises SIGXFSZ, which would end the
// process before the write could say so; while it is ignored the write fails (EFBIG).
class ignoreFileSizeSignal {
 public:
  ignoreFileSizeSignal() {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_);
  }
  ~ignoreFileSizeSignal() { sigaction(SIGXFSZ, &saved_, nullptr); }
  ignoreFileSizeSignal(const ignoreFileSizeSignal&) = delete;
  ignoreFileSizeSignal& operator=(const ignoreFileSizeSignal&) = delete;

 private:
  struct sigaction saved_;
};

// While a temporary file exists, SIGINT, SIGTERM and SIGHUP remove it before they end
// the process as they would have (the signal's own status): the old file stays, and no
// half-written one is left beside it. A signal the process ignores stays ignored.
const int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int cleanupSignalCount = sizeof cleanupSignals / sizeof cleanupSignals[0];
char pendingTemporary[PATH_MAX];
volatile sig_atomic_t temporaryExists = 0;
struct sigaction savedActions[cleanupSignalCount];

void removeTemporaryAndEnd(int sig) {
  if (temporaryExists) unlink(pendingTemporary);
  temporaryExists = 0;
  for (int i = 0; i < cleanupSignalCount; i++)
    if (cleanupSignals[i] == sig) sigaction(sig, &savedActions[i], nullptr);
  raise(sig);  // delivered with the old action once this handler returns
}

// Makes the temporary file from its name pattern, the handlers in place while it exists.
class temporaryFile {
 public:
  // fd() is the open file, or -1 with errno's value in error().
  explicit temporaryFile(std::string& pattern) {
    if (pattern.size() >= sizeof pendingTemporary) {
      error_ = ENAMETOOLONG;
      return;
    }
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = removeTemporaryAndEnd;
    sigset_t these, before;
    sigemptyset(&these);
    for (int sig : cleanupSignals) sigaddset(&these, sig);
    handler.sa_mask = these;
    // Blocked while the file is made and its name noted: a signal then waits until
    // the handler can remove it.
    pthread_sigmask(SIG_BLOCK, &these, &before);
    for (int i = 0; i < cleanupSignalCount; i++) {
      sigaction(cleanupSignals[i], nullptr, &savedActions[i]);
      installed_[i] = savedActions[i].sa_handler != SIG_IGN;
      if (installed_[i]) sigaction(cleanupSignals[i], &handler, nullptr);
    }
    fd_ = mkostemp(&pattern[0], O_CLOEXEC);
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ >= 0) {
      std::memcpy(pendingTemporary, pattern.c_str(), pattern.size() + 1);
      temporaryExists = 1;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  // Call once the file is renamed or removed.
  ~temporaryFile() {
    temporaryExists = 0;
    for (int i = 0; i < cleanupSignalCount; i++)
      if (installed_[i]) sigaction(cleanupSignals[i], &savedActions[i], nullptr);
  }
  temporaryFile(const temporaryFile&) = delete;
  temporaryFile& operator=(const temporaryFile&) = delete;
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1, error_ = 0;
  bool installed_[cleanupSignalCount] = {};
};

// errno of the first failure, 0 when every byte went out.
int writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int closeChecked(int fd) { return close(fd) == 0 || errno == EINTR ? 0 : errno; }

// The temporary file's name pattern: hidden, beside the target.
std::string temporaryPattern(const std::string& target) { return folderOf(target) + "/." + nameOf(target) + ".XXXXXX"; }

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The errno of the first failure, 0 when the file was written. With `probe`, nothing
// is written: only whether it could be.
int replaceFile(const std::string& path, const void* data, size_t size, bool probe) {
  if (path.empty()) return ENOENT;
  ignoreFileSizeSignal guard;
  std::string target;
  if (int err = followLinks(path, target)) return err;
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return EISDIR;

  // A device or a pipe (/dev/stdout, /dev/full) cannot be replaced: write to it as it is.
  if (exists && !S_ISREG(old.st_mode)) {
    if (probe) return access(target.c_str(), W_OK) == 0 ? 0 : errno;
    int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = writeAll(fd, data, size);
    int closeErr = closeChecked(fd);
    return err ? err : closeErr;
  }

  std::string temp = temporaryPattern(target);
  temporaryFile made(temp);
  const int fd = made.fd();
  if (fd < 0) return made.error();
  int err = 0;
  if (!probe) {
    if (fchmod(fd, exists ? (old.st_mode & 07777) : newFileMode()) != 0) err = errno;
    if (!err) err = writeAll(fd, data, size);
    if (!err && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  }
  int closeErr = closeChecked(fd);
  if (!err) err = closeErr;
  if (!err && !probe && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err || probe) unlink(temp.c_str());
  return err;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string& error) {
  int err = replaceFile(path, data, size, false);
  if (err) error = failure(path, err);
  return err == 0;
}

bool checkWritable(const std::string& path, std::string& error) {
  int err = replaceFile(path, nullptr, 0, true);
  if (err) error = failure(path, err);
  return err == 0;
}

bool samePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::string fa, fb;
  if (followLinks(a, fa) != 0 || followLinks(b, fb) != 0) return false;
  struct stat sa, sb;
  if (stat(fa.c_str(), &sa) == 0 && stat(fb.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // Not both there yet: where the writes would land.
  return fa == fb;
}
