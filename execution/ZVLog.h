// The per-controller log: pending protocol, command-list and asynchronous
// error lines for the windows, and the optional UTF-16 log file.
// Every operation is thread-safe and none of them ever raises.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Turns the pending asynchronous controller lines into readable error lines
// (appended to StringListOut); the result is not looked at.
using TTranslateAsyncErrorStringList =
    std::function<int(const std::vector<std::string>& StringListIn, std::vector<std::string>& StringListOut)>;

class TZVLog {
 public:
  // Lines a list keeps while nobody takes them; older lines go first and one
  // line tells how many were dropped.
  static constexpr size_t kMaxPendingLines = 20000;

  explicit TZVLog(int AnZVIndex);
  ~TZVLog();
  TZVLog(const TZVLog&) = delete;
  TZVLog& operator=(const TZVLog&) = delete;

  // Time-stamped protocol line ("hh:mm:ss.zzz " in front); goes to the file too.
  void AddProtStr(const std::string& s);
  // Command-list line, no time stamp, never to the file.
  void AddCmdStr(const std::string& s);
  // Error line: into the protocol without time stamp, kept as the newest error.
  void AddErrorStr(const std::string& s);
  // Asynchronous controller line: translated and moved into the protocol at once.
  void AddAsyncErrorStr(const std::string& s);
  void SyncAsyncErrorWithProt();

  // The pending lines as a new list the caller owns; the log's list is emptied.
  std::vector<std::string> GetProtList();
  std::vector<std::string> GetCmdList();
  std::vector<std::string> GetAsyncErrorList();
  // The newest error line, which is then cleared.
  std::string GetErrorStr();

  // Work folder of the default log file; "/" is appended when missing, an
  // empty path stays empty (the current folder).
  void SetWorkPath(const std::string& sPath);
  // File logging with the default name (work folder + "Zelvo4_<n>.log").
  void SetWriteLogText(bool AWriteLogText);
  // On opens (and empties) ALogFN unless a file is already open; off closes.
  void SetWriteLogTextFN(bool AWriteLogText, const std::string& ALogFN);
  // Maximum lines of one file before it moves to ".old"; 0 means no limit.
  void SetMaxLogLn(int n) { MaxLogLn.store(n, std::memory_order_relaxed); }

  bool WriteLogText() const;
  const TTranslateAsyncErrorStringList& TranslateAsyncErrorStringList() const { return FTranslateAsyncErrorStringList; }
  // Set by the owner before other threads use the log.
  void SetTranslateAsyncErrorStringList(TTranslateAsyncErrorStringList f) {
    FTranslateAsyncErrorStringList = std::move(f);
  }

  // Master switch: while false nothing is added to any list or to the file.
  std::atomic<bool> enableLog{true};

  // "hh:mm:ss.zzz " of the current local time.
  static std::string TimeStamp();

 private:
  struct BoundedList {
    std::deque<std::string> lines;
    size_t dropped = 0;
    void Add(std::string s);
    std::vector<std::string> Take(const char* what);
  };

  void AppendProtLocked(std::string s);  // list and file
  void WriteLogLn(const std::string& s);  // lock held
  bool OpenLogFileLocked();
  void CloseLogFileLocked();

  TTranslateAsyncErrorStringList FTranslateAsyncErrorStringList;
  mutable std::mutex CritSect;
  BoundedList ProtList;
  BoundedList CmdList;
  std::vector<std::string> AsyncErrorList;
  std::string ErrorStr;
  const int FZVIndex;
  bool fWriteLogText = false;
  std::string FParPath;
  int LogTextFd = -1;
  std::string LogTextFN;
  std::atomic<int> MaxLogLn{0};
  int LogTextLC = 0;
};
