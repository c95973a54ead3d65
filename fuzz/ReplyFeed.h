// The controller side of the command-set reply fuzzers: an interface whose
// reads hand out the input's lines in turn and time out once they are used up.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/if_Ger.h"

namespace fuzzfeed {

class ReplyFeed : public TIFACE_GER {
 public:
  // The lines of text (split at "\n"; an empty text is one empty line).
  explicit ReplyFeed(std::string_view text) : TIFACE_GER(nullptr) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      lines.emplace_back(text.substr(start, nl - start));
      start = nl + 1;
    }
  }
  std::vector<std::string> lines;
  size_t next = 0;

  void ReadString(std::string& s) override {
    if (next >= lines.size()) throw EReadIFACE("Read timeout");
    s = lines[next++];
  }
  void WaitForPosCmd(std::string& s) override { ReadString(s); }

  // Runs each call over the replies from the first one on, after reset().
  // The library's own exceptions are the expected end of bad replies;
  // anything else escapes and is a finding.
  void RunEach(const std::vector<std::function<void()>>& calls, const std::function<void()>& reset) {
    for (const auto& call : calls) {
      next = 0;
      reset();
      try {
        call();
      } catch (const Exception&) {
      }
    }
  }
};

}  // namespace fuzzfeed
