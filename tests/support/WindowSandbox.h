// Window settings kept inside a private folder for one test: the protocol
// window's common and host folders point into it, the user counts as an
// administrator, and the headless window back end starts empty.
#pragma once
#include "support/TempDir.h"

namespace testsupport {

class WindowSandbox {
 public:
  WindowSandbox();
  ~WindowSandbox();
  WindowSandbox(const WindowSandbox&) = delete;
  WindowSandbox& operator=(const WindowSandbox&) = delete;

  // Holds "common/" (the common data folder) and "host/" (the host
  // program's folder).
  const TempDir& Root() const { return root_; }

 private:
  TempDir root_;
};

}  // namespace testsupport
