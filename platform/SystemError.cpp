#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// strerror_r comes in two forms; each overload takes one of them.
[[maybe_unused]] std::string Picked(const char* text, const char*) { return text; }
[[maybe_unused]] std::string Picked(int result, const char* buffer) {
  return result == 0 ? std::string(buffer) : std::string();
}

}  // namespace

int LastSystemError() { return errno; }

std::string SystemErrorText(int code) {
  char buffer[256] = {};
  std::string text = Picked(::strerror_r(code, buffer, sizeof buffer), buffer);
  return text.empty() ? "Unknown error " + std::to_string(code) : text;
}

}  // namespace platform
