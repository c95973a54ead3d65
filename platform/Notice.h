// Non-blocking notices in place of the original's message boxes: a library
// thread must never stop to wait for a user, so the text is handed to a sink
// (the window layer's non-modal notice, a test's recorder) and the call
// returns at once.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Receives a notice's caption and text.  It runs on the thread that raised
// the notice and must not block; the window layer's sink posts to its own
// thread.
using NoticeSink = std::function<void(const std::string& caption, const std::string& text)>;

// Hands the notice to the sink, or with no sink set writes one line to
// standard error.  Never blocks, never throws.
void ShowNotice(std::string_view caption, std::string_view text);

// Installs a sink (an empty one restores the default) and returns the one it
// replaces.
NoticeSink SetNoticeSink(NoticeSink sink);

}  // namespace platform
