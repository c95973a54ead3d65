#include "execution/ZVLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <thread>

#include "support/TempDir.h"

using ::testing::ElementsAre;
using testsupport::TempDir;

namespace {

// The log file's bytes for these lines: byte-order mark, UTF-16LE, CR LF.
std::string Utf16File(const std::vector<std::u16string>& lines) {
  std::string out("\xFF\xFE", 2);
  for (const auto& l : lines) {
    for (char16_t c : l + u"\r\n") {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
  }
  return out;
}

std::string Stripped(const std::string& stamped) { return stamped.substr(13); }

// "hh:mm:ss.zzz " with hours 00..23.
bool IsTimeStamp(const std::string& s) {
  const std::string shape = "dd:dd:dd.ddd ";
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
  return (s[0] - '0') * 10 + (s[1] - '0') < 24 && s[3] < '6' && s[6] < '6';
}

}  // namespace

TEST(ZVLogLists, ProtocolLinesCarryTheTimeStampErrorLinesDoNot) {
  TZVLog log(1);
  log.AddProtStr("MoveAbs(1, 2, 3, 4, True);");
  log.AddErrorStr("Fehler: timeout");
  auto lines = log.GetProtList();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(IsTimeStamp(lines[0].substr(0, 13))) << lines[0];
  EXPECT_EQ(Stripped(lines[0]), "MoveAbs(1, 2, 3, 4, True);");
  EXPECT_EQ(lines[1], "Fehler: timeout");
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
  for (size_t i = 0; i < TZVLog::kMaxPendingLines + extra; ++i) log.AddErrorStr("e" + std::to_string(i));
  for (size_t i = 0; i < TZVLog::kMaxPendingLines + 1; ++i) log.AddCmdStr("c" + std::to_string(i));
  auto prot = log.GetProtList();
  ASSERT_EQ(prot.size(), TZVLog::kMaxPendingLines + 1);
  EXPECT_EQ(prot[0], "[7 older protocol lines dropped]");
  EXPECT_EQ(prot[1], "e7");
  EXPECT_EQ(prot.back(), "e" + std::to_string(TZVLog::kMaxPendingLines + extra - 1));
  auto cmd = log.GetCmdList();
  EXPECT_EQ(cmd[0], "[1 older command-list lines dropped]");
  EXPECT_EQ(cmd[1], "c1");
  // The count starts again once the lines were taken.
  log.AddProtStr("x");
  EXPECT_EQ(log.GetProtList().size(), 1u);
}

TEST(ZVLogLists, DisabledLogAddsNothingAndSkipsTheTranslator) {
  TZVLog log(1);
  int calls = 0;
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
  EXPECT_TRUE(log.GetAsyncErrorList().empty());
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
  const std::string stamp = prot[0].substr(0, 13);
  std::u16string stamp16(stamp.begin(), stamp.end());
  EXPECT_EQ(TempDir::Read(dir / "p.log"), Utf16File({stamp16 + u"Größe", u"Fehler: x"}));
  EXPECT_EQ(Stripped(prot[0]), "Größe");
}

TEST(ZVLogFile, DefaultNameUsesTheWorkFolderAndTheLogNumber) {
  TempDir dir;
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
  log.SetWriteLogTextFN(true, "/dev/full");  // the byte-order mark cannot be written
  EXPECT_FALSE(log.WriteLogText());

  // A rotation whose folder has gone cannot open the new file.
  std::filesystem::create_directory(dir / "gone");
  log.SetMaxLogLn(1);
  log.SetWriteLogTextFN(true, (dir / "gone" / "x.log").string());
  ASSERT_TRUE(log.WriteLogText());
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
  done = true;
  reader.join();
  auto rest = log.GetProtList();
  taken.insert(taken.end(), rest.begin(), rest.end());
  ASSERT_EQ(taken.size(), static_cast<size_t>(kWriters * kLines));
  std::vector<int> next(kWriters, 0);
  for (const auto& l : taken) {
    int w = l[0] - '0';
    EXPECT_EQ(l.substr(2), std::to_string(next[w]++));
  }
}
