// Watches of a folder and of one file: a change on disk becomes an OnChange
// call in the thread that created the watch, while that thread pumps its
// messages.  A watch thread at the lowest priority waits for the system's
// change notification, lets a burst of changes settle for 10 ms and posts
// one message to the watch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ChangeNotify.h"
#include "platform/MessageQueue.h"
#include "platform/Thread.h"

enum TNotifyFilter : std::uint8_t { nfFilename, nfDirname, nfAttrib, nfSize, nfLastWrite, nfSecurity };
// A set of TNotifyFilter: bit n for the n-th member.
using TNotifyFilters = std::uint8_t;
constexpr TNotifyFilters NotifySet(TNotifyFilter f) { return static_cast<TNotifyFilters>(1u << f); }
// The system's filter flags of a set.
std::uint32_t NotifyFilterFlags(TNotifyFilters filters);

// The message a watch thread posts to its watch.
inline constexpr std::uint32_t kWatchChangeMessage = 0x0472;

// The thread that waits for changes of one folder.  Told to end, it is woken
// and joined within 1000 ms; one that still runs then is left to end alone
// with the state it shares.
class TWatchThread {
 public:
  TWatchThread(platform::MessageTarget OwnerHdl, std::string InitialDir, bool WatchSubDirs,
               std::uint32_t NotifyFilters);
  ~TWatchThread();
  TWatchThread(const TWatchThread&) = delete;
  TWatchThread& operator=(const TWatchThread&) = delete;

  // A new folder: the thread re-arms on it.
  void SetDirectory(const std::string& Directory);
  void Terminate();
  // True when the thread has left its loop.
  bool Finished() const;

 private:
  struct Shared;
  static void Execute(const std::shared_ptr<Shared>& s);

  std::shared_ptr<Shared> shared_;
  platform::Thread thread_;
};

class TDirectoryWatch {
 public:
  // Inactive, watching "/" for file and folder names and last writes.
  TDirectoryWatch();
  // Stops the thread; a change message still queued is dropped.
  virtual ~TDirectoryWatch();
  TDirectoryWatch(const TDirectoryWatch&) = delete;
  TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

  std::string Directory() const;
  // Empty switches the watch off; otherwise a trailing "/" is added.  A
  // folder that does not exist raises Exception "Invalid Directory: ".
  void SetDirectory(std::string Value);
  TNotifyFilters NotifyFilters() const;
  void SetNotifyFilters(TNotifyFilters Value);
  bool WatchSubDirs() const;
  void SetWatchSubDirs(bool Value);
  bool Active() const;
  // On for a folder that does not exist: stays off and raises Exception
  // "Invalid Directory: ".
  void SetActive(bool Value);
  void SetOnChange(std::function<void(TDirectoryWatch& Sender)> Event);

 protected:
  // Runs in the creating thread for each change message.
  virtual void Change();

 private:
  void StartThread();
  void StopThread();

  struct Window;
  std::shared_ptr<Window> window_;
  mutable std::recursive_mutex lock_;
  std::unique_ptr<TWatchThread> fWatchThread;
  bool fWatchSubDirs = false;
  std::string fDirectory = "/";
  bool fActive = false;
  TNotifyFilters fNotifyFilters = NotifySet(nfFilename) | NotifySet(nfDirname) | NotifySet(nfLastWrite);
  std::function<void(TDirectoryWatch&)> fOnChangeEvent;
};

// A watch of one file's last write: OnChange only when the file's write
// stamp differs from the one seen before.  The owner sets Directory to the
// file's folder and Active on.
class TFileWatch : public TDirectoryWatch {
 public:
  explicit TFileWatch(std::string FileName);
  const std::string& FileName() const { return m_strFileName; }

 protected:
  void Change() override;

 private:
  std::string m_strFileName;
  platform::FileWriteStamp m_nTimeStamp;
};
