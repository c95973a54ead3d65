// Change notification of a folder: the system's folder watch (inotify) behind
// Windows' FindFirstChangeNotification, with a wait that a wake
// descriptor can end, so a watch thread is always woken and joined.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/Event.h"
#include "platform/SerialPort.h"

namespace platform {

// The filter flags of a notification, as Windows numbers them.
inline constexpr uint32_t kNotifyFileName = 0x001;   // files created, deleted, renamed
inline constexpr uint32_t kNotifyDirName = 0x002;    // folders created, deleted, renamed
inline constexpr uint32_t kNotifyAttributes = 0x004;
inline constexpr uint32_t kNotifySize = 0x008;       // every write
// A file's content changed: a writer closed it, or another file was renamed
// to its name (how a file is replaced whole), or its times were set.
inline constexpr uint32_t kNotifyLastWrite = 0x010;
inline constexpr uint32_t kNotifySecurity = 0x100;   // permissions, owner

class ChangeNotification {
 public:
  enum class WaitResult { Changed, Woken, TimedOut, Failed };

  ChangeNotification() = default;
  ~ChangeNotification();
  ChangeNotification(const ChangeNotification&) = delete;
  ChangeNotification& operator=(const ChangeNotification&) = delete;

  // Watches folder (with every folder below it when subTree) for the changes
  // the filter names.  False with errno when it cannot: ENOTDIR for
  // something that is no folder, ENOENT for nothing there.
  bool Open(const std::string& folder, bool subTree, uint32_t filter);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Waits at most timeoutMs (kInfinite: no end) for a change the filter
  // names, and takes every change reported so far (the notification is then
  // armed again).  Woken when wake (if given) is signalled; wake is left
  // signalled for the caller to drain.  Failed when the folder itself was
  // removed or moved, or the system fails; the notification is then of no
  // further use.
  WaitResult Wait(WakeDescriptor* wake, uint32_t timeoutMs);

 private:
  void AddFolder(const std::string& path, int depth);
  void AddFolders(const std::string& folder, int depth);
  // Takes the reported events; true when one of them counts.
  bool TakeEvents(bool& failed);

  int fd_ = -1;
  int rootWatch_ = -1;
  bool subTree_ = false;
  uint32_t filter_ = 0;
  uint32_t rawMask_ = 0;
  // The watched folders below the root, by watch number.
  std::map<int, std::string> folders_;
};

// Waits at most timeoutMs (kInfinite: no end) for wake to be signalled; it
// stays signalled.
bool WaitForWake(WakeDescriptor& wake, uint32_t timeoutMs);

// When a file was last written, to tell whether it changed: its
// modification time with the system's full resolution and its file number
// (a replacement by rename is a new file).  exists is false when there is no
// regular file of that name.
struct FileWriteStamp {
  bool exists = false;
  int64_t modifiedNs = 0;
  uint64_t fileNumber = 0;
  bool operator==(const FileWriteStamp&) const = default;
};
FileWriteStamp FileWriteStampOf(const std::string& path);

}  // namespace platform
