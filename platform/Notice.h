// Non-blocking notices in place of the Windows library's message boxes: a
// library thread must never stop to wait for a user, nor for whoever reads
// its standard error.  A notice is queued and the call returns at once; the
// notice thread hands it on to the sink (the window layer's non-modal
// notice, a test's recorder, or standard error), holding no lock of the
// thread that raised it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Receives a notice's caption and text on the notice thread.  It must not
// block: the window layer's sink queues for its own thread.
using NoticeSink = std::function<void(const std::string& caption, const std::string& text)>;

// Queues the notice for the sink and returns at once: never blocks, never
// throws and never calls the sink itself, so any thread may raise one under
// any lock.  A flood of one notice is held to a rate a reader can follow
// (NoticeRate).  When kMaxQueuedNotices wait already the notice is lost, and
// the next one that goes out says how many were.
void ShowNotice(std::string_view caption, std::string_view text);

// Notices (and their bytes) that wait for the notice thread at most.
inline constexpr size_t kMaxQueuedNotices = 100;
inline constexpr size_t kMaxQueuedNoticeBytes = size_t{1} << 20;

// Installs a sink (an empty one restores the default) and returns the one
// it replaces.  What was raised before goes to the sink that was installed
// then; once this returns, the replaced sink is not called any more.  The
// default writes one line to standard error when it can be written at once
// and loses it otherwise (a pipe nobody reads); the next line it writes says
// how many went.  Standard error's own descriptor is never changed.
NoticeSink SetNoticeSink(NoticeSink sink);

// Waits at most timeoutMs until no notice waits to be handed on (also none
// that a sink raised meanwhile); true when none does.  Counts held back by
// NoticeRate are not waited for.  From the notice thread: false at once.
bool FlushNotices(uint32_t timeoutMs);

// At the library's unload: hands on what is queued, ends the notice thread
// and frees what the notices hold.  Notices raised afterwards are lost.
void StopNotices();

// How a flood of one notice is held to a rate a reader can follow: of one
// caption and text at most kPerWindow pass in a window of kWindowMs; the
// rest are held and counted.  The next one to pass says how many were held,
// "text (N more)"; when none comes, one of them is told once the window has
// ended, with the count of the others.  Keeps
// kMaxKinds kinds; a kind beyond them passes unheld.
class NoticeRate {
 public:
  static constexpr int kPerWindow = 3;
  static constexpr int64_t kWindowMs = 1000;
  static constexpr size_t kMaxKinds = 32;

  struct Out {
    std::string caption;
    std::string text;
  };

  // The notice to pass at nowMs (its text with the count of those held
  // since the last that passed), or nullopt when it is held.
  std::optional<Out> Pass(std::string_view caption, std::string_view text, int64_t nowMs);
  // The counts of held notices whose window has ended by nowMs, each once.
  std::vector<Out> Due(int64_t nowMs);
  // When Due next has something to say; nullopt when nothing is held.
  std::optional<int64_t> NextDue() const;
  void Clear() { std::vector<Kind>().swap(kinds_); }

 private:
  struct Kind {
    std::string caption;
    std::string text;
    int64_t windowStart = 0;
    int passed = 0;
    size_t held = 0;
  };
  std::vector<Kind> kinds_;
};

}  // namespace platform
