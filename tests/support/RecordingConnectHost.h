// The connect handshake's host for tests: it records the protocol lines the
// handshake writes (call lines, result lines, and all of them in order) and
// keeps the log the handshake writes its error lines to.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "execution/ZVConnect.h"
#include "execution/ZVLog.h"
#include "execution/ZVProtocol.h"

namespace testsupport {

class RecordingConnectHost : public TZVConnectHost {
 public:
  void ConnectProtLine(std::string_view name, const std::vector<std::string>& args, bool returnValues) override {
    std::string line = ZVJoinProtLine(name, args);
    (returnValues ? results : calls).push_back(line);
    lines.push_back(std::move(line));
  }
  TZVLog& ConnectLog() override { return log; }
  bool ConnectTerminated() const override { return false; }
  TProtEvent ConnectIfaceProt() override { return {}; }
  TExtCallBackFct ConnectExtCallBackFct() override { return nullptr; }
  void* ConnectExtCallBackObjectPointer() override { return nullptr; }
  TZelvoGer* ConnectControl() override { return nullptr; }

  // The log's error lines (they carry no time stamp).
  std::vector<std::string> ErrorLines() {
    std::vector<std::string> out;
    for (auto& l : log.GetProtList())
      if (!Stamped(l)) out.push_back(l);
    return out;
  }
  // The time-stamped protocol lines, without their stamps.
  std::vector<std::string> ProtLines() {
    std::vector<std::string> out;
    for (auto& l : log.GetProtList())
      if (Stamped(l)) out.push_back(l.substr(13));
    return out;
  }
  // Every log line, one per text line (for failure messages).
  std::string Lines() {
    std::string out;
    for (auto& l : log.GetProtList()) out += l + "\n";
    return out;
  }

  TZVLog log{0};
  std::vector<std::string> calls, results, lines;

 private:
  static bool Stamped(const std::string& l) { return l.size() >= 13 && l[2] == ':'; }
};

}  // namespace testsupport
