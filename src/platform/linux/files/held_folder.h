#pragma once
// The folder a PosixFileSystem holds open for FolderRoot: its descriptor,
// opened for reading so that the folder can be listed and synced through it.

#include <fcntl.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/linux/files/descriptor.h"

namespace larkpin::platform {

class DescriptorFolder final : public HeldFolder {
 public:
  explicit DescriptorFolder(int fd) : fd_(fd) {}
  int descriptor() const { return fd_.get(); }

 private:
  Descriptor fd_;
};

// A fresh descriptor of the folder a root stands for, opened with
// open_flags (O_DIRECTORY and O_CLOEXEC are added): from the held folder
// when it is held, else by the root's path as given. A folder some other
// file system holds is EBADF, since its names cannot be resolved here.
inline int open_root_descriptor(const FolderRoot& root, int open_flags) {
  const int flags = open_flags | O_DIRECTORY | O_CLOEXEC;
  int dir = AT_FDCWD;
  const char* name = root.path.c_str();
  if (root.held) {
    const auto* held = dynamic_cast<const DescriptorFolder*>(root.held.get());
    if (!held) {
      errno = EBADF;
      return -1;
    }
    dir = held->descriptor();
    name = ".";
  }
  int fd;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace larkpin::platform
