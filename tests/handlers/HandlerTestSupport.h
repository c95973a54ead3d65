// Fixtures of the handler tests: a host that records what handlers do to the
// command thread, an interface object with scripted lines, and a command
// record with owned texts that frees them.
#pragma once
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commandsets/zv_St_ger.h"
#include "execution/ZVHandlers.h"
#include "execution/ZelvoDef.h"
#include "interfaces/if_Ger.h"
#include "interfaces/if_RS232t.h"

class RecordingHost : public TZVHandlerHost {
 public:
  explicit RecordingHost(Tst_ger* strg) : strg_(strg) {}
  Tst_ger* HandlerStrg() override { return strg_; }
  void SetCommandRetry(bool on) override { retry = on; }
  void SetProtMoveOnly(bool on) override { protMoveOnly = on; }
  void SetCommandThreadPriority(int32_t level) override { threadPriority = level; }

  std::optional<bool> retry;
  std::optional<bool> protMoveOnly;
  std::optional<int32_t> threadPriority;

 private:
  Tst_ger* strg_;
};

// An interface object whose lines come from a script; it records every call
// the handlers make.  A read with nothing scripted fails like a time-out, as
// does a position wait that was not armed (InitWaitPosCmd) before it: its
// status line would have gone to the answers.
class ScriptedInterface : public TIFACE_GER {
 public:
  ScriptedInterface() : TIFACE_GER(nullptr) { WaitForAdStr = std::make_shared<TStatusWaits>(); }

  void ReadString(std::string& s) override {
    calls.push_back("ReadString/" + std::to_string(ReadWaitTimeRS232.load()));
    s = Next();
  }
  void WriteString(const std::string& s, bool waitPos) override {
    calls.push_back("WriteString/" + s + (waitPos ? "/wait" : ""));
    if (failWrite) throw EWriteIFACE("write failed");
  }
  void WaitForPosCmd(std::string& s) override {
    calls.push_back("WaitForPosCmd/" + std::to_string(ReadWaitTimeRS232.load()));
    const bool wasArmed = armed;
    armed = false;
    if (!wasArmed) throw EReadIFACE(rs232text::kReadTimeout);
    s = Next();
  }
  void InitWaitPosCmd() override {
    calls.push_back("InitWaitPosCmd");
    armed = true;
  }
  void FlushBuffer(int i) override { calls.push_back("FlushBuffer/" + std::to_string(i)); }
  void SetThreadPriority(int tp) override { calls.push_back("SetThreadPriority/" + std::to_string(tp)); }

  std::deque<std::string> lines;
  bool failWrite = false;
  // What the next read or wait raises instead of taking a line.
  std::exception_ptr readFailure;
  bool armed = false;
  std::vector<std::string> calls;

 private:
  std::string Next() {
    if (readFailure) std::rethrow_exception(std::exchange(readFailure, nullptr));
    if (lines.empty()) throw EReadIFACE(rs232text::kReadTimeout);
    std::string s = lines.front();
    lines.pop_front();
    return s;
  }
};

// A command record as the controller object makes it: zeros, size 532, the
// number, all four axes selected.  Frees its owned texts.
struct OwnedRecord {
  TZV_CommandPar r;
  explicit OwnedRecord(int32_t number = 0) {
    r = TZV_CommandPar{};
    r.Size = kCommandParSize;
    r.Command = number;
    for (auto& f : r.UsedAxis) f = 1;
  }
  ~OwnedRecord() { ReleaseCommandParTexts(r); }
  OwnedRecord(const OwnedRecord&) = delete;
  OwnedRecord& operator=(const OwnedRecord&) = delete;
};

// Runs the handler of the record's number.
inline void RunHandler(TZVHandlerHost& host, TZV_CommandPar& rec) {
  const TZVCommandInfo* info = ZVCommandInfo(rec.Command);
  if (info) info->Handler(host, rec);
}
