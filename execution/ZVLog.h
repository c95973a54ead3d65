// The per-controller log: pending protocol, command-list and asynchronous
// error lines for the windows, and the optional UTF-16 log file.
// Every operation is thread-safe and none of them ever raises.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/DateTime.h"

// Turns the pending asynchronous controller lines into readable error lines
// (appended to StringListOut); the result is not looked at.
using TTranslateAsyncErrorStringList =
    std::function<int(const std::vector<std::string>& StringListIn, std::vector<std::string>& StringListOut)>;

class TZVLog {
 public:
  // Lines a list keeps while nobody takes them; older lines go first and one
  // line tells how many were dropped (platform/LineBound.h).  The windows'
  // lists keep as many bytes.
  static constexpr size_t kMaxPendingLines = 20000;
  // And their bytes: a line from the controller may be a megabyte.  The
  // newest line is always kept.
  static constexpr size_t kMaxPendingBytes = size_t{8} << 20;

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
  // Only a regular file is opened: a symbolic link, a FIFO or anything else
  // at the name leaves file logging off and is not touched.  A line that
  // cannot be written whole is cut off the file again and switches file
  // logging off; the lines before it stay in the file.
  void SetWriteLogTextFN(bool AWriteLogText, const std::string& ALogFN);
  // Maximum lines of one file before it moves to ".old"; 0 means no limit.
  // When the move fails (or something other than a regular file stands at
  // the ".old" name), file logging switches off and the full file stays.
  void SetMaxLogLn(int n) { MaxLogLn.store(n, std::memory_order_relaxed); }

  bool WriteLogText() const;
  const TTranslateAsyncErrorStringList& TranslateAsyncErrorStringList() const { return FTranslateAsyncErrorStringList; }
  // Set by the owner before other threads use the log.
  void SetTranslateAsyncErrorStringList(TTranslateAsyncErrorStringList f) {
    FTranslateAsyncErrorStringList = std::move(f);
  }

  // Master switch: while false nothing is added to any list or to the file.
  std::atomic<bool> enableLog{true};

  // The clock of the time stamps (the real-time clock by default); it is
  // read with the log's lock held.  Set before other threads use the log.
  using TClock = std::function<timespec()>;
  void SetClockForTest(TClock clock) { FClock = std::move(clock); }

 private:
  struct BoundedList {
    std::deque<std::string> lines;
    size_t bytes = 0;
    size_t dropped = 0;
    void Add(std::string s);
    std::vector<std::string> Take(const char* what);
  };

  // The file steps below run with CritSect held, except that a file is never
  // opened or moved while holding it: the one thread that has set
  // FileBusy does that with the lock released, so no caller of the log waits
  // on an open.  Lines that arrive meanwhile wait in HeldLines.
  bool AppendProtLocked(std::string s);   // list and file; true: run FileWorkLocked
  bool WriteLogLn(const std::string& s);  // true: run FileWorkLocked
  void PutLineLocked(std::string bytes);
  void FileWorkLocked(std::unique_lock<std::mutex>& lock);
  void CloseLogFileLocked();

  TTranslateAsyncErrorStringList FTranslateAsyncErrorStringList;
  TClock FClock;
  mutable std::mutex CritSect;
  std::condition_variable FileIdle;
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
  datetime::TimeStampFormatter Stamps;
  off_t LogTextSize = 0;            // bytes of whole lines in the file
  bool Rotating = false;            // the full file is being moved to ".old"
  bool FileBusy = false;            // a thread opens or moves the file
  uint64_t FileGeneration = 0;      // grows with every switch on or off
  std::deque<std::string> HeldLines;  // encoded lines waiting for the new file
  size_t HeldBytes = 0;
};
