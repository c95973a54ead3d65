#include "platform/Notice.h"

#include <unistd.h>

#include <memory>
#include <mutex>

#include "platform/NeverDestroyed.h"

namespace platform {

namespace {

std::mutex g_lock;
// Never destroyed by the process's exit: library threads still post then.
constinit NeverDestroyed<std::shared_ptr<const NoticeSink>> g_sink;

void WriteToStandardError(const std::string& caption, const std::string& text) {
  std::string line = caption.empty() ? text : caption + ": " + text;
  line += '\n';
  // One write, so lines of several threads do not interleave; errors ignored.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

void ShowNotice(std::string_view caption, std::string_view text) {
  try {
    std::shared_ptr<const NoticeSink> sink;
    {
      std::lock_guard g(g_lock);
      sink = g_sink.value;
    }
    // The sink runs outside the lock, so it may itself raise a notice.
    const std::string c(caption), t(text);
    if (sink) {
      (*sink)(c, t);
    } else {
      WriteToStandardError(c, t);
    }
  } catch (...) {
    // A notice is a courtesy; failing to show it must not end the caller.
  }
}

NoticeSink SetNoticeSink(NoticeSink sink) {
  auto next = sink ? std::make_shared<const NoticeSink>(std::move(sink)) : nullptr;
  std::shared_ptr<const NoticeSink> old;
  {
    std::lock_guard g(g_lock);
    old = std::move(g_sink.value);
    g_sink.value = std::move(next);
  }
  return old ? *old : NoticeSink();
}

}  // namespace platform
