#include "execution/ZVLog.h"

#include <sys/stat.h>

#include <cerrno>

#include "build32/ThList.h"
#include "platform/FileSystem.h"
#include "platform/LineBound.h"
#include "platform/TextCodec.h"

namespace {

// The file name with its extension replaced by ".old" (appended when the
// name has none); dots in folder names do not count.
std::string OldName(const std::string& fn) {
  size_t slash = fn.find_last_of('/');
  size_t dot = fn.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fn + ".old";
  return fn.substr(0, dot) + ".old";
}

// A new, empty log file holding only the byte-order mark, or -1.
int CreateLogFile(const std::string& name) {
  if (name.empty()) return -1;
  const int fd = platform::OpenForWritingNoFollow(name, true);
  if (fd < 0) {
    // Another user's file at the log's name: somebody may be waiting to read
    // the protocol, so the user is told rather than left to wonder.
    if (errno == EPERM) ShowFileIOError(EPERM);
    return -1;
  }
  if (!platform::WriteAll(fd, platform::kUtf16LeBom)) {
    platform::CloseQuietly(fd);
    return -1;
  }
  return fd;
}

// Moves the full file to ".old", replacing a regular file of that name but
// nothing else.
bool MoveToOld(const std::string& name) {
  const std::string old = OldName(name);
  struct stat st{};
  if (platform::Files().StatPath(old.c_str(), &st, false) == 0 && !S_ISREG(st.st_mode)) return false;
  return platform::Files().Rename(name.c_str(), old.c_str(), true) == 0;
}

std::string EncodeLine(const std::string& s) {
  std::string bytes = platform::Utf8ToUtf16LeBytes(s, false);
  bytes.append("\r\0\n\0", 4);
  return bytes;
}

}  // namespace

void TZVLog::BoundedList::Add(std::string s) {
  bytes += s.size();
  lines.push_back(std::move(s));
  const size_t excess = platform::LineBound{kMaxPendingLines, kMaxPendingBytes}.Excess(lines, bytes);
  for (size_t i = 0; i < excess; ++i) {
    bytes -= lines.front().size();
    lines.pop_front();
  }
  dropped += excess;
}

std::vector<std::string> TZVLog::BoundedList::Take(const char* what) {
  std::vector<std::string> out;
  out.reserve(lines.size() + (dropped ? 1 : 0));
  if (dropped) {
    out.push_back(platform::DroppedLinesNote(dropped, what));
    dropped = 0;
  }
  for (auto& l : lines) out.push_back(std::move(l));
  lines.clear();
  bytes = 0;
  return out;
}

TZVLog::TZVLog(int AnZVIndex) : FClock(datetime::RealTimeNow), FZVIndex(AnZVIndex) {}

TZVLog::~TZVLog() {
  std::lock_guard<std::mutex> g(CritSect);
  CloseLogFileLocked();
}

bool TZVLog::AppendProtLocked(std::string s) {
  const bool work = fWriteLogText && WriteLogLn(s);
  ProtList.Add(std::move(s));
  return work;
}

void TZVLog::AddProtStr(const std::string& s) {
  if (!enableLog.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> lock(CritSect);
  // Stamped under the lock, so the stamps in the list and the file never run
  // backwards between threads.
  std::string line = Stamps.Format(FClock()) + s;
  if (AppendProtLocked(std::move(line))) FileWorkLocked(lock);
}

void TZVLog::AddCmdStr(const std::string& s) {
  if (!enableLog.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(CritSect);
  CmdList.Add(s);
}

void TZVLog::AddErrorStr(const std::string& s) {
  if (!enableLog.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> lock(CritSect);
  ErrorStr = s;
  if (AppendProtLocked(s)) FileWorkLocked(lock);
}

void TZVLog::AddAsyncErrorStr(const std::string& s) {
  if (!enableLog.load(std::memory_order_relaxed)) return;
  {
    std::lock_guard<std::mutex> g(CritSect);
    AsyncErrorList.push_back(s);
  }
  SyncAsyncErrorWithProt();
}

void TZVLog::SyncAsyncErrorWithProt() {
  std::vector<std::string> in = GetAsyncErrorList();
  std::vector<std::string> translated;
  const std::vector<std::string>* out = &in;
  if (FTranslateAsyncErrorStringList) {
    // The translator may call back into the log, so it runs without the lock.
    try {
      FTranslateAsyncErrorStringList(in, translated);
    } catch (...) {
      // A failed translation must not reach the thread that received the
      // lines; what was translated is shown.
    }
    out = &translated;
  }
  std::unique_lock<std::mutex> lock(CritSect);
  bool work = false;
  for (const std::string& l : *out) work = AppendProtLocked(l) || work;
  if (work) FileWorkLocked(lock);
}

std::vector<std::string> TZVLog::GetProtList() {
  std::lock_guard<std::mutex> g(CritSect);
  return ProtList.Take("protocol");
}

std::vector<std::string> TZVLog::GetCmdList() {
  std::lock_guard<std::mutex> g(CritSect);
  return CmdList.Take("command-list");
}

std::vector<std::string> TZVLog::GetAsyncErrorList() {
  std::lock_guard<std::mutex> g(CritSect);
  std::vector<std::string> out;
  out.swap(AsyncErrorList);
  return out;
}

std::string TZVLog::GetErrorStr() {
  std::lock_guard<std::mutex> g(CritSect);
  std::string s;
  s.swap(ErrorStr);
  return s;
}

void TZVLog::SetWorkPath(const std::string& sPath) {
  std::lock_guard<std::mutex> g(CritSect);
  FParPath = (sPath.empty() || sPath.back() == '/') ? sPath : sPath + "/";
}

void TZVLog::SetWriteLogText(bool AWriteLogText) {
  std::string name;
  {
    std::lock_guard<std::mutex> g(CritSect);
    name = FParPath + "Zelvo4_" + std::to_string(FZVIndex) + ".log";
  }
  SetWriteLogTextFN(AWriteLogText, name);
}

void TZVLog::SetWriteLogTextFN(bool AWriteLogText, const std::string& ALogFN) {
  std::unique_lock<std::mutex> lock(CritSect);
  if (!AWriteLogText) {
    // A move or open in flight notices the new generation and drops its file.
    CloseLogFileLocked();
    return;
  }
  // One open or move at a time, so two of them never empty the same file.
  FileIdle.wait(lock, [this] { return !FileBusy; });
  if (fWriteLogText) return;  // a new name takes effect only after switching off
  FileBusy = true;
  const uint64_t generation = ++FileGeneration;
  lock.unlock();
  const int fd = CreateLogFile(ALogFN);
  lock.lock();
  if (fd >= 0 && generation == FileGeneration) {
    LogTextFN = ALogFN;
    LogTextFd = fd;
    LogTextSize = static_cast<off_t>(platform::kUtf16LeBom.size());
    LogTextLC = 0;
    fWriteLogText = true;
  } else {
    platform::CloseQuietly(fd);
  }
  FileWorkLocked(lock);
}

bool TZVLog::WriteLogText() const {
  std::lock_guard<std::mutex> g(CritSect);
  return fWriteLogText;
}

void TZVLog::CloseLogFileLocked() {
  if (LogTextFd >= 0) platform::CloseQuietly(LogTextFd);
  LogTextFd = -1;
  fWriteLogText = false;
  Rotating = false;
  HeldLines.clear();
  HeldBytes = 0;
  ++FileGeneration;
}

bool TZVLog::WriteLogLn(const std::string& s) {
  PutLineLocked(EncodeLine(s));
  if (!Rotating || FileBusy) return false;
  FileBusy = true;
  return true;
}

void TZVLog::PutLineLocked(std::string bytes) {
  if (Rotating) {
    // Waits for the new file; bounded like the lists, the oldest going first.
    HeldBytes += bytes.size();
    HeldLines.push_back(std::move(bytes));
    while (HeldLines.size() > 1 && (HeldLines.size() > kMaxPendingLines || HeldBytes > kMaxPendingBytes)) {
      HeldBytes -= HeldLines.front().size();
      HeldLines.pop_front();
    }
    return;
  }
  if (LogTextFd < 0) {
    CloseLogFileLocked();
    return;
  }
  // One write per line, so each line is in the file the moment it is logged.
  if (!platform::WriteAll(LogTextFd, bytes)) {
    // Cut a partly written line off again: the file keeps whole lines only.
    platform::Files().Truncate(LogTextFd, LogTextSize);
    CloseLogFileLocked();
    return;
  }
  LogTextSize += static_cast<off_t>(bytes.size());
  ++LogTextLC;
  const int maxLn = MaxLogLn.load(std::memory_order_relaxed);
  if (maxLn != 0 && LogTextLC > maxLn) {
    const int fd = LogTextFd;
    LogTextFd = -1;
    if (platform::Files().Close(fd) != 0) {
      CloseLogFileLocked();
      return;
    }
    Rotating = true;
  }
}

void TZVLog::FileWorkLocked(std::unique_lock<std::mutex>& lock) {
  while (Rotating && fWriteLogText) {
    const std::string name = LogTextFN;
    const uint64_t generation = FileGeneration;
    lock.unlock();
    const int fd = MoveToOld(name) ? CreateLogFile(name) : -1;
    lock.lock();
    if (generation != FileGeneration) {
      // Switched off meanwhile.
      platform::CloseQuietly(fd);
      break;
    }
    if (fd < 0) {
      CloseLogFileLocked();
      break;
    }
    Rotating = false;
    LogTextFd = fd;
    LogTextSize = static_cast<off_t>(platform::kUtf16LeBom.size());
    LogTextLC = 0;
    // The lines that came during the move, in order; a line that fills the
    // new file too starts the next move and holds the rest again.
    std::deque<std::string> held;
    held.swap(HeldLines);
    HeldBytes = 0;
    for (std::string& bytes : held) {
      if (!fWriteLogText) break;
      PutLineLocked(std::move(bytes));
    }
  }
  FileBusy = false;
  FileIdle.notify_all();
}
