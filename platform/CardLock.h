// The system-wide lock of one PCI card: one holder at a time, a second
// holder in the same process included.  The system frees it when its
// process dies, so a crashed host never leaves a card locked.
#pragma once
#include <string>

namespace platform {

class CardLock {
 public:
  CardLock() = default;
  ~CardLock() { Release(); }
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;

  // Takes the lock of that name without waiting (names are case-sensitive,
  // at most 100 bytes of letters, digits, "." and "_").  False when someone
  // holds it or it cannot be made; errno then says why (EWOULDBLOCK: held),
  // and so does Why() in words when it could not be made.  Taking it again
  // while held by this object answers true.
  bool TryAcquire(const std::string& name);
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Why the last TryAcquire could not make the lock, for a message ("runtime
  // folder /x is owned by another user"); empty when it was taken or is
  // held by someone else.
  const std::string& Why() const { return why_; }

 private:
  // An flock on "<name>.lock" in the user's private runtime folder: nobody
  // else can reach the file, so no other user can hold a card's lock.  The
  // file stays; removing it while another may open it would split the lock.
  int fd_ = -1;
  std::string name_;
  std::string why_;
};

}  // namespace platform
