/*
 * Saves a variable's value before its first change and writes it back, or unsets it, on
 * destruction.
 */
#include "support/ScopedEnv.h"

#include <stdlib.h>

namespace testsupport {

void ScopedEnv::Set(const char* name, const char* value) {
  // With A=1, Set to 2 and then 3 still restores 1; nullopt records that the variable did not
  // exist.
  if (!saved_.count(name)) {
    const char* old = ::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace testsupport
