#include "app/files/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>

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

// An error of our own beside errno's: a FIFO that no process reads.
const int noReader = -1;

std::string failure(const std::string& path, int err) {
  return "cannot write " + oneLinePath(path) + ": " +
         (err == noReader ? "no process reads this FIFO" : std::strerror(err));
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

// The descriptor that `path` names when it is one of this process's own (its folder is
// /proc/self/fd, or /dev/fd, which leads there), else -1.
int ownDescriptor(const std::string& path) {
  const std::string name = nameOf(path);
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
  char folder[PATH_MAX];
  if (!realpath(folderOf(path).c_str(), folder)) return -1;
  const std::string own = "/proc/" + std::to_string(getpid());
  const std::string f = folder;
  const bool ours = f == own + "/fd" || (f.compare(0, own.size() + 6, own + "/task/") == 0 && f.size() > 3 &&
                                         f.compare(f.size() - 3, 3, "/fd") == 0);
  return ours ? std::atoi(name.c_str()) : -1;
}

// Where a write to `path` lands: its symbolic links followed, the last one too when it
// points at a file not made yet (the write makes that file, as a shell's redirection
// does), and its folder resolved to an absolute path; the path as it is, less what
// cannot be resolved, when its folder is not there (the write then fails). 0, or
// ELOOP for links that lead round in a circle, or readlink's errno.
int followLinks(const std::string& path, std::string& out, int* descriptor = nullptr) {
  std::string p = path;
  for (int hops = 0;; hops++) {
    const int fd = ownDescriptor(p);
    if (fd >= 0) {
      // /dev/stdout, /dev/fd/N, /proc/self/fd/N: that descriptor, whatever it leads to.
      if (descriptor) *descriptor = fd;
      out = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
      return 0;
    }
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
char pendingTemporary[PATH_MAX + 16];
volatile sig_atomic_t temporaryExists = 0;
struct sigaction savedActions[cleanupSignalCount];

pthread_t maker;  // the thread making the temporary file, which blocks the signals meanwhile

void removeTemporaryAndEnd(int sig) {
  // Taken by another thread (one a library started, with the signals unblocked): handed
  // to the maker, where it waits until the file's name is noted and can be removed.
  if (!pthread_equal(pthread_self(), maker)) {
    pthread_kill(maker, sig);
    return;
  }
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
    maker = pthread_self();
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

// The temporary file's name pattern: hidden, beside the target, ".NAME.XXXXXX"; the
// name cut short where the whole would pass the folder's limit (255 bytes), so that any
// name the folder takes can be written.
std::string temporaryPattern(const std::string& target) {
  const std::string folder = folderOf(target);
  std::string name = nameOf(target);
  long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  const size_t added = std::strlen("..XXXXXX");
  if (name.size() + added > static_cast<size_t>(most))
    name.resize(static_cast<size_t>(most) > added ? most - added : 0);
  return folder + "/." + name + ".XXXXXX";
}

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Descriptors that stand in for ones the process found closed (a tool started with
// ">&-"): a path naming one is as good as a closed descriptor.
bool standIn[3] = {false, false, false};

// Written straight through one of the process's own descriptors, at its offset, and
// left open. Standard output's buffer goes first, so that what was printed comes first.
int writeDescriptor(int fd, const void* data, size_t size, bool probe) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (fd < 3 && standIn[fd]) || (flags & O_ACCMODE) == O_RDONLY) return EBADF;
  if (probe) return 0;
  std::fflush(stdout);
  return writeAll(fd, data, size);
}

// A FIFO that the check before a run found read: its descriptor, kept open until the
// write, so that the reader does not see the end of the data before it comes.
struct keptFifo {
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;
};
keptFifo keptFifos[4];

// A FIFO is opened without waiting: with no process reading it, the open fails (ENXIO)
// and so does the write, at once, rather than wait for a reader that may never come.
int writeFifo(const std::string& target, const struct stat& st, const void* data, size_t size, bool probe) {
  keptFifo* kept = nullptr;
  for (keptFifo& k : keptFifos)
    if (k.fd >= 0 && k.dev == st.st_dev && k.ino == st.st_ino) kept = &k;
  int fd = kept ? kept->fd : open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENXIO ? noReader : errno;
  if (!kept) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);  // a full pipe waits for its reader
  }
  if (probe) {
    if (kept) return 0;
    for (keptFifo& k : keptFifos)
      if (k.fd < 0) {
        k = {st.st_dev, st.st_ino, fd};
        return 0;
      }
    close(fd);  // no room to keep it: the write opens it again
    return 0;
  }
  if (kept) kept->fd = -1;
  const int err = writeAll(fd, data, size);
  const int closeErr = closeChecked(fd);
  return err ? err : closeErr;
}

// Where a write lands, and whether it can be replaced: `descriptor` one of the
// process's own descriptors, else `target` the path with its links followed and `st`
// what is there (`exists`).
struct landing {
  std::string target;
  int descriptor = -1;
  bool exists = false;
  struct stat st;
};

int findLanding(const std::string& path, landing& l) {
  if (path.empty()) return ENOENT;
  if (int err = followLinks(path, l.target, &l.descriptor)) return err;
  if (l.descriptor >= 0) return 0;
  l.exists = stat(l.target.c_str(), &l.st) == 0;
  if (l.exists && S_ISDIR(l.st.st_mode)) return EISDIR;
  return 0;
}

// The bytes into a temporary file beside `target`, made with `mode`, every write and the
// close checked and the data on the disk: 0 and the file's name in `temp`, or the errno
// of the first failure with no file left. `made` holds the signal handlers while the
// file exists.
int writeTemporary(const std::string& target, const void* data, size_t size, mode_t mode, bool probe,
                   std::unique_ptr<temporaryFile>& made, std::string& temp) {
  temp = temporaryPattern(target);
  made.reset(new temporaryFile(temp));
  const int fd = made->fd();
  if (fd < 0) return made->error();
  int err = 0;
  if (!probe) {
    if (fchmod(fd, mode) != 0) err = errno;
    if (!err) err = writeAll(fd, data, size);
    if (!err && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  }
  int closeErr = closeChecked(fd);
  if (!err) err = closeErr;
  if (err) unlink(temp.c_str());
  return err;
}

// The errno of the first failure, 0 when the file was written. With `probe`, nothing
// is written: only whether it could be.
int replaceFile(const std::string& path, const void* data, size_t size, bool probe) {
  ignoreFileSizeSignal guard;
  landing l;
  if (int err = findLanding(path, l)) return err;
  if (l.descriptor >= 0) return writeDescriptor(l.descriptor, data, size, probe);
  if (l.exists && S_ISFIFO(l.st.st_mode)) return writeFifo(l.target, l.st, data, size, probe);
  // A device (/dev/full, a terminal) cannot be replaced: write to it as it is.
  if (l.exists && !S_ISREG(l.st.st_mode)) {
    if (probe) return access(l.target.c_str(), W_OK) == 0 ? 0 : errno;
    int fd = open(l.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = writeAll(fd, data, size);
    int closeErr = closeChecked(fd);
    return err ? err : closeErr;
  }

  std::string temp;
  std::unique_ptr<temporaryFile> made;
  int err = writeTemporary(l.target, data, size, l.exists ? (l.st.st_mode & 07777) : newFileMode(), probe, made, temp);
  if (!err && !probe && rename(temp.c_str(), l.target.c_str()) != 0) {
    err = errno;
    unlink(temp.c_str());
  }
  if (!err && probe) unlink(temp.c_str());
  return err;
}

// Gives the written temporary file the name `path` unless a file has it: a hard link,
// which fails where the name is taken (EEXIST); where the file system has no hard
// links, the name is taken by an exclusive create and the file renamed over that.
int takeName(const std::string& temp, const std::string& path) {
  if (link(temp.c_str(), path.c_str()) == 0) return 0;
  const int err = errno;
  if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != ENOSYS) return err;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int renameErr = errno;
    unlink(path.c_str());
    return renameErr;
  }
  return 0;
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

bool writeNewFile(const std::string& folder, const std::function<std::string(int)>& nameFor, const void* data,
                  size_t size, std::string& path, std::string& error) {
  ignoreFileSizeSignal guard;
  const std::string first = (folder == "/" ? folder : folder + "/") + nameFor(1);
  std::string temp;
  std::unique_ptr<temporaryFile> made;
  int err = writeTemporary(first, data, size, newFileMode(), false, made, temp);
  for (int n = 1; !err; n++) {
    path = (folder == "/" ? folder : folder + "/") + nameFor(n);
    err = takeName(temp, path);
    if (err == 0) break;
    if (err != EEXIST || n == 100000) {
      unlink(temp.c_str());
      break;
    }
    err = 0;
  }
  unlink(temp.c_str());  // once linked, the file lives on under its name; renamed, this fails
  if (err) error = failure(err == EEXIST ? path : first, err);
  return err == 0;
}

void noteStandIn(int fd) {
  if (fd >= 0 && fd < 3) standIn[fd] = true;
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
