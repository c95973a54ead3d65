#include "execution/ZVLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/TextCodec.h"

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// The file name with its extension replaced by ".old" (appended when the
// name has none); dots in folder names do not count.
std::string OldName(const std::string& fn) {
  size_t slash = fn.find_last_of('/');
  size_t dot = fn.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fn + ".old";
  return fn.substr(0, dot) + ".old";
}

void AppendDigits(std::string& out, long v, int digits) {
  char buf[8];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<size_t>(digits));
}

}  // namespace

void TZVLog::BoundedList::Add(std::string s) {
  if (lines.size() >= kMaxPendingLines) {
    lines.pop_front();
    ++dropped;
  }
  lines.push_back(std::move(s));
}

std::vector<std::string> TZVLog::BoundedList::Take(const char* what) {
  std::vector<std::string> out;
  out.reserve(lines.size() + (dropped ? 1 : 0));
  if (dropped) {
    out.push_back("[" + std::to_string(dropped) + " older " + what + " lines dropped]");
    dropped = 0;
  }
  for (auto& l : lines) out.push_back(std::move(l));
  lines.clear();
  return out;
}

TZVLog::TZVLog(int AnZVIndex) : FZVIndex(AnZVIndex) {}

TZVLog::~TZVLog() {
  std::lock_guard<std::mutex> g(CritSect);
  CloseLogFileLocked();
}

std::string TZVLog::TimeStamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  std::string s;
  s.reserve(13);
  AppendDigits(s, local.tm_hour, 2);
  s += ':';
  AppendDigits(s, local.tm_min, 2);
  s += ':';
  AppendDigits(s, local.tm_sec, 2);
  s += '.';
  AppendDigits(s, ts.tv_nsec / 1000000, 3);
  s += ' ';
  return s;
}

void TZVLog::AppendProtLocked(std::string s) {
  if (fWriteLogText) WriteLogLn(s);
  ProtList.Add(std::move(s));
}

void TZVLog::AddProtStr(const std::string& s) {
  if (!enableLog.load(std::memory_order_relaxed)) return;
  std::string line = TimeStamp() + s;
  std::lock_guard<std::mutex> g(CritSect);
  AppendProtLocked(std::move(line));
}

void TZVLog::AddCmdStr(const std::string& s) {
  if (!enableLog.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(CritSect);
  CmdList.Add(s);
}

void TZVLog::AddErrorStr(const std::string& s) {
  if (!enableLog.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(CritSect);
  ErrorStr = s;
  AppendProtLocked(s);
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
    }
    out = &translated;
  }
  std::lock_guard<std::mutex> g(CritSect);
  for (const std::string& l : *out) AppendProtLocked(l);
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
  std::lock_guard<std::mutex> g(CritSect);
  if (!AWriteLogText) {
    CloseLogFileLocked();
    return;
  }
  if (fWriteLogText) return;  // a new name takes effect only after switching off
  LogTextFN = ALogFN;
  fWriteLogText = OpenLogFileLocked();
}

bool TZVLog::WriteLogText() const {
  std::lock_guard<std::mutex> g(CritSect);
  return fWriteLogText;
}

bool TZVLog::OpenLogFileLocked() {
  CloseLogFileLocked();
  LogTextLC = 0;
  if (LogTextFN.empty()) return false;
  int fd = ::open(LogTextFN.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (!WriteAll(fd, std::string(platform::kUtf16LeBom))) {
    ::close(fd);
    return false;
  }
  LogTextFd = fd;
  return true;
}

void TZVLog::CloseLogFileLocked() {
  if (LogTextFd >= 0) ::close(LogTextFd);
  LogTextFd = -1;
  fWriteLogText = false;
}

void TZVLog::WriteLogLn(const std::string& s) {
  std::string bytes = platform::Utf8ToUtf16LeBytes(s, false);
  bytes.append("\r\0\n\0", 4);
  // Each line is one write, so it is in the file the moment it is logged.
  if (LogTextFd < 0 || !WriteAll(LogTextFd, bytes)) {
    CloseLogFileLocked();
    return;
  }
  ++LogTextLC;
  const int maxLn = MaxLogLn.load(std::memory_order_relaxed);
  if (maxLn != 0 && LogTextLC > maxLn) {
    ::close(LogTextFd);
    LogTextFd = -1;
    // A failed move leaves the full file in place; the new file replaces it.
    std::rename(LogTextFN.c_str(), OldName(LogTextFN).c_str());
    fWriteLogText = OpenLogFileLocked();
  }
}
