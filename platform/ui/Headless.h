// The headless back end of the window layer: windows are objects in memory
// with their captions, lines, positions, sizes and visibility, on a fixed
// 1920 x 1080 screen.  Nothing ever blocks: a save dialog answers as the test
// has set it (cancel by default) and messages are collected for reading.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"

namespace platform::ui {

class HeadlessBackend : public Backend {
 public:
  using SaveAnswer = std::function<std::optional<std::string>(const SaveDialogRequest&)>;
  using ConfirmAnswer = std::function<bool(const ConfirmRequest&)>;

  ScreenSize Screen() const override { return {1920, 1080}; }

  void FormCreated(Form& form) override;
  void FormDestroyed(Form& form) override;
  void FormChanged(Form& form, Change what) override;
  WindowHandle CreateHandle(Form& form) override;

  void BringToFront(Form& form) override;
  void PlaceTopMost(Form& form) override;
  void PlaceBottom(Form& form) override;
  void PlaceTopOfNormal(Form& form) override;
  bool IsActive(const Form& form) const override;

  std::optional<std::string> RunSaveDialog(const SaveDialogRequest& request) override;
  void ShowMessage(const std::string& text) override;
  bool AskConfirmation(const ConfirmRequest& request) override;

  void TimerChanged(Timer& timer) override;
  void TimerDestroyed(Timer& timer) override;
  int ProcessEvents(int maxEvents) override;

  // For tests.
  void SetSaveAnswer(SaveAnswer answer);
  std::vector<SaveDialogRequest> SaveRequests() const;
  void SetConfirmAnswer(ConfirmAnswer answer);
  std::vector<ConfirmRequest> ConfirmRequests() const;
  std::vector<std::string> TakeMessages();
  // Forms from the front of the window order to the back.
  std::vector<const Form*> WindowOrder() const;
  // Forgets answers, requests and messages.
  void ResetForTest();

  // Moves its windows (with their place in the order) and timers to another
  // headless back end: what stays of a drawing back end's windows when it
  // closes before they are freed.
  void HandOverTo(HeadlessBackend& other);

 private:
  struct TimerEntry {
    Timer* timer;
    uint32_t lastFired;
  };
  // The band is kept here too: forms of other threads are read under the
  // lock, never through their own fields.
  struct OrderEntry {
    Form* form;
    Band band;
  };
  void Unlink(const Form& form);
  void InsertFrontOfBand(Form& form, Band band);

  mutable std::mutex mutex_;
  std::vector<OrderEntry> order_;  // front first; top-most band before normal
  const Form* active_ = nullptr;
  WindowHandle nextHandle_ = 0x10000;
  std::vector<TimerEntry> timers_;
  SaveAnswer saveAnswer_;
  std::vector<SaveDialogRequest> saveRequests_;
  ConfirmAnswer confirmAnswer_;
  std::vector<ConfirmRequest> confirmRequests_;
  std::vector<std::string> messages_;
};

// The headless back end that serves when no other was installed.
HeadlessBackend& DefaultHeadless();
// For a shared library's unload only, when no window is left: frees it.
void ReleaseDefaultHeadless();

}  // namespace platform::ui
