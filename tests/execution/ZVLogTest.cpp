/*
 * Exercises TZVLog from three sides: the in-memory protocol, command and error texts that a caller
 * takes out, the UTF-16 log file written beside them, and the behaviour when several threads log
 * at once. Lines enter through the Add calls, and the tests then compare what the Get calls hand
 * out with the bytes found on disk. Reading a list empties it, so the order of reads within a test
 * matters. File trouble is staged with a substitute file system, planted files or a missing
 * folder, and the expectation is the same throughout: file logging switches off while the protocol
 * in memory goes on.
 */
#include "execution/ZVLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/Event.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/ThreadId.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using testsupport::FaultyFileSystem;
using testsupport::PlantKind;
using testsupport::Planted;
using testsupport::PlantName;
using testsupport::TempDir;

namespace zv_log_test {

// The log file's bytes for these lines: byte-order mark, UTF-16LE, CR LF.
std::string Utf16File(const std::vector<std::u16string>& lines) {
  std::string out("\xFF\xFE", 2);
  for (const auto& l : lines) {
    // The line end is added per line, so an empty vector yields the byte-order mark alone, which
    // is what a freshly rotated file holds.
    for (char16_t c : l + u"\r\n") {
      // Low byte first: 'ö' is U+00F6 and becomes F6 00.
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
  }
  return out;
}

// The stamp "hh:mm:ss.zzz " is 13 characters long; a shorter line would make substr throw.
std::string Stripped(const std::string& stamped) { return stamped.substr(13); }

// "hh:mm:ss.zzz " with hours 00..23.
bool IsTimeStamp(const std::string& s) {
  // A 'd' stands for a digit; the other characters must match as they are.
  const std::string shape = "dd:dd:dd.ddd ";
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
  // The shape alone would let "29:75:00.000 " through, so the hours are computed (2*10+9 = 29
  // fails) and the tens digits of minutes and seconds must stay below 6.
  return (s[0] - '0') * 10 + (s[1] - '0') < 24 && s[3] < '6' && s[6] < '6';
}

TEST(ZVLogLists, ProtocolLinesCarryTheTimeStampErrorLinesDoNot) {
  TZVLog log(1);
  log.AddProtStr("MoveAbs(1, 2, 3, 4, True);");
  log.AddErrorStr("Fehler: timeout");
  auto lines = log.GetProtList();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(IsTimeStamp(lines[0].substr(0, 13))) << lines[0];
  EXPECT_EQ(Stripped(lines[0]), "MoveAbs(1, 2, 3, 4, True);");
  EXPECT_EQ(lines[1], "Fehler: timeout");
  // The error text is kept apart from the protocol: taking the protocol above did not clear it,
  // but this read does, so the next one is empty.
  EXPECT_EQ(log.GetErrorStr(), "Fehler: timeout");
  EXPECT_EQ(log.GetErrorStr(), "");
  EXPECT_TRUE(log.GetProtList().empty());
}

TEST(ZVLogLists, CommandListAndProtocolAreSeparate) {
  TZVLog log(1);
  log.AddCmdStr("GetPos(...)");
  log.AddProtStr("a");
  EXPECT_THAT(log.GetCmdList(), ElementsAre("GetPos(...)"));
  EXPECT_TRUE(log.GetCmdList().empty());
  EXPECT_EQ(log.GetProtList().size(), 1u);
}

TEST(ZVLogLists, UnreadListsKeepTheNewestLinesAndSayHowManyWentFirst) {
  TZVLog log(1);
  const size_t extra = 7;
  // With 7 lines more than the bound, e0 to e6 are dropped and e7 becomes the oldest line left.
  for (size_t i = 0; i < TZVLog::kMaxPendingLines + extra; ++i) log.AddErrorStr("e" + std::to_string(i));
  for (size_t i = 0; i < TZVLog::kMaxPendingLines + 1; ++i) log.AddCmdStr("c" + std::to_string(i));
  auto prot = log.GetProtList();
  // The extra entry is the notice about dropped lines, which stands in front of the kept ones and
  // is not counted against the bound.
  ASSERT_EQ(prot.size(), TZVLog::kMaxPendingLines + 1);
  EXPECT_EQ(prot[0], "[7 older protocol lines dropped]");
  EXPECT_EQ(prot[1], "e7");
  EXPECT_EQ(prot.back(), "e" + std::to_string(TZVLog::kMaxPendingLines + extra - 1));
  auto cmd = log.GetCmdList();
  EXPECT_EQ(cmd[0], "[1 older command-list lines dropped]");
  EXPECT_EQ(cmd[1], "c1");
  // The count starts again once the lines were taken.
  log.AddProtStr("x");
  // A size of 1 shows that no notice from the earlier overflow is left over.
  EXPECT_EQ(log.GetProtList().size(), 1u);
}

TEST(ZVLogLists, UnreadListsAreBoundedInBytesByLongControllerLines) {
  // Asynchronous messages of a megabyte each, as a data block may carry.
  TZVLog log(1);
  const std::string big(size_t{1} << 20, 'x');
  constexpr size_t kLines = 40;
  // The running number stands before the long filler, so the first few characters are enough to
  // tell which line survived.
  for (size_t i = 0; i < kLines; ++i) log.AddAsyncErrorStr("99\t" + std::to_string(i) + big);
  const auto prot = log.GetProtList();
  size_t bytes = 0;
  for (const std::string& l : prot) bytes += l.size();
  // The sum may pass the bound by one long line; the 64 bytes leave room for the notice and the
  // short prefixes.
  EXPECT_LE(bytes, TZVLog::kMaxPendingBytes + big.size() + 64);
  ASSERT_GE(prot.size(), 2u);
  // One entry is the notice itself, so the survivors are prot.size() - 1. With 9 entries, for
  // example, 8 lines survive and the notice must say 32.
  EXPECT_EQ(prot[0], "[" + std::to_string(kLines - (prot.size() - 1)) + " older protocol lines dropped]");
  // The newest is kept.
  EXPECT_EQ(prot.back().substr(0, 5), "99\t39");
  // A single line beyond the bound is kept whole.
  log.AddProtStr(std::string(TZVLog::kMaxPendingBytes + 1, 'y'));
  // One entry also means no notice: the line was neither cut nor reported as dropped.
  EXPECT_EQ(log.GetProtList().size(), 1u);
}

TEST(ZVLogLists, DisabledLogAddsNothingAndSkipsTheTranslator) {
  TZVLog log(1);
  int calls = 0;
  // The translator counts its calls, so a call whose output was thrown away would still show up.
  log.SetTranslateAsyncErrorStringList([&](const auto&, auto&) { return ++calls; });
  log.enableLog = false;
  log.AddProtStr("a");
  log.AddCmdStr("b");
  log.AddErrorStr("c");
  log.AddAsyncErrorStr("d");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.GetProtList().empty());
  EXPECT_TRUE(log.GetCmdList().empty());
  EXPECT_EQ(log.GetErrorStr(), "");
}

TEST(ZVLogLists, AsyncLinesGoThroughTheTranslatorIntoProtocolAndFile) {
  TempDir dir;
  TZVLog log(1);
  // Each input line becomes two, which shows that the translator's output replaces the original
  // line and may differ from it in number.
  log.SetTranslateAsyncErrorStringList([](const std::vector<std::string>& in, std::vector<std::string>& out) {
    for (const auto& l : in) {
      out.push_back("A:" + l);
      out.push_back("B:" + l);
    }
    return 0;
  });
  log.SetWriteLogTextFN(true, (dir / "t.log").string());
  log.AddAsyncErrorStr("E1");
  EXPECT_THAT(log.GetProtList(), ElementsAre("A:E1", "B:E1"));
  // Translated lines move on into the protocol; none may stay behind in the asynchronous list.
  EXPECT_TRUE(log.GetAsyncErrorList().empty());
  // The file is read while the log still has it open, so the lines must have reached the file by
  // the time the Add call returns.
  EXPECT_EQ(TempDir::Read(dir / "t.log"), Utf16File({u"A:E1", u"B:E1"}));
}

TEST(ZVLogLists, AsyncLinesWithoutTranslatorStayUnchanged) {
  TZVLog log(1);
  log.AddAsyncErrorStr("ERR 12");
  EXPECT_THAT(log.GetProtList(), ElementsAre("ERR 12"));
}

TEST(ZVLogFile, HoldsExactlyTheProtocolLinesAsUtf16WithBom) {
  TempDir dir;
  TZVLog log(1);
  log.SetWriteLogTextFN(true, (dir / "p.log").string());
  EXPECT_TRUE(log.WriteLogText());
  log.AddProtStr("Größe");
  log.AddErrorStr("Fehler: x");
  log.AddCmdStr("not in the file");
  auto prot = log.GetProtList();
  ASSERT_EQ(prot.size(), 2u);
  // The stamp is taken from the protocol entry, not from a clock, so the comparison also proves
  // that list and file carry the same stamp for a line.
  const std::string stamp = prot[0].substr(0, 13);
  // Widening character by character is enough here because a stamp is plain ASCII.
  std::u16string stamp16(stamp.begin(), stamp.end());
  EXPECT_EQ(TempDir::Read(dir / "p.log"), Utf16File({stamp16 + u"Größe", u"Fehler: x"}));
  EXPECT_EQ(Stripped(prot[0]), "Größe");
}

TEST(ZVLogFile, DefaultNameUsesTheWorkFolderAndTheLogNumber) {
  TempDir dir;
  // The folder is given once without and once with a trailing separator; both must lead to the
  // same file.
  struct Case {
    std::string path;
  } cases[] = {{dir.path().string()}, {dir.path().string() + "/"}};
  for (const auto& c : cases) {
    TZVLog log(2);
    log.SetWorkPath(c.path);
    log.SetWriteLogText(true);
    log.AddErrorStr("x");
    log.SetWriteLogText(false);
    EXPECT_EQ(TempDir::Read(dir / "Zelvo4_2.log"), Utf16File({u"x"})) << c.path;
    // Without the removal, the second case could pass on the file left by the first.
    std::filesystem::remove(dir / "Zelvo4_2.log");
  }
}

TEST(ZVLogFile, SecondNameWhileOpenIsIgnoredAndSwitchingOnAgainEmptiesTheFile) {
  TempDir dir;
  TZVLog log(1);
  log.SetWriteLogTextFN(true, (dir / "a.log").string());
  log.SetWriteLogTextFN(true, (dir / "b.log").string());
  log.AddErrorStr("1");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.log"));
  // Only after this switch-off does a name take effect again; reopening a.log then starts it
  // empty, so "1" is gone.
  log.SetWriteLogTextFN(false, "");
  log.SetWriteLogTextFN(true, (dir / "a.log").string());
  log.AddErrorStr("2");
  EXPECT_EQ(TempDir::Read(dir / "a.log"), Utf16File({u"2"}));
}

TEST(ZVLogFile, RotatesToOldAfterTheMaximumLineCount) {
  struct Case {
    int maxLn;
    int lines;
    std::vector<std::u16string> old, current;
  } cases[] = {
      {5, 6, {u"1", u"2", u"3", u"4", u"5", u"6"}, {}},
      {5, 7, {u"1", u"2", u"3", u"4", u"5", u"6"}, {u"7"}},
      {-1, 3, {u"3"}, {}},
      {0, 3, {}, {u"1", u"2", u"3"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TZVLog log(1);
    log.SetMaxLogLn(c.maxLn);
    log.SetWriteLogTextFN(true, (dir / "r.log").string());
    for (int i = 1; i <= c.lines; ++i) log.AddErrorStr(std::to_string(i));
    EXPECT_EQ(TempDir::Read(dir / "r.log"), Utf16File(c.current)) << c.maxLn;
    // An empty list here means that no ".old" file exists at all, not one holding just the mark.
    if (c.old.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir / "r.old"));
    } else {
      EXPECT_EQ(TempDir::Read(dir / "r.old"), Utf16File(c.old)) << c.maxLn;
    }
    EXPECT_TRUE(log.WriteLogText());
  }
}

TEST(ZVLogFile, NameWithoutExtensionGetsOldAppended) {
  TempDir dir;
  // The folder name contains a dot and the file name does not. An extension searched for in the
  // whole path would be cut in the wrong place and give "v1.old".
  std::filesystem::create_directory(dir / "v1.d");
  TZVLog log(1);
  log.SetMaxLogLn(1);
  log.SetWriteLogTextFN(true, (dir / "v1.d" / "plain").string());
  log.AddErrorStr("1");
  log.AddErrorStr("2");
  EXPECT_EQ(TempDir::Read(dir / "v1.d" / "plain.old"), Utf16File({u"1", u"2"}));
}

TEST(ZVLogFile, FailuresSwitchFileLoggingOffButTheProtocolGoesOn) {
  TempDir dir;
  TZVLog log(1);
  log.SetWriteLogTextFN(true, (dir / "missing" / "x.log").string());
  EXPECT_FALSE(log.WriteLogText());
  {
    // The substitute file system serves this block alone; the rotation below runs on the real one
    // again.
    FaultyFileSystem faulty;
    faulty.SetSpaceLeft(0);  // the byte-order mark cannot be written
    platform::ScopedFileSystem use(faulty);
    log.SetWriteLogTextFN(true, (dir / "full.log").string());
    EXPECT_FALSE(log.WriteLogText());
  }

  // A rotation whose folder has gone cannot open the new file.
  std::filesystem::create_directory(dir / "gone");
  log.SetMaxLogLn(1);
  log.SetWriteLogTextFN(true, (dir / "gone" / "x.log").string());
  ASSERT_TRUE(log.WriteLogText());
  // The log still holds x.log open, so "1" needs no folder. "2" exceeds the maximum of 1 and
  // starts the rotation, which does need it.
  std::filesystem::remove_all(dir / "gone");
  log.AddErrorStr("1");
  log.AddErrorStr("2");
  EXPECT_FALSE(log.WriteLogText());
  log.AddErrorStr("3");
  EXPECT_THAT(log.GetProtList(), ElementsAre("1", "2", "3"));
}

TEST(ZVLogThreads, WritersAndAReaderLoseNoLineAndKeepEachWritersOrder) {
  TZVLog log(1);
  constexpr int kWriters = 4, kLines = 2000;
  std::vector<std::string> taken;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      auto l = log.GetProtList();
      taken.insert(taken.end(), l.begin(), l.end());
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) log.AddErrorStr(std::to_string(w) + ":" + std::to_string(i));
    });
  for (auto& t : writers) t.join();
  // Set only after the writers have been joined, so the reader keeps draining the list for as long
  // as lines arrive.
  done = true;
  reader.join();
  // Lines added after the reader's last pass are still in the log and belong to the total.
  auto rest = log.GetProtList();
  taken.insert(taken.end(), rest.begin(), rest.end());
  ASSERT_EQ(taken.size(), static_cast<size_t>(kWriters * kLines));
  std::vector<int> next(kWriters, 0);
  for (const auto& l : taken) {
    // The writer number is a single digit; ten or more writers would need real parsing here and in
    // the substr below.
    int w = l[0] - '0';
    // The counter advances with each line of its writer, so a lost, doubled or swapped line shows
    // as a mismatch.
    EXPECT_EQ(l.substr(2), std::to_string(next[w]++));
  }
}

// Starts file logging, writes two lines, lets the disk fail as the case says
// and writes two more.
struct WriteFault {
  const char* name;
  // Called after two lines were written, so the failure hits an open file that already has
  // content.
  std::function<void(FaultyFileSystem&)> arm;
};

// GoogleTest uses this to show the case by name instead of dumping the struct's bytes.
void PrintTo(const WriteFault& f, std::ostream* os) { *os << f.name; }

class ZVLogWriteFaults : public testing::TestWithParam<WriteFault> {};

TEST_P(ZVLogWriteFaults, SwitchFileLoggingOffAndKeepEveryEarlierLineWhole) {
  TempDir dir;
  FaultyFileSystem faulty;
  // Set up before the log so that the log opens its file through it, and, by reverse destruction,
  // still in place when the log is destroyed.
  platform::ScopedFileSystem use(faulty);
  TZVLog log(1);
  log.SetWriteLogTextFN(true, (dir / "f.log").string());
  log.AddErrorStr("line one");
  log.AddErrorStr("line two");
  // In the disk-full case 5 bytes are left, while "line three" with its line end needs 24, so the
  // write stops inside the line.
  GetParam().arm(faulty);
  log.AddErrorStr("line three");
  EXPECT_FALSE(log.WriteLogText());
  log.AddErrorStr("line four");
  // The line that failed part way is cut off again: whole lines only.
  EXPECT_EQ(TempDir::Read(dir / "f.log"), Utf16File({u"line one", u"line two"}));
  EXPECT_THAT(log.GetProtList(), ElementsAre("line one", "line two", "line three", "line four"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ZVLogWriteFaults,
    testing::Values(WriteFault{"DiskFullPartWay", [](FaultyFileSystem& f) { f.SetSpaceLeft(5); }},
                    WriteFault{"IoError", [](FaultyFileSystem& f) { f.FailAt(FaultyFileSystem::Op::Write, 1, EIO); }},
                    WriteFault{"Refused", [](FaultyFileSystem& f) { f.FailAt(FaultyFileSystem::Op::Write, 1, EACCES); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZVLogFile, AFailedRotationKeepsTheFullFileAndSwitchesOff) {
  struct Case {
    const char* name;
    FaultyFileSystem::Op op;
    std::vector<std::u16string> current, old;
  } cases[] = {
      // The move to ".old" fails: the full file stays whole under its name.
      {"MoveRefused", FaultyFileSystem::Op::Rename, {u"1", u"2", u"3"}, {}},
      // The new file cannot be made: the full file is ".old".
      {"NewFileRefused", FaultyFileSystem::Op::Open, {}, {u"1", u"2", u"3"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FaultyFileSystem faulty;
    platform::ScopedFileSystem use(faulty);
    TZVLog log(1);
    log.SetMaxLogLn(2);
    log.SetWriteLogTextFN(true, (dir / "r.log").string());
    // Armed after the switch-on, because that opens a file itself and would otherwise use up the
    // failure meant for the rotation.
    faulty.FailAt(c.op, 1, EACCES);
    // "3" exceeds the maximum of 2 and triggers the failing rotation; "4" comes after file logging
    // is off and reaches the protocol alone.
    for (const char* l : {"1", "2", "3", "4"}) log.AddErrorStr(l);
    EXPECT_FALSE(log.WriteLogText()) << c.name;
    if (c.current.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir / "r.log")) << c.name;
    } else {
      EXPECT_EQ(TempDir::Read(dir / "r.log"), Utf16File(c.current)) << c.name;
    }
    if (c.old.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir / "r.old")) << c.name;
    } else {
      EXPECT_EQ(TempDir::Read(dir / "r.old"), Utf16File(c.old)) << c.name;
    }
    EXPECT_EQ(log.GetProtList().size(), 4u) << c.name;
  }
}

TEST(ZVLogFile, NothingPlantedAtTheLogNameIsOpenedWaitedForOrChanged) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir dir;
    Planted planted(kind, dir / "Zelvo4_1.log");
    TZVLog log(1);
    log.SetWorkPath(dir.path().string());
    log.SetWriteLogText(true);
    EXPECT_FALSE(log.WriteLogText()) << PlantName(kind);
    log.AddProtStr("x");
    // Checked after a line was logged, so a later attempt to write would be noticed as well as the
    // opening.
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
  }
}

TEST(ZVLogFile, ALogFileOfAnotherUserIsNeverWrittenIntoAndTheUserIsTold) {
  TempDir dir;
  const auto file = dir / "Zelvo4_1.log";
  std::string why;
  // Planting a file under another user depends on the rights of the test run; where it fails, the
  // test is skipped with the reason.
  if (!testsupport::PlantAsOtherUser(file, "", why)) GTEST_SKIP() << why;
  std::vector<std::string> captions;
  std::mutex m;
  platform::SetNoticeSink([&](const std::string& caption, const std::string&) {
    std::lock_guard<std::mutex> g(m);
    captions.push_back(caption);
  });
  TZVLog log(1);
  log.SetWorkPath(dir.path().string());
  log.SetWriteLogText(true);
  log.AddProtStr("secret");
  // The sink refers to local variables, so it is removed before they go out of scope.
  platform::SetNoticeSink({});
  EXPECT_FALSE(log.WriteLogText());
  EXPECT_EQ(TempDir::Read(file), "");
  EXPECT_EQ(log.GetProtList().size(), 1u);  // the protocol goes on in memory
  std::lock_guard<std::mutex> g(m);
  // Exactly one entry: the failed switch-on is reported once, and the line logged afterwards adds
  // no second notice.
  EXPECT_EQ(captions, std::vector<std::string>{"Error File I/O"});
}

TEST(ZVLogFile, NothingPlantedAtTheOldNameIsReplacedAndTheFullFileStays) {
  for (PlantKind kind : testsupport::kAllPlantKinds) {
    TempDir dir;
    Planted planted(kind, dir / "r.old");
    TZVLog log(1);
    log.SetMaxLogLn(1);
    log.SetWriteLogTextFN(true, (dir / "r.log").string());
    log.AddErrorStr("1");
    // The second line exceeds the maximum of 1 and starts the move, which finds the ".old" name
    // taken.
    log.AddErrorStr("2");
    EXPECT_FALSE(log.WriteLogText()) << PlantName(kind);
    EXPECT_TRUE(planted.Untouched()) << PlantName(kind);
    EXPECT_EQ(TempDir::Read(dir / "r.log"), Utf16File({u"1", u"2"})) << PlantName(kind);
  }
}

// Holds the thread that writes a new log file's byte-order mark (the nth
// such write) until released, so a test can act while that file is opened.
class HeldFileStart {
 public:
  explicit HeldFileStart(int nth) {
    faulty.beforeWrite = [this, nth](int, std::string_view bytes) {
      // The content is tested first, so ordinary line writes do not advance the counter; only the
      // mark at the start of a file does.
      if (bytes != std::string_view("\xFF\xFE", 2) || ++seen_ != nth) return;
      arrived.Set();
      // The wait is bounded so that a failed test cannot hold the writing thread forever.
      release.Wait(30000);
    };
  }
  FaultyFileSystem faulty;
  platform::Event arrived{platform::Event::Mode::ManualReset};
  platform::Event release{platform::Event::Mode::ManualReset};

 private:
  std::atomic<int> seen_{0};
};

// Runs f on another thread; true when it ends within a generous bound.
bool EndsWhileHeld(std::function<void()> f) {
  // The future returned by std::async waits in its destructor, so even a false result comes back
  // only after f has ended.
  auto done = std::async(std::launch::async, std::move(f));
  // The 20 seconds are shorter than the 30 second hold in HeldFileStart, so a caller blocked by
  // the held write is reported before the hold runs out by itself.
  return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST(ZVLogConcurrency, NoCallerWaitsWhileTheLogFileIsOpened) {
  TempDir dir;
  HeldFileStart held(1);
  platform::ScopedFileSystem use(held.faulty);
  TZVLog log(1);
  std::thread opener([&] { log.SetWriteLogTextFN(true, (dir / "o.log").string()); });
  // From here on the opener is known to stand inside the write of the mark.
  ASSERT_TRUE(held.arrived.Wait(20000));
  const bool ended = EndsWhileHeld([&] {
    log.AddProtStr("during the open");
    log.AddErrorStr("error during the open");
    (void)log.GetProtList();
  });
  // Release and join come before the assertion, because leaving the test with a joinable thread
  // would end the program.
  held.release.Set();
  opener.join();
  ASSERT_TRUE(ended) << "a caller waited on the open of the log file";
  log.AddErrorStr("after");
  // Lines logged while the file was being opened are in the protocol but not in the file, which
  // starts with the first line after the open.
  EXPECT_EQ(TempDir::Read(dir / "o.log"), Utf16File({u"after"}));
}

TEST(ZVLogConcurrency, LinesDuringARotationFollowTheFullFileInOrder) {
  TempDir dir;
  HeldFileStart held(2);  // the first start is the switch-on
  platform::ScopedFileSystem use(held.faulty);
  TZVLog log(1);
  log.SetMaxLogLn(2);
  log.SetWriteLogTextFN(true, (dir / "r.log").string());
  std::thread rotator([&] {
    for (const char* l : {"1", "2", "3"}) log.AddErrorStr(l);  // "3" fills the file: it moves
  });
  ASSERT_TRUE(held.arrived.Wait(20000));
  // These lines arrive between the move of the full file and the start of the new one. They must
  // be kept for the new file; two lines do not exceed the maximum of 2, so no second rotation
  // follows.
  const bool ended = EndsWhileHeld([&] {
    log.AddErrorStr("4");
    log.AddErrorStr("5");
  });
  held.release.Set();
  rotator.join();
  ASSERT_TRUE(ended) << "a caller waited on the rotation of the log file";
  EXPECT_TRUE(log.WriteLogText());
  EXPECT_EQ(TempDir::Read(dir / "r.old"), Utf16File({u"1", u"2", u"3"}));
  EXPECT_EQ(TempDir::Read(dir / "r.log"), Utf16File({u"4", u"5"}));
  EXPECT_THAT(log.GetProtList(), ElementsAre("1", "2", "3", "4", "5"));
}

// The state letter of a thread of this process ('R' running, 'S' asleep).
char ThreadState(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::stringstream all;
  all << in.rdbuf();
  const std::string s = all.str();
  // The name in parentheses may itself contain spaces or brackets, so the last ')' is used: in "12
  // (a) b) S 1" the state is the S two places after it.
  const size_t close = s.rfind(')');
  return close == std::string::npos || close + 2 >= s.size() ? '?' : s[close + 2];
}

// Both stamps fall into the same fixed second and differ in milliseconds alone, so the result does
// not depend on the real time.
timespec At(long ms) { return timespec{1700000000, ms * 1000000}; }

TEST(ZVLogConcurrency, StampsNeverRunBackwardsBetweenThreads) {
  // A takes its stamp; before its line is in, B logs.  Were the stamp taken
  // before the lock, B's later stamp would stand first.
  TZVLog log(1);
  std::atomic<int> clockReads{0};
  std::atomic<int> bTid{0};
  std::atomic<bool> bStarted{false}, bDone{false};
  platform::Event go(platform::Event::Mode::ManualReset);
  std::thread b([&] {
    bTid = platform::CurrentThreadId();
    go.Wait(30000);
    bStarted = true;
    log.AddProtStr("B");
    bDone = true;
  });
  while (bTid.load() == 0) std::this_thread::yield();
  // The first read belongs to A: it lets B go and holds A in the middle of its logging call. Any
  // later read, which is B's, gets the later time.
  log.SetClockForTest([&] {
    if (clockReads++ > 0) return At(200);
    go.Set();
    // Until B has logged, or sleeps on the log's lock.
    for (int i = 0; i < 30000 && !bDone; ++i) {
      // B also sleeps while it waits for the event, so its state counts only once bStarted is set.
      if (bStarted && ThreadState(bTid) == 'S') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return At(100);
  });
  log.AddProtStr("A");
  b.join();
  const auto lines = log.GetProtList();
  ASSERT_EQ(lines.size(), 2u);
  // Index 8 is the point before the milliseconds; the part in front depends on the time zone and
  // is left out.
  EXPECT_EQ(lines[0].substr(8), ".100 A");
  EXPECT_EQ(lines[1].substr(8), ".200 B");
}

}  // namespace zv_log_test
