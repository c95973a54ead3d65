/*
 * Overrides the global protocol folders and administrator answer for one test and resets them with
 * nullopt, so sandboxes must not overlap: the first to end resets them for both.
 */
#include "support/WindowSandbox.h"

#include <filesystem>

#include "execution/IsUserAdmin.h"
#include "execution/Protu.h"
#include "platform/ui/Headless.h"

namespace testsupport {

WindowSandbox::WindowSandbox() {
  std::filesystem::create_directories(root_ / "common");
  std::filesystem::create_directories(root_ / "host");
  SetProtFoldersForTest((root_ / "common").string(), (root_ / "host").string());
  SetIsUserAdminForTest(true);
  platform::ui::DefaultHeadless().ResetForTest();
}

// The body runs before root_ deletes the folders the overrides point to.
WindowSandbox::~WindowSandbox() {
  SetProtFoldersForTest(std::nullopt, std::nullopt);
  SetIsUserAdminForTest(std::nullopt);
}

}  // namespace testsupport
