// The stream class the Windows library's class library gave: bytes read and written
// at a position, a seek from the start, the position or the end, and a size
// that can be set.  The buffered file streams derive from it; a memory
// stream serves parsers that read texts handed over in memory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class SeekOrigin : uint8_t { Beginning = 0, Current = 1, End = 2 };

class Stream {
 public:
  virtual ~Stream() = default;

  // Copies up to count bytes from the position on; the number copied (0 at
  // the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Copies count bytes to the position on, growing the stream; the number
  // written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::Beginning); }
  int64_t Size();
};

// A stream over bytes held in memory.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // A position below 0 becomes 0; one beyond the end is kept, and a write
  // there fills the gap with zeros.
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int64_t position_ = 0;
};

// The system side of a stream over a file handle.  Everything but the seek
// goes through the file seam (FileSystem.h), so tests can make it fail.

// Opens path as a buffered file stream does: for reading (access 0), writing
// (1) or both (2); with create the file is made when missing and emptied.
// A file opened for writing is never reached through a symbolic link and
// must be a regular file (ELOOP, EINVAL otherwise, and it is left as it
// is); the open never blocks on a FIFO.  The descriptor, or -1 with errno.
int OpenStreamFile(const std::string& path, int access, bool create);
// lseek(2): the new offset, or -1 with errno.
int64_t SeekStreamFile(int fd, int64_t offset, SeekOrigin origin);

}  // namespace platform
