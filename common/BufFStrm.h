// Buffered file streams: one large page between the stream interface and a
// file handle, so a file written line by line goes to disk in a few large
// writes.  They read page-wise, read 8-bit text lines that they count, seek
// and truncate.  Every failure raises Exception with the stream's text.
//
// A page starts where a seek puts it (the position with the bits of the
// page size less one cleared) and then moves on by whole pages, so a page
// size that is no power of two works too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stream.h"

class TbhsBufferedHandleStream : public platform::Stream {
 public:
  // Takes over the handle (the caller keeps closing it); the page is the
  // buffer size rounded up to a multiple of 1024 bytes.
  TbhsBufferedHandleStream(int aHandle, std::int32_t aBufSize);
  // Writes a page that holds unwritten bytes, and for a file opened for
  // writing flushes the system's buffers; a failure here cannot be
  // reported, so a writer that needs to know calls Commit first.
  ~TbhsBufferedHandleStream() override;

  using platform::Stream::Seek;
  using platform::Stream::SetSize;
  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;
  std::int64_t Seek(std::int64_t Offset, platform::SeekOrigin Origin) override;
  // The origin's low byte: 0 start, 1 position, 2 end.
  std::int32_t Seek(std::int32_t Offset, std::uint16_t Origin);
  std::int64_t Seek(std::int64_t Offset, std::uint16_t Origin);
  // Cuts or grows the file; a position beyond the new end moves to it.
  void SetSize(std::int64_t NewSize) override;
  void SetSize(std::int32_t NewSize) { SetSize(static_cast<std::int64_t>(NewSize)); }

  // Writes the page when it holds unwritten bytes, then flushes the
  // system's buffers of the file.
  void Commit();
  // One line of 8-bit characters (as UTF-8 in s) up to CR or LF; CR and LF
  // before it are skipped, each skipped CR counting a line.  At most
  // nMaxLen characters when nMaxLen > 0 (at least two are read), the rest
  // being the next line.  The line's length in characters; 0 at the end.
  std::int32_t ReadLn(std::string& s, std::int32_t nMaxLen);

  bool MustFlush() const { return bhsMustFlush; }
  // Every page write is followed by a flush of the system's buffers.
  void SetMustFlush(bool Value) { bhsMustFlush = Value; }
  std::uint32_t LineNumber() const { return m_nLine; }
  std::int32_t PageSize() const { return bhsPageSize; }

 protected:
  // For the file streams: the handle is closed with the stream, and also
  // when the construction fails.
  TbhsBufferedHandleStream(int aHandle, std::int32_t aBufSize, bool OwnsHandle);

  std::unique_ptr<std::uint8_t[]> bhsPage;
  std::int32_t bhsPageSize = 0;
  std::int64_t bhsPageStart = 0;
  std::int32_t bhsPosInPage = 0;
  std::int32_t bhsByteCount = 0;  // 0: the page is read before use
  std::int64_t bhsSize = 0;
  int bhsHandle = -1;
  bool bhsDirty = false;
  bool bhsMustFlush = false;
  std::uint16_t OpenMode = 0;
  std::uint32_t m_nLine = 0;
  // The failures below are ignored when set; nothing in the library sets it.
  bool skip_Exception = false;

 private:
  void Fail(const char* message);
  std::int64_t SeekTo(std::int64_t Offset, std::uint8_t Origin);
  void ReadPage();
  void WritePage();
  void FlushFile();
  // Leaves the page: the next one starts a page size further on.
  void NextPage();
  bool OpenedForWriting() const;

  bool ownsHandle_ = false;
};

// The open mode word: access in bits 0 and 1 (0 read, 1 write, 2 both),
// sharing in bits 4 to 6, and a high byte of $FF to create the file anew.
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;
inline constexpr std::uint16_t fmCreate = 0xFF00;

class TbfsBufferedFileStream : public TbhsBufferedHandleStream {
 public:
  // Opens the file with the mode (creating it anew for a high byte of $FF);
  // raises Exception "TbfsBufferedFileStream.Create: cannot open file " or
  // "... cannot create file: " with the system's message.  Sharing is not
  // enforced on this system.
  TbfsBufferedFileStream(const std::string& aFileName, std::uint16_t aOpenMode, std::int32_t aBufSize);
  // The absolute file name.
  const std::string& FileName() const { return bfsFileName; }

 private:
  std::string bfsFileName;
};

class TMyStream : public TbfsBufferedFileStream {
 public:
  static constexpr std::int32_t kPageSize = 0x34000;
  TMyStream(const std::string& aFileName, std::uint16_t Mode);
};

class TVFileStream : public TMyStream {
 public:
  using TMyStream::TMyStream;
  int FileHandle() const { return bhsHandle; }
};
