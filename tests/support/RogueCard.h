// A simulated card's peer that the host must not trust, in a child process:
// it listens at a socket path, hands its memory to the first host that
// connects (sealed against shrinking or not), optionally as another user,
// and on request tries to shrink that memory under the host.
#pragma once
#include <sys/types.h>

#include <string>

#include "support/OtherUser.h"

namespace testsupport {

class RogueCard {
 public:
  struct Options {
    bool sealed = true;      // the memory is sealed against shrinking
    bool otherUser = false;  // the child switches to kOtherUser (needs root)
  };
  // Starts the child; Ready() tells whether it listens at socketPath.
  RogueCard(const std::string& socketPath, Options options);
  ~RogueCard();
  RogueCard(const RogueCard&) = delete;
  RogueCard& operator=(const RogueCard&) = delete;

  bool Ready() const { return ready_; }
  // The child shrinks the memory it handed over to nothing: true when that
  // worked, false when the system refused it (or no host took the memory).
  bool TryShrink();

 private:
  pid_t pid_ = -1;
  int command_ = -1;  // to the child
  int answer_ = -1;   // from the child
  bool ready_ = false;
};

}  // namespace testsupport
