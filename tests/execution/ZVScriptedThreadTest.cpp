// The command thread over the interpreter command set and a scripted
// serial line, with the library's own command table: raw lines and their
// answers, a line too long for the interface, a waited move sequence, and
// controller texts in the protocol, the command list and the log file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommThreadFixture.h"
#include "execution/ZVConnect.h"
#include "platform/TextCodec.h"
#include "support/ScriptedInterface.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using testsupport::ScriptedInterface;
using namespace zvtest;

namespace {

// A connected four-axis interpreter controller on a scripted line.
struct OnScriptedLine {
  OnScriptedLine() {
    TZV_ControlInitPar par = InitPar();
    par.ShowCmdList = -1;
    thread = TZelvoCommThread::Create(
        par, log, nullptr,
        ZVConnectStep([this](const TZV_ControlInitPar&, TZelvoGer*) -> std::unique_ptr<TIFACE_GER> {
          auto s = std::make_unique<ScriptedInterface>();
          s->OnSend("?ver\r", {"Vers:ZV4\r"});
          s->OnSend("?det\r", {"0\r"});
          io = s.get();
          return s;
        }));
    EXPECT_EQ(par.ErrorCode, 0);
    log->GetProtList();
    log->GetCmdList();
    io->ClearSent();
  }
  ~OnScriptedLine() {
    thread->Terminate();
    thread->WaitFor();
  }
  TZV_CommandPar Run(TZV_CommandPar r) {
    thread->ExecCommand(r);
    return r;
  }
  static TZV_CommandPar Raw(int32_t number, const std::string& text, bool read, int32_t timeout) {
    TZV_CommandPar r = Cmd(number, timeout);
    r.StrValue.Set(text);
    r.BoolValue = read;
    return r;
  }

  std::shared_ptr<TZVLog> log = std::make_shared<TZVLog>(1);
  ScriptedInterface* io = nullptr;  // owned by the thread's device object
  std::shared_ptr<TZelvoCommThread> thread;
};

// A raw line's answer: a time-out is the empty text and no error; an abort
// or a line that went down is the failure it is.
TEST(ScriptedThread, RawLineAnswerEndsInAnErrorUnlessItTimedOut) {
  {
    OnScriptedLine c;
    const TZV_CommandPar r = c.Run(c.Raw(36, "?rtime\r", true, 100));
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_EQ(r.StrValue.Get(), "");
  }
  {
    OnScriptedLine c;
    c.io->SetAbortFlag(false);  // the user's abort, pending when the read begins
    EXPECT_EQ(c.Run(c.Raw(36, "?rtime\r", true, 100)).ErrorCode, kZvErrAborted);
  }
  {
    OnScriptedLine c;
    c.io->HangUp();
    EXPECT_EQ(c.Run(c.Raw(36, "?rtime\r", true, 100)).ErrorCode, kZvErrRead);
    EXPECT_EQ(c.log->GetErrorStr(), "Fehler: Error read RS232, line hung up !");
  }
}

// A negative time-out is no time-out: the read takes what the line holds and
// does not wait about 49 days for more.
TEST(ScriptedThread, NegativeTimeOutOfARawLineWaitsForNothing) {
  OnScriptedLine c;
  c.io->OnSend("?ver\r", {"Vers:ZV4\r"});
  TZV_CommandPar r = c.Run(c.Raw(36, "?ver\r", true, -1));
  EXPECT_EQ(r.ErrorCode, 0);
  EXPECT_EQ(r.StrValue.Get(), "Vers:ZV4\r");
  r = c.Run(c.Raw(36, "?rtime\r", true, -1000));
  EXPECT_EQ(r.ErrorCode, 0);
  EXPECT_EQ(r.StrValue.Get(), "");
  for (const auto& read : c.io->Reads()) EXPECT_EQ(read.timeoutMs, 0u);
}

// A line longer than the interface takes never goes out, so the controller
// is not asked for its error: the one it still holds belongs to an earlier
// command.  The refusal keeps its own code.
TEST(ScriptedThread, LineTooLongForTheInterfaceKeepsItsCodeAndAsksNothing) {
  OnScriptedLine c;
  c.io->OnSend("?err\r", {"4\r"});
  const std::string line = "!pot 1" + std::string(150, ' ') + "\r";
  const TZV_CommandPar r = c.Run(c.Raw(36, line, false, 0));
  EXPECT_EQ(r.ErrorCode, kZvErrWrite);
  EXPECT_EQ(c.log->GetErrorStr(), "Fehler: Error: write RS232 ! (line longer than 128 bytes)");
  EXPECT_TRUE(c.io->Sent().empty());
  EXPECT_EQ(c.io->ClearCount(), 0);
}

// The move sequence with Wait (ZVX_MoveSequence) ends with its status line.
TEST(ScriptedThread, WaitedMoveSequenceEndsWithItsStatusLine) {
  OnScriptedLine c;
  c.io->OnSendStatus("!mss 3\r", "@@@@.\r");
  c.io->OnSend("?pos\r", {"1 2 3 4\r"});
  TZV_CommandPar r = Cmd(186, 3);
  r.BoolValue = 1;
  EXPECT_EQ(c.Run(r).ErrorCode, 0);
  EXPECT_EQ(c.io->PendingReplies(), 0u);
}

// Controller texts are 8-bit code page text: in the protocol, the command
// list and the log file they read as the characters they are, as the wire
// lines of the same reply do.
TEST(ScriptedThread, ControllerTextsReachProtocolAndLogFileAsCharacters) {
  testsupport::TempDir dir;
  const std::string file = (dir / "controller.log").string();
  OnScriptedLine c;
  c.log->SetWriteLogTextFN(true, file);
  c.io->OnSend("?status\r", {"OK \xE4\xB0\x80\r"});
  TZV_CommandPar r = Cmd(404);
  r.CallingThreadID = 9;
  r = c.Run(r);
  EXPECT_EQ(r.ErrorCode, 0);
  EXPECT_EQ(r.StrValue.Get(), "OK \xE4\xB0\x80\r");  // the record keeps the controller's bytes
  const std::string shown = "GetStatus(=\"OK \xC3\xA4\xC2\xB0\xE2\x82\xAC\");";
  EXPECT_THAT(Lines(*c.log), ElementsAre("CallingThreadID=$0009", "GetStatus(=?);", "    --> " + shown));
  EXPECT_THAT(c.log->GetCmdList(), ElementsAre(shown));
  c.log->SetWriteLogTextFN(false, file);

  const std::string bytes = testsupport::TempDir::Read(file);
  ASSERT_GE(bytes.size(), 2u);
  const std::string text = platform::Utf16LeBytesToUtf8(bytes.substr(2));
  EXPECT_NE(text.find("    --> " + shown), std::string::npos) << text;
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;  // no U+FFFD
}

}  // namespace
