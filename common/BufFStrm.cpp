#include "common/BufFStrm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"

namespace {

constexpr std::int64_t kMaxPageSize = std::int64_t{1} << 30;

std::int32_t RoundedPageSize(std::int32_t bufSize) {
  const std::int64_t wanted = std::clamp<std::int64_t>(bufSize, 1, kMaxPageSize);
  return static_cast<std::int32_t>((wanted + 1023) / 1024 * 1024);
}

std::string SystemMessage(int err) { return std::generic_category().message(err); }

}  // namespace

TbhsBufferedHandleStream::TbhsBufferedHandleStream(int aHandle, std::int32_t aBufSize)
    : TbhsBufferedHandleStream(aHandle, aBufSize, false) {}

TbhsBufferedHandleStream::TbhsBufferedHandleStream(int aHandle, std::int32_t aBufSize, bool OwnsHandle)
    : bhsHandle(aHandle), ownsHandle_(OwnsHandle) {
  try {
    bhsPageSize = RoundedPageSize(aBufSize);
    bhsPage = std::make_unique<std::uint8_t[]>(static_cast<size_t>(bhsPageSize));
    const std::int64_t size = platform::SeekStreamFile(bhsHandle, 0, platform::SeekOrigin::End);
    if (size < 0) throw Exception("TbhsBufferedHandleStream.Create: seek EOF failed");
    bhsSize = size;
  } catch (...) {
    if (ownsHandle_) platform::CloseQuietly(bhsHandle);
    throw;
  }
}

TbhsBufferedHandleStream::~TbhsBufferedHandleStream() {
  // Unwritten bytes are written for any stream, not only for one opened
  // for writing: a stream on a bare handle would lose them otherwise.
  if (bhsPage && (bhsDirty || OpenedForWriting())) {
    try {
      if (OpenedForWriting()) {
        Commit();
      } else {
        WritePage();
      }
    } catch (...) {
      // Nothing can be reported from here; Commit first to see failures.
    }
  }
  if (ownsHandle_ && bhsHandle >= 0) platform::Files().Close(bhsHandle);
}

bool TbhsBufferedHandleStream::OpenedForWriting() const {
  return (OpenMode & 0xFF00) == 0xFF00 || (OpenMode & 0x000F) != 0;
}

void TbhsBufferedHandleStream::Fail(const char* message) {
  if (!skip_Exception) throw Exception(message);
}

void TbhsBufferedHandleStream::FlushFile() {
  if (platform::Files().Sync(bhsHandle) != 0) Fail("BUFFSTRM.FileFlush: flush failed");
}

void TbhsBufferedHandleStream::ReadPage() {
  bhsByteCount = 0;
  if (platform::SeekStreamFile(bhsHandle, bhsPageStart, platform::SeekOrigin::Beginning) != bhsPageStart) {
    Fail("TbhsBufferedHandleStream.bhsReadBuffer: seek failed");
    return;
  }
  std::int32_t got = 0;
  while (got < bhsPageSize) {
    const ssize_t n = platform::Files().Read(bhsHandle, bhsPage.get() + got, static_cast<size_t>(bhsPageSize - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::int32_t>(n);
  }
  if (got == 0) {
    Fail("TbhsBufferedHandleStream.bhsReadBuffer: read failed");
    return;
  }
  bhsByteCount = got;
}

void TbhsBufferedHandleStream::WritePage() {
  if (platform::SeekStreamFile(bhsHandle, bhsPageStart, platform::SeekOrigin::Beginning) != bhsPageStart) {
    Fail("TbhsBufferedHandleStream.bhsWriteBuffer: seek failed");
    return;
  }
  std::int32_t done = 0;
  while (done < bhsByteCount) {
    const ssize_t n =
        platform::Files().Write(bhsHandle, bhsPage.get() + done, static_cast<size_t>(bhsByteCount - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("TbhsBufferedHandleStream.bhsWriteBuffer: write failed");
      return;
    }
    done += static_cast<std::int32_t>(n);
  }
  bhsDirty = false;
  if (bhsMustFlush) FlushFile();
}

void TbhsBufferedHandleStream::NextPage() {
  if (bhsDirty) WritePage();
  bhsPageStart += bhsPageSize;
  bhsPosInPage = 0;
  bhsByteCount = 0;
}

std::int32_t TbhsBufferedHandleStream::Read(void* Buffer, std::int32_t Count) {
  const std::int64_t left = bhsSize - (bhsPageStart + bhsPosInPage);
  if (Count <= 0 || left <= 0) return 0;
  const std::int32_t total = static_cast<std::int32_t>(std::min<std::int64_t>(Count, left));
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int32_t done = 0;
  while (done < total) {
    if (bhsPosInPage >= bhsPageSize) NextPage();
    if (bhsByteCount == 0 || bhsPosInPage >= bhsByteCount) {
      // A page that does not hold the position yet is (re)read, after its
      // unwritten bytes went to the file.
      if (bhsDirty) WritePage();
      ReadPage();
    }
    const std::int32_t chunk = std::min(total - done, bhsByteCount - bhsPosInPage);
    if (chunk <= 0) {
      // The file is shorter than the stream thinks (it shrank outside).
      Fail("TbhsBufferedHandleStream.bhsReadBuffer: read failed");
      break;
    }
    std::memcpy(out + done, bhsPage.get() + bhsPosInPage, static_cast<size_t>(chunk));
    done += chunk;
    bhsPosInPage += chunk;
  }
  // A page read to its end is left at once; its unwritten bytes go first.
  if (bhsPosInPage >= bhsPageSize) NextPage();
  return done;
}

std::int32_t TbhsBufferedHandleStream::Write(const void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  std::int32_t done = 0;
  while (done < Count) {
    if (bhsPosInPage >= bhsPageSize) NextPage();
    // The bytes of the page that this write leaves alone must stay intact.
    if (bhsByteCount == 0 && bhsPageStart < bhsSize) ReadPage();
    const std::int32_t chunk = std::min(Count - done, bhsPageSize - bhsPosInPage);
    std::memcpy(bhsPage.get() + bhsPosInPage, in + done, static_cast<size_t>(chunk));
    bhsDirty = true;
    done += chunk;
    bhsPosInPage += chunk;
    bhsByteCount = std::max(bhsByteCount, bhsPosInPage);
    bhsSize = std::max(bhsSize, bhsPageStart + bhsByteCount);
  }
  if (bhsPosInPage >= bhsPageSize) NextPage();
  return Count;
}

std::int64_t TbhsBufferedHandleStream::SeekTo(std::int64_t Offset, std::uint8_t Origin) {
  std::int64_t base = 0;
  switch (Origin) {
    case 0: base = 0; break;
    case 1: base = bhsPageStart + bhsPosInPage; break;
    case 2: base = bhsSize; break;
    default:
      Fail("TbhsBufferedHandleStream.Seek: invalid origin");
      base = 0;
      break;
  }
  std::int64_t position = 0;
  if (__builtin_add_overflow(base, Offset, &position) || position < 0 || position > bhsSize) {
    Fail("TbhsBufferedHandleStream.Seek: invalid new position");
    return bhsPageStart + bhsPosInPage;
  }
  const std::int64_t pageStart = position & ~static_cast<std::int64_t>(bhsPageSize - 1);
  if (pageStart != bhsPageStart) {
    if (bhsDirty) WritePage();
    bhsPageStart = pageStart;
    bhsByteCount = 0;
  }
  bhsPosInPage = static_cast<std::int32_t>(position - bhsPageStart);
  return position;
}

std::int64_t TbhsBufferedHandleStream::Seek(std::int64_t Offset, platform::SeekOrigin Origin) {
  return SeekTo(Offset, static_cast<std::uint8_t>(Origin));
}

std::int64_t TbhsBufferedHandleStream::Seek(std::int64_t Offset, std::uint16_t Origin) {
  return SeekTo(Offset, static_cast<std::uint8_t>(Origin & 0xFF));
}

std::int32_t TbhsBufferedHandleStream::Seek(std::int32_t Offset, std::uint16_t Origin) {
  const std::int64_t position = SeekTo(Offset, static_cast<std::uint8_t>(Origin & 0xFF));
  if (position > INT32_MAX) Fail("TbhsBufferedHandleStream.Seek: new position Int64");
  return static_cast<std::int32_t>(position);
}

void TbhsBufferedHandleStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) {
    Fail("BUFFSTRM.FileTruncate: set end of file failed");
    return;
  }
  // Unwritten bytes below the new end go to the file; those beyond it must
  // never be written back by a later page write.
  if (bhsDirty) {
    bhsByteCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(NewSize - bhsPageStart, 0, bhsByteCount));
    if (bhsByteCount > 0) {
      WritePage();
    }
    bhsDirty = false;
  }
  bhsByteCount = 0;
  if (platform::Files().Truncate(bhsHandle, static_cast<off_t>(NewSize)) != 0) {
    Fail("BUFFSTRM.FileTruncate: set end of file failed");
    return;
  }
  bhsSize = NewSize;
  if (bhsPageStart + bhsPosInPage > NewSize) SeekTo(NewSize, 0);
}

void TbhsBufferedHandleStream::Commit() {
  if (bhsDirty) WritePage();
  FlushFile();
}

std::int32_t TbhsBufferedHandleStream::ReadLn(std::string& s, std::int32_t nMaxLen) {
  s.clear();
  std::string bytes;
  std::uint8_t b = 0;
  for (;;) {
    if (Read(&b, 1) != 1) return 0;
    if (b == 13) {
      ++m_nLine;
      continue;
    }
    if (b != 10) break;
  }
  bytes += static_cast<char>(b);
  while (Read(&b, 1) == 1) {
    if (b == 10 || b == 13) break;
    bytes += static_cast<char>(b);
    if (nMaxLen > 0 && static_cast<std::int64_t>(bytes.size()) >= nMaxLen) break;
  }
  s = platform::Cp1252ToUtf8(bytes);
  ++m_nLine;
  return static_cast<std::int32_t>(bytes.size());
}

namespace {

int OpenOrRaise(const std::string& fileName, std::uint16_t mode) {
  const bool create = (mode & 0xFF00) == 0xFF00;
  const int fd = platform::OpenStreamFile(fileName, mode & 0x3, create);
  if (fd < 0) {
    const std::string message = SystemMessage(errno);
    throw Exception(create ? "TbfsBufferedFileStream.Create: cannot create file: " + message
                           : "TbfsBufferedFileStream.Create: cannot open file " + message);
  }
  return fd;
}

std::string Expanded(const std::string& fileName) {
  const std::string full = platform::AbsolutePath(fileName);
  return full.empty() ? fileName : std::filesystem::path(full).lexically_normal().string();
}

}  // namespace

TbfsBufferedFileStream::TbfsBufferedFileStream(const std::string& aFileName, std::uint16_t aOpenMode,
                                               std::int32_t aBufSize)
    : TbhsBufferedHandleStream(OpenOrRaise(aFileName, aOpenMode), aBufSize, true), bfsFileName(Expanded(aFileName)) {
  OpenMode = aOpenMode;
}

TMyStream::TMyStream(const std::string& aFileName, std::uint16_t Mode)
    : TbfsBufferedFileStream(aFileName, Mode, kPageSize) {}
