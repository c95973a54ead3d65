/*
 * Runs the viewer's form against private folders and a headless window layer: a test starts a
 * form, feeds it message texts or button clicks, then compares the list, the form's flags, the
 * files on disk and the dialogs or messages that were recorded. Settings and existing files have
 * to be in place before the form is started, because its construction reads the settings and opens
 * the log. Dialog answers can be set later, up to the click that asks. The headless layer is
 * shared between tests, so the fixture resets it around each one, while the folders belong to the
 * fixture object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "logview/ZVLogFrm.h"
#include "logview/LogFolders.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "platform/ui/Headless.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"

namespace {

namespace fs = std::filesystem;
using logview::TZVLogFolders;
using logview::TZVLogForm;
using logviewtest::IsStampedLine;
using logviewtest::LogFileLines;
using platform::ui::DefaultHeadless;
using testsupport::FaultyFileSystem;
using testsupport::TempDir;

// The text goes out with a closing zero byte, so an empty text still makes a packet of one byte
// and "_open" makes one of six.
std::string Packet(const std::string& text) { return text + '\0'; }

// A form held in a local of the test body is destroyed before TearDown and before the folders
// member. That order matters, since a form writes its settings while it is being destroyed and
// needs the data folder for it.
class LogForm : public testing::Test {
 protected:
  // Several tests count recorded messages or confirm requests exactly, so leftovers from an
  // earlier test would make them fail.
  void SetUp() override { DefaultHeadless().ResetForTest(); }
  void TearDown() override { DefaultHeadless().ResetForTest(); }

  // Settings in the 8-bit form a user might have written them.
  void Settings(const std::string& lines) { folders.root.Write("data/ZVLogViewW.ini", "[ZVLogView]\r\n" + lines); }
  // May be called more than once in a test: a later form reads whatever settings file is there by
  // then. The folder pair is given as data first, program second.
  std::unique_ptr<TZVLogForm> Start() {
    return std::make_unique<TZVLogForm>(TZVLogFolders{folders.Data().string(), folders.Exe().string()});
  }
  // Calls the handler directly with no message queue between, so the effects can be checked as
  // soon as this returns.
  void Send(TZVLogForm& form, const std::string& text) { form.WMCopyData(Packet(text)); }
  // The default log name. It is not the file in use once a LogFN setting or the save dialog has
  // chosen another; form->FLogFN tells that one.
  std::string Log() const { return folders.Data("ZVLogViewW.log").string(); }
  // The list's lines without their time stamps; each must carry one.
  static std::vector<std::string> Texts(const TZVLogForm& form) {
    // A stamp with its space is 13 characters, so the text starts at index 13. A shorter line
    // fails the expectation and is kept whole; the size checks are there because substr(13) would
    // throw on it. An empty message gives a line of exactly 13 characters and comes out as "".
    std::vector<std::string> texts;
    for (const std::string& line : form.LogListBox.Lines()) {
      EXPECT_TRUE(IsStampedLine(line, line.size() >= 13 ? line.substr(13) : "")) << line;
      texts.push_back(line.size() >= 13 ? line.substr(13) : line);
    }
    return texts;
  }

  // GoogleTest builds a new fixture object for each test and each parameter, so no test sees files
  // another one wrote.
  logviewtest::LogFolders folders;
};

// ---- the reserved texts

struct CountCase {
  // Becomes part of the test's name, so it has to be unique in the list and made of letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> messages;
  int endsAt;  // index of the message that ends the program, -1: none does
  // The count when sending stops, which is right after the ending message if there is one.
  int clientCount;
};

// LogForm already derives from testing::Test, so just the parameter interface is mixed in;
// TestWithParam would add a second Test base.
class ClientCount : public LogForm, public testing::WithParamInterface<CountCase> {};

// The program ends when a "_close" takes the count from 1 to 0. In TwoClients the count runs 1, 2,
// 1, stays 1 for the ordinary line, and reaches 0 at index 4.
TEST_P(ClientCount, EndsTheProgramWhenTheLastClientSaysGoodbye) {
  const CountCase& c = GetParam();
  auto form = Start();
  int endedAt = -1;
  // Stopping at the first end records where it happened, so a form that ended too early, say at
  // index 2 of TwoClients, fails as surely as one that did not end.
  for (size_t i = 0; i < c.messages.size() && endedAt < 0; ++i) {
    Send(*form, c.messages[i]);
    if (form->Terminated()) endedAt = static_cast<int>(i);
  }
  EXPECT_EQ(endedAt, c.endsAt);
  EXPECT_EQ(form->FClientCount, c.clientCount);
}

// LookAlikesDoNotCount has one real "_open" among three similar texts, so the single "_close" at
// index 3 already brings the count to 0. In CloseLookAlikeDoesNotEnd the count stays at 1 because
// neither closing text matches exactly.
INSTANTIATE_TEST_SUITE_P(
    Messages, ClientCount,
    testing::Values(CountCase{"OneClient", {"_open", "_close"}, 1, 0},
                    CountCase{"TwoClients", {"_open", "_open", "_close", "line", "_close"}, 4, 0},
                    CountCase{"CloseFirstGoesNegative", {"_close"}, -1, -1},
                    // From -1 up to 0 and down again: never from a positive count.
                    CountCase{"NegativeNeverEnds", {"_close", "_open", "_close"}, -1, -1},
                    CountCase{"LookAlikesDoNotCount", {"_open", "_OPEN", "_open ", "_close"}, 3, 0},
                    CountCase{"CloseLookAlikeDoesNotEnd", {"_open", "_close ", "_Close"}, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class LookAlike : public LogForm, public testing::WithParamInterface<std::string> {};

// Reserved texts match only as a whole, with case and blanks counting; anything else is logged.
// Besides the line itself, the checks cover each effect a reserved text could have had: the count,
// ending, minimising and switching the file log.
TEST_P(LookAlike, IsALogLine) {
  auto form = Start();
  const std::string text = GetParam();
  Send(*form, text);
  EXPECT_EQ(Texts(*form), std::vector<std::string>{text});
  EXPECT_EQ(form->FClientCount, 0);
  EXPECT_FALSE(form->Terminated());
  EXPECT_FALSE(form->Minimized());
  EXPECT_TRUE(form->FLogFileEnabled);
  EXPECT_TRUE(form->FLogTextOpen);
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
}

// "_close\r" keeps its carriage return: in the file it is followed by CR LF, and the reader splits
// at the last CR, so it is still one line. The empty text is logged too, as a bare stamp.
INSTANTIATE_TEST_SUITE_P(Texts, LookAlike,
                         testing::Values("_Open", "_open ", " _open", "_close\r", "_HIDE", "_hide ", "_show.",
                                         "_disable_log ", "_Disable_Log", "_enable", "open", "_", ""));

// The lengths are given because a std::string built from the bare literal would stop at the zero.
// They count the zero itself: 5 + 1 + 9 is 15 for the first text, 4 + 1 + 5 is 10 for the second.
TEST_F(LogForm, TextEndsAtTheFirstZeroByte) {
  auto form = Start();
  form->WMCopyData(std::string("_open\0 and more", 15));
  EXPECT_EQ(form->FClientCount, 1);
  // What follows the zero is dropped: the "_open" behind it is neither counted nor logged, so the
  // count stays at 1.
  form->WMCopyData(std::string("line\0_open", 10));
  EXPECT_EQ(Texts(*form), std::vector<std::string>{"line"});
  EXPECT_EQ(form->FClientCount, 1);
}

// "_hide" has two outcomes: with file logging on it minimises, with it off it ends the program, as
// the next two tests show.
TEST_F(LogForm, HideWithFileLoggingMinimisesAndShowRestores) {
  auto form = Start();
  form->Show();
  Send(*form, "_hide");
  EXPECT_FALSE(form->Terminated());
  EXPECT_TRUE(form->Minimized());
  // Minimised, not hidden: the window stays, iconified.
  EXPECT_TRUE(form->Visible());
  // A minimised form goes on logging to the file.
  Send(*form, "line while hidden");
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
  Send(*form, "_show");
  EXPECT_FALSE(form->Minimized());
  EXPECT_TRUE(form->Visible());
}

// No "_open" was sent, so the end comes from "_hide" itself and not from a client count falling to
// zero.
TEST_F(LogForm, HideWithoutFileLoggingEndsTheProgram) {
  Settings("EnableLog=0\r\n");
  auto form = Start();
  Send(*form, "_hide");
  EXPECT_TRUE(form->Terminated());
}

// What counts is whether logging is on when "_hide" arrives, not what was read at the start. The
// check in between shows that "_disable_log" alone does not end the program.
TEST_F(LogForm, HideAfterDisableLogEndsTheProgram) {
  auto form = Start();
  Send(*form, "_disable_log");
  EXPECT_FALSE(form->Terminated());
  Send(*form, "_hide");
  EXPECT_TRUE(form->Terminated());
}

TEST_F(LogForm, CloseBoxMinimisesAndNeverEnds) {
  auto form = Start();
  form->Show();
  form->Close();
  EXPECT_TRUE(form->Minimized());
  EXPECT_FALSE(form->Terminated());
}

// ---- log lines, the list and the log file

TEST_F(LogForm, LogLineIsStampedInTheListAndWrittenAsUtf16) {
  auto form = Start();
  // Characters of one, two, three and four UTF-8 bytes. The four-byte one needs a surrogate pair
  // in UTF-16, so a conversion limited to single 16-bit units would show here.
  const std::string text = "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80 tab\there";
  Send(*form, text);
  Send(*form, "second");
  // Has to stop the test on failure, since both lines are indexed below.
  ASSERT_EQ(form->LogListBox.Count(), 2);
  const std::string first = form->LogListBox.Lines()[0];
  EXPECT_TRUE(IsStampedLine(first, text)) << first;
  // The file holds exactly the mark and the lines as the list shows them.
  const std::vector<std::string> lines = LogFileLines(Log());
  EXPECT_EQ(lines, form->LogListBox.Lines());
  EXPECT_EQ(TempDir::Read(Log()), platform::Utf8ToUtf16LeBytes(first + "\r\n" + form->LogListBox.Lines()[1] + "\r\n"));
}

TEST_F(LogForm, The4001stLineClearsTheListButReachesTheFile) {
  auto form = Start();
  for (int i = 1; i <= TZVLogForm::kMaxListLines; ++i) Send(*form, "line " + std::to_string(i));
  EXPECT_EQ(form->LogListBox.Count(), 4000);
  Send(*form, "line 4001");
  EXPECT_EQ(form->LogListBox.Count(), 0);
  Send(*form, "line 4002");
  EXPECT_EQ(Texts(*form), std::vector<std::string>{"line 4002"});
  const auto lines = LogFileLines(Log());
  ASSERT_EQ(lines.size(), 4002u);
  EXPECT_TRUE(IsStampedLine(lines[4000], "line 4001"));
}

// The top index follows so that the last line stays in view: with 20 visible rows and 100 lines it
// would be 80. Once the button is released, a new line leaves the top where it was put.
TEST_F(LogForm, AutoScrollMovesTheViewByOneLinePerLine) {
  auto form = Start();
  for (int i = 0; i < 100; ++i) Send(*form, "x");
  EXPECT_EQ(form->LogListBox.TopIndex(), 100 - form->LogListBox.VisibleRows());
  form->tbtn_AutoScroll.Click();
  EXPECT_FALSE(form->FAutoScroll);
  form->LogListBox.SetTopIndex(0);
  Send(*form, "y");
  EXPECT_EQ(form->LogListBox.TopIndex(), 0);
}

TEST_F(LogForm, EnableLogEmptiesAnOldFileWithoutAsking) {
  Settings("EnableLog=0\r\n");
  folders.root.Write("data/ZVLogViewW.log", platform::Utf8ToUtf16LeBytes("old line\r\n"));
  int questions = 0;
  auto form = Start();
  // Counts the question and answers no. That answer would mean appending, so a question asked by
  // mistake would also leave the old line in the file.
  form->OnConfirm = [&](const std::string&) { return ++questions, false; };
  // Off at start: the old file is not touched.
  EXPECT_FALSE(form->FLogTextOpen);
  EXPECT_EQ(LogFileLines(Log()), std::vector<std::string>{"old line"});
  Send(*form, "not in the file");
  Send(*form, "_enable_log");
  EXPECT_TRUE(form->FLogFileEnabled);
  EXPECT_TRUE(form->tbtn_EnableLogFile.Down());
  // The mark is written on opening, before there is a line.
  EXPECT_EQ(TempDir::Read(Log()), platform::kUtf16LeBom);
  Send(*form, "in the file");
  // Already open: a second one starts nothing anew.
  Send(*form, "_enable_log");
  // Had the second "_enable_log" opened the file again, it would have emptied it and "in the file"
  // would be gone.
  const auto lines = LogFileLines(Log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(IsStampedLine(lines[0], "in the file"));
  EXPECT_EQ(questions, 0);
}

// Switching the file log off leaves the list alone: "two" is its second line but does not reach
// the file.
TEST_F(LogForm, DisableLogClosesTheFile) {
  auto form = Start();
  Send(*form, "one");
  Send(*form, "_disable_log");
  EXPECT_FALSE(form->FLogFileEnabled);
  EXPECT_FALSE(form->tbtn_EnableLogFile.Down());
  EXPECT_FALSE(form->FLogTextOpen);
  Send(*form, "two");
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
  EXPECT_EQ(form->LogListBox.Count(), 2);
}

struct EnableButtonCase {
  const char* name;
  bool fileExists;
  int answer;  // 1 yes, 0 no, -1 nobody answers
  // Counted in the form's own OnConfirm. With answer -1 no handler is set, so this stays 0
  // although the question still goes to the window layer.
  int questions;
  std::vector<std::string> lines;  // the texts in the file afterwards
};

class EnableButton : public LogForm, public testing::WithParamInterface<EnableButtonCase> {};

// The button asks where the "_enable_log" message does not. Logging starts switched off so that
// the first click presses the button.
TEST_P(EnableButton, AsksBeforeOverwritingAnExistingFile) {
  const EnableButtonCase& c = GetParam();
  Settings("EnableLog=0\r\n");
  if (c.fileExists) folders.root.Write("data/ZVLogViewW.log", platform::Utf8ToUtf16LeBytes("old\r\n"));
  auto form = Start();
  int questions = 0;
  if (c.answer >= 0) {
    form->OnConfirm = [&](const std::string& text) {
      ++questions;
      EXPECT_EQ(text, "Overwrite existing file " + Log() +
                          "?\rOtherwise ZVLogView will append new log messages to this file.");
      return c.answer == 1;
    };
  }
  form->tbtn_EnableLogFile.Click();
  EXPECT_TRUE(form->FLogFileEnabled);
  EXPECT_TRUE(form->FLogTextOpen);
  Send(*form, "new");
  EXPECT_EQ(questions, c.questions);
  std::vector<std::string> texts;
  // The old line was planted without a stamp and must be taken whole; substr(13) would throw on
  // its three characters.
  for (const std::string& line : LogFileLines(Log())) texts.push_back(line == "old" ? line : line.substr(13));
  EXPECT_EQ(texts, c.lines);
  // Released, the file is closed.
  form->tbtn_EnableLogFile.Click();
  EXPECT_FALSE(form->FLogTextOpen);
  EXPECT_FALSE(form->FLogFileEnabled);
}

// NoFileNoQuestion has a handler ready and expects it not to be called. When nobody answers, the
// headless layer says no, so the file is appended to and the old line survives.
INSTANTIATE_TEST_SUITE_P(
    Answers, EnableButton,
    testing::Values(EnableButtonCase{"NoFileNoQuestion", false, 1, 0, {"new"}},
                    EnableButtonCase{"YesEmpties", true, 1, 1, {"new"}},
                    EnableButtonCase{"NoAppends", true, 0, 1, {"old", "new"}},
                    EnableButtonCase{"NobodyAnswersAppends", true, -1, 0, {"old", "new"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts the entries Linux lists for this process. The listing itself holds a descriptor open
// while it is read, which adds the same amount to both counts being compared.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Messages are served while a question waits for the user; what they change
// holds when the answer comes.
TEST_F(LogForm, MessagesWhileTheOverwriteQuestionWaitsHold) {
  struct Case {
    const char* name;
    const char* meanwhile;
    bool answer;
    bool logging;  // afterwards
    std::vector<std::string> file;
  };
  // In the first case the answer is yes, but logging was switched off meanwhile, so the file is
  // neither opened nor emptied and keeps "before". In the second, "_enable_log" has already
  // emptied and opened the file; the answer no must not open it again for appending, and just
  // "after" is found in it.
  for (const Case& c : {Case{"logging switched off", "_disable_log", true, false, {"before"}},
                        Case{"file opened without asking", "_enable_log", false, true, {"after"}}}) {
    // Taken before the form exists, so a descriptor still open after the form is destroyed shows
    // as a difference.
    const size_t descriptors = OpenDescriptors();
    auto form = Start();
    Send(*form, "before");
    form->tbtn_EnableLogFile.Click();  // off
    // Runs inside the click below, so the message re-enters the form while its click handler is
    // still waiting for the answer.
    form->OnConfirm = [&](const std::string&) {
      Send(*form, c.meanwhile);
      return c.answer;
    };
    form->tbtn_EnableLogFile.Click();  // on again over the file: the question
    Send(*form, "after");
    EXPECT_EQ(form->FLogFileEnabled, c.logging) << c.name;
    EXPECT_EQ(form->FLogTextOpen, c.logging) << c.name;
    std::vector<std::string> texts;
    for (const std::string& line : LogFileLines(Log())) texts.push_back(line.size() >= 13 ? line.substr(13) : line);
    EXPECT_EQ(texts, c.file) << c.name;
    form.reset();
    // The file was opened once: nothing is left open.
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.name;
    // The next case starts afresh.
    fs::remove(Log());
    // Destroying the form saved its switches. Left in place, EnableLog=0 from the first case would
    // start the second with logging off, and its first click would switch it on.
    fs::remove(folders.Data("ZVLogViewW.ini"));
  }
}

TEST_F(LogForm, QuestionsWithoutAnAnswererGoToTheWindowLayer) {
  Settings("EnableLog=0\r\n");
  // An empty file is enough to raise the overwrite question; existence counts, not content.
  folders.root.Write("data/ZVLogViewW.log", "");
  auto form = Start();
  form->tbtn_ShutdownClick();
  EXPECT_FALSE(form->Terminated());  // headless: Cancel
  form->tbtn_EnableLogFile.Click();  // headless: No, the file is appended to
  using platform::ui::ConfirmButtons;
  const auto asked = DefaultHeadless().ConfirmRequests();
  // Requests are recorded in the order asked: the shutdown question first, then the overwrite
  // question.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Shutdown ZVLogView?");
  EXPECT_EQ(asked[0].buttons, ConfirmButtons::OkCancel);
  EXPECT_EQ(asked[1].text,
            "Overwrite existing file " + Log() + "?\rOtherwise ZVLogView will append new log messages to this file.");
  EXPECT_EQ(asked[1].buttons, ConfirmButtons::YesNo);
  DefaultHeadless().SetConfirmAnswer([](const auto&) { return true; });
  form->tbtn_ShutdownClick();
  EXPECT_TRUE(form->Terminated());
}

TEST_F(LogForm, AppendingToAFileThatVanishedStartsItWithTheMark) {
  Settings("EnableLog=0\r\n");
  auto form = Start();
  // The answer no chooses appending, and by then there is no file to append to. Appending to an
  // existing file adds no mark, so this path has to notice that it is making a new one;
  // LogFileLines fails without the mark.
  form->OnConfirm = [&](const std::string&) {
    fs::remove(Log());  // gone between the question and the open
    return false;
  };
  folders.root.Write("data/ZVLogViewW.log", "");
  form->tbtn_EnableLogFile.Click();
  Send(*form, "line");
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
}

// The dialog is offered the current log name. After the choice, lines go to the new file alone,
// and the first keeps the one line it had.
TEST_F(LogForm, SetLogFileNameOpensTheNewFileWhenLogging) {
  auto form = Start();
  Send(*form, "in the first");
  const std::string second = (folders.root / "second.log").string();
  DefaultHeadless().SetSaveAnswer([&](const platform::ui::SaveDialogRequest& r) {
    EXPECT_EQ(r.title, "Set log filename");
    EXPECT_EQ(r.fileName, Log());
    return std::optional<std::string>(second);
  });
  form->tbtn_SetLogFN.Click();
  EXPECT_EQ(form->FLogFN, second);
  Send(*form, "in the second");
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
  ASSERT_EQ(LogFileLines(second).size(), 1u);
  EXPECT_TRUE(IsStampedLine(LogFileLines(second)[0], "in the second"));
}

// With logging off, the name is just remembered; no file is made until logging is switched on.
TEST_F(LogForm, SetLogFileNameWithoutLoggingOnlyChangesTheName) {
  Settings("EnableLog=0\r\n");
  auto form = Start();
  const std::string other = (folders.root / "other.log").string();
  DefaultHeadless().SetSaveAnswer([&](const auto&) { return std::optional<std::string>(other); });
  form->tbtn_SetLogFN.Click();
  EXPECT_EQ(form->FLogFN, other);
  EXPECT_FALSE(form->FLogTextOpen);
  EXPECT_FALSE(fs::exists(other));
}

// ---- what may stand at the log file's name

class PlantedLogFile : public LogForm, public testing::WithParamInterface<testsupport::PlantKind> {};

// Logging is on by default, so the form tries the planted name while being constructed. The
// failure leaves FLogFileEnabled true and FLogTextOpen false: the first says logging is wanted,
// the second that a file is open.
TEST_P(PlantedLogFile, IsNeitherOpenedNorChangedAndLinesAreStillShown) {
  testsupport::Planted planted(GetParam(), Log());
  auto form = Start();  // would stall here on a FIFO opened the blocking way
  EXPECT_FALSE(form->FLogTextOpen);
  EXPECT_TRUE(form->FLogFileEnabled);
  const auto messages = DefaultHeadless().TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Cannot create file \"" + Log() + "\""), std::string::npos) << messages[0];
  Send(*form, "shown");
  EXPECT_EQ(form->LogListBox.Count(), 1);
  // The form goes first so that the check also covers whatever it does while being destroyed.
  form.reset();
  EXPECT_TRUE(planted.Untouched());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedLogFile, testing::ValuesIn(testsupport::kAllPlantKinds),
                         [](const auto& info) { return std::string(testsupport::PlantName(info.param)); });

// After the failed write the file is closed while logging stays enabled. "after" therefore goes to
// the list without another write attempt, which is why there is one message and not two.
TEST_F(LogForm, WriteFailureIsReportedOnceAndClosesTheFile) {
  auto form = Start();
  Send(*form, "before");
  // Put in place after the start and the first line, so that those use the real file system and
  // "before" is whole in the file. Being declared later than the form, both objects are also
  // destroyed before it.
  FaultyFileSystem faulty;
  platform::ScopedFileSystem use(faulty);
  faulty.FailAt(FaultyFileSystem::Op::Write, 1, ENOSPC);
  Send(*form, "fails");
  Send(*form, "after");
  EXPECT_EQ(form->LogListBox.Count(), 3);
  EXPECT_FALSE(form->FLogTextOpen);
  EXPECT_TRUE(form->FLogFileEnabled);
  const auto messages = DefaultHeadless().TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Cannot write to log file"), std::string::npos) << messages[0];
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
}

// ---- settings

TEST_F(LogForm, NoSettingsGiveTheDefaults) {
  // With logging on by default, an old log has to be there for the emptying to be seen.
  folders.root.Write("data/ZVLogViewW.log", platform::Utf8ToUtf16LeBytes("old\r\n"));
  auto form = Start();
  EXPECT_EQ(form->Left(), 0);
  EXPECT_EQ(form->Top(), 0);
  EXPECT_EQ(form->Width(), 316);
  EXPECT_EQ(form->Height(), 458);
  EXPECT_FALSE(form->FStayOnTop);
  EXPECT_EQ(form->GetBand(), platform::ui::Band::Normal);
  EXPECT_TRUE(form->FAutoScroll);
  EXPECT_TRUE(form->tbtn_AutoScroll.Down());
  EXPECT_TRUE(form->FLogFileEnabled);
  EXPECT_TRUE(form->tbtn_EnableLogFile.Down());
  EXPECT_EQ(form->FLogFN, Log());
  EXPECT_EQ(form->FIniFN, folders.Data("ZVLogViewW.ini").string());
  // The old log is emptied without a question; reading made no settings.
  EXPECT_EQ(TempDir::Read(Log()), platform::kUtf16LeBom);
  EXPECT_FALSE(fs::exists(folders.Data("ZVLogViewW.ini")));
  EXPECT_TRUE(DefaultHeadless().TakeMessages().empty());
}

// LogFN holds a full path and replaces the default name entirely, so no file appears under the
// default one. For each switch, the flag, its button and, for StayOnTop, the window's band must
// agree.
TEST_F(LogForm, SwitchesAndLogNameAreRead) {
  const std::string other = (folders.root / "elsewhere.log").string();
  Settings("LogFN=" + other + "\r\nStayOnTop=1\r\nAutoScroll=0\r\n");
  auto form = Start();
  EXPECT_EQ(form->FLogFN, other);
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(fs::exists(Log()));
  EXPECT_TRUE(form->FStayOnTop);
  EXPECT_TRUE(form->tbtn_StayOnTop.Down());
  EXPECT_EQ(form->GetBand(), platform::ui::Band::TopMost);
  EXPECT_FALSE(form->FAutoScroll);
  EXPECT_FALSE(form->tbtn_AutoScroll.Down());
}

// One key is set per case; the other three bounds must then keep their defaults of 0, 0, 316 and
// 458.
struct PlacementCase {
  const char* key;
  const char* value;
  int left, top, width, height;
};

class Placement : public LogForm, public testing::WithParamInterface<PlacementCase> {};

// Too small a height is raised (10 gives 150), and too large a position is pulled back (X 1901
// gives 1900, Y 99999 gives 1060). Negative positions are kept as they are, and a value that is no
// number gives the default.
TEST_P(Placement, IsHeldToTheScreenAndTheLeastSize) {
  const PlacementCase& c = GetParam();
  Settings(std::string(c.key) + "=" + c.value + "\r\n");
  auto form = Start();
  EXPECT_EQ(form->Left(), c.left);
  EXPECT_EQ(form->Top(), c.top);
  EXPECT_EQ(form->Width(), c.width);
  EXPECT_EQ(form->Height(), c.height);
}

// Keys repeat between cases, so the index is added to keep the test names unique, as in WindowX_5.
INSTANTIATE_TEST_SUITE_P(
    Keys, Placement,
    testing::Values(PlacementCase{"WindowHeight", "150", 0, 0, 316, 150},
                    PlacementCase{"WindowHeight", "151", 0, 0, 316, 151},
                    PlacementCase{"WindowHeight", "10", 0, 0, 316, 150},
                    PlacementCase{"WindowWidth", "250", 0, 0, 250, 458},
                    PlacementCase{"WindowWidth", "251", 0, 0, 251, 458},
                    PlacementCase{"WindowX", "1901", 1900, 0, 316, 458},
                    PlacementCase{"WindowX", "1900", 1900, 0, 316, 458},
                    PlacementCase{"WindowX", "-400", -400, 0, 316, 458},
                    PlacementCase{"WindowY", "99999", 0, 1060, 316, 458},
                    PlacementCase{"WindowY", "-5", 0, -5, 316, 458},
                    PlacementCase{"WindowX", "many", 0, 0, 316, 458}),
    [](const auto& info) { return std::string(info.param.key) + "_" + std::to_string(info.index); });

TEST_F(LogForm, SettingsAreWrittenAtTheEndInUtf16InTheirOrder) {
  auto form = Start();
  Send(*form, "_disable_log");
  form->tbtn_StayOnTop.Click();
  form->SetBounds({12, -3, 400, 300});
  // Writes the settings while the form still exists, so the file can be read here without
  // destroying it.
  form->FormDestroy();
  const std::string bytes = TempDir::Read(folders.Data("ZVLogViewW.ini"));
  // The whole file is compared, which fixes the order of the keys, the 0 or 1 form of the switches
  // and the line ends as well as the values.
  EXPECT_EQ(bytes, platform::Utf8ToUtf16LeBytes("[ZVLogView]\r\nLogFN=" + Log() +
                                                "\r\nEnableLog=0\r\nStayOnTop=1\r\nAutoScroll=1\r\n"
                                                "WindowX=12\r\nWindowY=-3\r\nWindowWidth=400\r\nWindowHeight=300\r\n"));
  // Read again at the next start.
  auto again = Start();
  EXPECT_FALSE(again->FLogFileEnabled);
  EXPECT_TRUE(again->FStayOnTop);
  EXPECT_EQ(again->GetBounds().left, 12);
  EXPECT_EQ(again->GetBounds().top, -3);
}

TEST_F(LogForm, SettingsInAnotherEncodingKeepIt) {
  Settings("AutoScroll=1\r\n");
  auto form = Start();
  form.reset();
  const std::string bytes = TempDir::Read(folders.Data("ZVLogViewW.ini"));
  // The section header is 11 characters plus CR LF, 13 bytes in the 8-bit form. A file rewritten
  // in UTF-16 would begin with the mark instead.
  EXPECT_EQ(bytes.substr(0, 13), "[ZVLogView]\r\n");
}

// Keys are saved one at a time, each by replacing the file. With the second replacement failing,
// the file keeps LogFN, the first key, and a single message shows that the remaining keys were not
// tried.
TEST_F(LogForm, AFailedSettingsWriteStopsTheRestAndTheProgramStillEnds) {
  auto form = Start();
  FaultyFileSystem faulty;
  platform::ScopedFileSystem use(faulty);
  // The first key is written; every later replacement of the file fails.
  faulty.FailAt(FaultyFileSystem::Op::Rename, 2, EIO, true, "ZVLogViewW.ini");
  // Destroyed here by hand because the settings must be written while the faulty file system is
  // still in use; left to the end of the scope, it would outlive that.
  form.reset();
  EXPECT_EQ(TempDir::Read(folders.Data("ZVLogViewW.ini")),
            platform::Utf8ToUtf16LeBytes("[ZVLogView]\r\nLogFN=" + Log() + "\r\n"));
  const auto messages = DefaultHeadless().TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and leaves the reason after it open.
  EXPECT_EQ(messages[0].rfind("Unable to write to " + folders.Data("ZVLogViewW.ini").string(), 0), 0u)
      << messages[0];
}

TEST_F(LogForm, OldFilesAreRemovedFromBothFolders) {
  for (const char* name : {"ZVLogView.ini", "ZVLogView.log"}) {
    folders.root.Write(std::string("data/") + name, "old");
    folders.root.Write(std::string("exe/") + name, "old");
  }
  // Shares the old stem but is not one of the two old names, so it must stay.
  folders.root.Write("data/ZVLogView.keep", "other");
  // A folder of the old name cannot be removed: it stays, without a message.
  fs::remove(folders.Exe() / "ZVLogView.ini");
  // The planted file of this name had to go first, since create_directories fails where a plain
  // file stands.
  fs::create_directories(folders.Exe() / "ZVLogView.ini");
  auto form = Start();
  EXPECT_FALSE(fs::exists(folders.Data("ZVLogView.ini")));
  EXPECT_FALSE(fs::exists(folders.Data("ZVLogView.log")));
  EXPECT_FALSE(fs::exists(folders.Exe() / "ZVLogView.log"));
  // The folder is empty, and std::filesystem::remove would delete an empty folder; the viewer must
  // remove files alone.
  EXPECT_TRUE(fs::is_directory(folders.Exe() / "ZVLogView.ini"));
  EXPECT_TRUE(fs::exists(folders.Data("ZVLogView.keep")));
  EXPECT_TRUE(DefaultHeadless().TakeMessages().empty());
}

// ---- tool buttons

TEST_F(LogForm, SaveLogListWritesUtf16WithMark) {
  auto form = Start();
  Send(*form, "a\xC3\xA4");
  Send(*form, "b");
  const std::string target = (folders.root / "saved.log").string();
  // The checks on the request run when the button is clicked, and the returned path stands for the
  // user's choice.
  DefaultHeadless().SetSaveAnswer([&](const platform::ui::SaveDialogRequest& r) {
    EXPECT_EQ(r.title, "Save log list");
    EXPECT_EQ(r.fileName, "Zelvo4Prot.log");
    EXPECT_EQ(r.filter, "ZVLog list (*.log)|*.log");
    return std::optional<std::string>(target);
  });
  form->tbtn_SaveLogList.Click();
  // The saved list has the log file's own format, stamps included, so the same reader serves for
  // both.
  EXPECT_EQ(LogFileLines(target), form->LogListBox.Lines());
}

TEST_F(LogForm, ShutdownEndsOnlyWhenConfirmed) {
  auto form = Start();
  form->tbtn_Shutdown.Click();
  EXPECT_FALSE(form->Terminated());  // nobody answers: cancelled
  std::string asked;
  // Once set, the form's own handler is asked in place of the window layer, whose answer above was
  // to cancel.
  form->OnConfirm = [&](const std::string& text) {
    asked = text;
    return true;
  };
  form->tbtn_Shutdown.Click();
  EXPECT_EQ(asked, "Shutdown ZVLogView?");
  EXPECT_TRUE(form->Terminated());
}

// The file keeps its line, so clearing the view loses nothing already logged.
TEST_F(LogForm, ClearListEmptiesTheListOnly) {
  auto form = Start();
  Send(*form, "a");
  form->tbtn_ClearList.Click();
  EXPECT_EQ(form->LogListBox.Count(), 0);
  EXPECT_EQ(LogFileLines(Log()).size(), 1u);
}

}  // namespace
