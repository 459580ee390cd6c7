#include "app/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const std::string& path, int err) { return "cannot write " + path + ": " + std::strerror(err); }

// The file a path ends at once its symbolic links are followed, so that writing
// through a link replaces what it points to, not the link; the path itself when
// nothing (or nothing yet) is there.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  return path;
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
std::string temporaryPattern(const std::string& target) {
  return folderOf(target) + "/." + nameOf(target) + ".XXXXXX";
}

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
  const std::string target = resolved(path);
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;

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
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return errno;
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
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // Not both there yet: the same name in the same folder.
  std::string ra = resolved(a), rb = resolved(b);
  return nameOf(ra) == nameOf(rb) && resolved(folderOf(ra)) == resolved(folderOf(rb));
}
