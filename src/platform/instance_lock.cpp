#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vx {

InstanceLock::InstanceLock(std::string folder) {
  if (folder.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
      folder = runtime;
    } else {
      // Not /tmp itself: there any account could plant or hold the lock file.
      const char* temp = std::getenv("TMPDIR");
      std::string base = temp && *temp ? temp : "/tmp";
      if (base.back() != '/') base.push_back('/');
      folder = base + "vextor-" + std::to_string(geteuid());
      m_privateFolder = folder;
    }
  }
  if (folder.back() != '/') folder.push_back('/');
  m_path = folder + kName + ".lock";
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::PrivateFolderUsable() const {
  if (mkdir(m_privateFolder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (lstat(m_privateFolder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

bool InstanceLock::Acquire() {
  if (m_fd >= 0) return true;
  m_failure = Failure::kCannotOpen;
  if (!m_privateFolder.empty() && !PrivateFolderUsable()) return false;
  // No symbolic links: the folder may be shared (/tmp). Close-on-exec so that a
  // program the tool starts does not inherit the lock and outlive it.
  int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK) m_failure = Failure::kHeldElsewhere;
    close(fd);
    return false;
  }
  m_failure = Failure::kNone;
  m_fd = fd;
  return true;
}

void InstanceLock::Release() {
  if (m_fd < 0) return;
  flock(m_fd, LOCK_UN);
  close(m_fd);
  m_fd = -1;
}

}  // namespace vx
