/*
 * Implements a byte stream held in memory, a size query shared by all streams, and the open and
 * seek calls of file-backed ones. The memory stream keeps a string and one position that reads,
 * writes and seeks move. The position never goes below 0 but may lie past the end, where reads
 * give 0 and a write first grows the string.
 */
#include "platform/Stream.h"

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

int64_t Stream::Size() {
  // The size is found by seeking to the end, so the old position is saved first and put back
  // afterwards.
  const int64_t position = Position();
  const int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Beginning);
  return size;
}

int32_t MemoryStream::Read(void* buffer, int32_t count) {
  const int64_t size = static_cast<int64_t>(bytes_.size());
  // The position may lie past the end, so this test also keeps size - position_ positive below.
  if (count <= 0 || position_ >= size) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - position_));
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t MemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
  if (end > bytes_.size()) bytes_.resize(end, '\0');
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case SeekOrigin::Beginning: base = 0; break;
    case SeekOrigin::Current: base = position_; break;
    case SeekOrigin::End: base = static_cast<int64_t>(bytes_.size()); break;
  }
  int64_t position = 0;
  // The base is never negative, so only a large positive offset can overflow, and it ends at
  // INT64_MAX. A plain negative sum such as 10 - 25 is raised to 0 below.
  if (__builtin_add_overflow(base, offset, &position)) position = offset < 0 ? 0 : INT64_MAX;
  position_ = std::max<int64_t>(0, position);
  return position_;
}

void MemoryStream::SetSize(int64_t newSize) {
  bytes_.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)), '\0');
  // Shrinking pulls the position back to the new end; growing leaves it where it was.
  position_ = std::min<int64_t>(position_, static_cast<int64_t>(bytes_.size()));
}

int OpenStreamFile(const std::string& path, int access, bool create) {
  int flags = 0;
  // With create, access is ignored and the file is opened for both directions. Only the plain read
  // open follows a symbolic link.
  if (create) {
    flags = O_RDWR | O_CREAT | O_NOFOLLOW;
  } else if (access == 0) {
    flags = O_RDONLY;
  } else {
    flags = (access == 1 ? O_WRONLY : O_RDWR) | O_NOFOLLOW;
  }
  return OpenRegularFile(path, flags, create);
}

int64_t SeekStreamFile(int fd, int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Beginning ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

}  // namespace platform
