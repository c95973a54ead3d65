// The one bound of the lists of log lines the library keeps (a controller's
// pending log lists, its protocol and command-list windows): so many lines
// and so many bytes at most, since a line from a controller may be a
// megabyte.  The oldest lines go first, the newest always stays, and one
// line says how many went.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct LineBound {
  size_t maxLines;
  size_t maxBytes;

  // How many of the oldest lines (lines[0] first; bytes: their sizes added
  // up) go so that the rest fit; never the newest.
  template <class Lines>
  size_t Excess(const Lines& lines, size_t bytes) const {
    size_t n = 0;
    while (lines.size() - n > 1 && (lines.size() - n > maxLines || bytes > maxBytes)) {
      bytes -= lines[n].size();
      ++n;
    }
    return n;
  }
};

// The line that stands for n lines dropped from a list.
inline std::string DroppedLinesNote(size_t n, std::string_view what) {
  return "[" + std::to_string(n) + " older " + std::string(what) + " lines dropped]";
}

}  // namespace platform
