/*
 * Drives the buffered file streams through real temporary files and compares the returned counts,
 * positions and error messages, and the bytes left on disk. Where the number or failure of system
 * calls matters, a FaultyFileSystem is put in place of the platform's file system for the length
 * of the test. Changed bytes may stay in the stream's page until a commit, a page change or
 * destruction, so tests that read the file back first commit or end the stream's block.
 */
#include "common/BufFStrm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "common/Exceptions.h"
#include "platform/FileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace {

using testsupport::FaultyFileSystem;
using testsupport::TempDir;

// Turns a throw into a comparable string. Only Exception and types derived from it are caught;
// anything else leaves the helper and fails the test. A call that returns normally gives the
// marker text, so a missing throw shows up as a mismatch.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

// A stream with a page of a chosen size over a file of its own.
class PagedStream : public TbfsBufferedFileStream {
 public:
  PagedStream(const std::string& name, std::uint16_t mode, std::int32_t page)
      : TbfsBufferedFileStream(name, mode, page) {}
};

// Repeats every 26 letters, because 7 and 26 share no factor. None of the page sizes used here is
// a multiple of 26, so data misplaced by one page shows different letters. With seed 1 the text
// starts "bip".
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return s;
}

TEST(BufFStrm, PageSizeIsRoundedUpToWholeKilobytes) {
  TempDir dir;
  // Zero and negative requests still get the smallest page of 1024 bytes, and 1025 already needs a
  // second kilobyte.
  for (auto [asked, page] : {std::pair{1000, 1024}, std::pair{1024, 1024}, std::pair{1025, 2048}, std::pair{0, 1024},
                             std::pair{-5, 1024}, std::pair{3000, 3072}}) {
    PagedStream s((dir / "f").string(), fmCreate, asked);
    EXPECT_EQ(s.PageSize(), page) << asked;
  }
  TMyStream my((dir / "g").string(), fmCreate);
  EXPECT_EQ(my.PageSize(), 0x34000);
}

TEST(BufFStrm, AFullPageGoesToDiskInOneWriteAndTheRestAtCommit) {
  TempDir dir;
  const auto file = dir / "f";
  FaultyFileSystem counting;
  // Declared before the stream, so it is destroyed after it and the stream's closing calls still
  // reach the counting file system.
  platform::ScopedFileSystem use(counting);
  TVFileStream s(file.string(), fmCreate);
  // One whole page plus ten bytes: the page is written as soon as it is passed, while the ten
  // bytes wait in memory. That is why the file measures exactly 0x34000 before the commit.
  const std::string bytes = Pattern(0x34000 + 10, 1);
  EXPECT_EQ(s.Write(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Write), 1);
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Read), 0);  // a new file is never read
  EXPECT_EQ(std::filesystem::file_size(file), 0x34000u);
  s.Commit();
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Write), 2);
  EXPECT_EQ(counting.Calls(FaultyFileSystem::Op::Sync), 1);
  EXPECT_EQ(TempDir::Read(file), bytes);
}

TEST(BufFStrm, SeekAndReadStayInsideTheStream) {
  TempDir dir;
  const auto file = dir.Write("f", "0123456789");
  TVFileStream s(file.string(), fmOpenRead);
  char buf[16] = {};
  // The end itself is a valid position, and reading there returns 0 instead of raising.
  EXPECT_EQ(s.Seek(int64_t{10}, platform::SeekOrigin::Beginning), 10);
  EXPECT_EQ(s.Read(buf, 5), 0);
  // Origin 2 counts from the end, so 10 - 3 = 7, and the read of 16 is cut to the 3 bytes left.
  EXPECT_EQ(s.Seek(-3, 2), 7);
  EXPECT_EQ(s.Read(buf, 16), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(s.Seek(int64_t{-4}, std::uint16_t{1}), 6);
  // One past the end is refused, as is anything before the start. A refused seek must leave the
  // position alone: the relative seek by 0 further down still finds 6.
  EXPECT_EQ(MessageOf([&] { s.Seek(int64_t{11}, platform::SeekOrigin::Beginning); }),
            "TbhsBufferedHandleStream.Seek: invalid new position");
  EXPECT_EQ(MessageOf([&] { s.Seek(-1, 0); }), "TbhsBufferedHandleStream.Seek: invalid new position");
  EXPECT_EQ(MessageOf([&] { s.Seek(0, 3); }), "TbhsBufferedHandleStream.Seek: invalid origin");
  EXPECT_EQ(s.Seek(0, 0x0100 | 1), 6);  // only the origin's low byte counts
  EXPECT_EQ(s.Size(), 10);
}

// Every operation against a model of the file's bytes, for pages whose
// size is a power of two and for one that is not, with writes and reads
// that cross page borders.
TEST(BufFStrm, PagesKeepTheBytesAcrossBordersForAnyPageSize) {
  for (int32_t page : {1024, 3072, 5120}) {
    SCOPED_TRACE(page);
    TempDir dir;
    const auto file = dir / "f";
    std::string model;
    // Seeding with the page size makes a failing run repeat with the same steps.
    std::mt19937 rng(static_cast<unsigned>(page));
    {
      PagedStream s(file.string(), fmCreate, page);
      int64_t pos = 0;
      for (int step = 0; step < 400; ++step) {
        // Out of ten values, four write, three read, two seek and one changes the size.
        const int op = static_cast<int>(rng() % 10);
        if (op < 4) {  // write, often up to or across a border
          // One write in three ends exactly on a border: with page 1024 and position 1000 it has
          // 24 bytes. The others have 0 to 2 * page + 2 bytes and can touch four pages.
          const size_t n = rng() % 3 == 0 ? static_cast<size_t>(page - pos % page) : rng() % (2 * page + 3);
          const std::string bytes = Pattern(n, step);
          ASSERT_EQ(s.Write(bytes.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
          if (pos + static_cast<int64_t>(n) > static_cast<int64_t>(model.size())) model.resize(pos + n);
          model.replace(static_cast<size_t>(pos), n, bytes);
          pos += static_cast<int64_t>(n);
        } else if (op < 7) {  // read
          std::string got(rng() % (2 * page + 3), '\0');
          const int32_t n = s.Read(got.data(), static_cast<int32_t>(got.size()));
          // The subtraction cannot wrap, because seeks and size changes keep pos at or below the
          // model's size.
          const size_t expected = std::min(got.size(), model.size() - static_cast<size_t>(pos));
          ASSERT_EQ(static_cast<size_t>(n), expected);
          ASSERT_EQ(got.substr(0, expected), model.substr(static_cast<size_t>(pos), expected)) << "step " << step;
          pos += n;
        } else if (op < 9) {  // seek, often onto a border
          int64_t target = model.empty() ? 0 : static_cast<int64_t>(rng() % (model.size() + 1));
          if (rng() % 2) target = std::min<int64_t>(target / page * page, static_cast<int64_t>(model.size()));
          ASSERT_EQ(s.Seek(target, platform::SeekOrigin::Beginning), target);
          pos = target;
        } else {  // cut or grow
          // The size may grow by up to page - 1 bytes, and the added bytes must read as zeros.
          // Adding page also keeps the divisor above zero when the model is empty.
          const int64_t size = static_cast<int64_t>(rng() % (model.size() + page));
          s.SetSize(size);
          model.resize(static_cast<size_t>(size), '\0');
          pos = std::min(pos, size);
        }
        ASSERT_EQ(s.Position(), pos);
        ASSERT_EQ(s.Size(), static_cast<int64_t>(model.size()));
      }
    }
    // Compared only after the inner block has destroyed the stream, since its last page may not be
    // on disk before that.
    EXPECT_EQ(TempDir::Read(file), model);
  }
}

TEST(BufFStrm, ReadingAPageToItsEndKeepsWhatWasWrittenInIt) {
  TempDir dir;
  const auto file = dir.Write("f", std::string(3000, '.'));
  {
    PagedStream s(file.string(), fmOpenReadWrite, 1024);
    // Position 1030 lies in the second page, which ends at 2048, so the later read of 1018 bytes
    // stops exactly on the border with the changed page still in use.
    s.Seek(int64_t{1030}, platform::SeekOrigin::Beginning);
    s.Write("new", 3);
    s.Seek(int64_t{1030}, platform::SeekOrigin::Beginning);
    char buf[1018];
    ASSERT_EQ(s.Read(buf, sizeof buf), 1018);  // up to the end of the page
    EXPECT_EQ(std::string(buf, 3), "new");
    // Moving on to the page at 2048 must not lose the three changed bytes of the page before it.
    s.Read(buf, 10);  // the next page
  }
  EXPECT_EQ(TempDir::Read(file).substr(1028, 7), "..new..");
}

TEST(BufFStrm, BytesCutOffBySetSizeNeverComeBack) {
  TempDir dir;
  const auto file = dir / "f";
  {
    PagedStream s(file.string(), fmCreate, 1024);
    s.Write("0123456789", 10);
    // The ten bytes are still in memory here, so the cut must also shorten what the page will
    // write later. Otherwise the old tail would return and the file would end up as "ab23456789".
    s.SetSize(int64_t{4});
    EXPECT_EQ(s.Position(), 4);
    s.Seek(int64_t{0}, platform::SeekOrigin::Beginning);
    s.Write("ab", 2);
  }
  EXPECT_EQ(TempDir::Read(file), "ab23");
}

TEST(BufFStrm, AStreamOnABareHandleWritesItsLastPage) {
  TempDir dir;
  const auto file = dir / "f";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    // Four bytes do not fill the page, so they reach the file only when the stream is destroyed.
    // The block ends before the descriptor is closed because that last write still needs it.
    TbhsBufferedHandleStream s(fd, 1024);
    s.Write("kept", 4);
  }
  ::close(fd);
  EXPECT_EQ(TempDir::Read(file), "kept");
}

TEST(BufFStrm, ReadLnSkipsLineEndsAndCountsLines) {
  TempDir dir;
  const auto file = dir.Write("f", "a\r\n\r\nb");
  TVFileStream s(file.string(), fmOpenRead);
  std::string line;
  EXPECT_EQ(s.ReadLn(line, 0), 1);
  EXPECT_EQ(line, "a");
  EXPECT_EQ(s.LineNumber(), 1u);
  EXPECT_EQ(s.ReadLn(line, 0), 1);
  EXPECT_EQ(line, "b");
  EXPECT_EQ(s.LineNumber(), 3u);
  EXPECT_EQ(s.ReadLn(line, 0), 0);
  EXPECT_EQ(line, "");

  const auto cut = dir.Write("g", "abcdef\n\xE4x");
  TVFileStream t(cut.string(), fmOpenRead);
  // A limit cuts the line without dropping its rest: the next call goes on with "ef". A limit of 0
  // reads to the line's end.
  EXPECT_EQ(t.ReadLn(line, 4), 4);
  EXPECT_EQ(line, "abcd");
  EXPECT_EQ(t.ReadLn(line, 1), 2);  // at least two characters
  EXPECT_EQ(line, "ef");
  // The result counts the two characters read from the file, although the converted line holds
  // three bytes.
  EXPECT_EQ(t.ReadLn(line, 0), 2);
  EXPECT_EQ(line, "\xC3\xA4x");  // 8-bit code page to UTF-8
}

TEST(BufFStrm, FilesThatCannotBeOpenedRaiseWithTheSystemsMessage) {
  TempDir dir;
  // Finding the text at index 0 makes this a prefix check, as the rest of the message varies with
  // the system.
  EXPECT_EQ(MessageOf([&] { TVFileStream s((dir / "none").string(), fmOpenRead); }).rfind(
                "TbfsBufferedFileStream.Create: cannot open file ", 0),
            0u);
  EXPECT_EQ(MessageOf([&] { TVFileStream s((dir / "no/f").string(), fmCreate); }).rfind(
                "TbfsBufferedFileStream.Create: cannot create file: ", 0),
            0u);
  for (testsupport::PlantKind kind : testsupport::kAllPlantKinds) {
    SCOPED_TRACE(testsupport::PlantName(kind));
    TempDir d;
    testsupport::Planted planted(kind, d / "p");
    EXPECT_THROW(TVFileStream s((d / "p").string(), fmCreate), Exception);
    EXPECT_TRUE(planted.Untouched());
  }
}

TEST(BufFStrm, WriteAndFlushFailuresRaise) {
  TempDir dir;
  FaultyFileSystem faulty;
  platform::ScopedFileSystem use(faulty);
  PagedStream s((dir / "f").string(), fmCreate, 1024);
  s.Write("x", 1);
  faulty.FailAt(FaultyFileSystem::Op::Write, 1, EIO);
  EXPECT_EQ(MessageOf([&] { s.Commit(); }), "TbhsBufferedHandleStream.bhsWriteBuffer: write failed");
  // This commit gets past the write step, so the failure of the sync step shows its own message.
  faulty.FailAt(FaultyFileSystem::Op::Sync, 1, EIO);
  EXPECT_EQ(MessageOf([&] { s.Commit(); }), "BUFFSTRM.FileFlush: flush failed");
  faulty.FailAt(FaultyFileSystem::Op::Truncate, 1, EIO);
  EXPECT_EQ(MessageOf([&] { s.SetSize(int64_t{0}); }), "BUFFSTRM.FileTruncate: set end of file failed");
  s.SetMustFlush(true);
  // Taken as a baseline because earlier commits have already used sync. With must-flush on,
  // filling one page from position 0 has to add exactly one sync without a commit.
  const int syncs = faulty.Calls(FaultyFileSystem::Op::Sync);
  const std::string page(1024, 'p');
  s.Seek(int64_t{0}, platform::SeekOrigin::Beginning);
  s.Write(page.data(), 1024);
  EXPECT_EQ(faulty.Calls(FaultyFileSystem::Op::Sync), syncs + 1);
}

}  // namespace
