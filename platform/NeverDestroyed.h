// Storage for a library-wide object that the process's exit never destroys.
// A host that returns from main without unloading the shared library runs
// the library's unload only after the exit has destroyed the static objects,
// and the library's threads run on meanwhile: whatever the unload or those
// threads use must still be there.  What such an object holds, an unload
// releases itself; the exit leaves it until the process is gone, since the
// host's threads and those given up on still run then.
#pragma once

namespace platform {

// Constant-initialised when T's default constructor is constexpr (declare
// the variable constinit then).  Its destructor does nothing.
template <class T>
union NeverDestroyed {
  constexpr NeverDestroyed() : value() {}
  ~NeverDestroyed() {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  T value;
};

}  // namespace platform
