#include "platform/ui/LogList.h"

#include <algorithm>
#include <new>
#include <utility>

namespace platform::ui {

void LogList::AddLine(std::string line, bool follow) {
  if (rules_.bound == Bound::BeforeAdd && Count() > rules_.maxLines) Clear();
  if (rules_.noRoom == NoRoom::Throw) {
    Add(std::move(line));
  } else {
    try {
      Add(std::move(line));
    } catch (const std::bad_alloc&) {
      // No room for more lines: the list starts afresh, the caller goes on.
      Clear();
    }
  }
  if (follow) SetTopIndex(TopIndex() + 1);
  if (rules_.bound == Bound::AfterAdd && Count() > rules_.maxLines) Clear();
}

void PlaceFromSettings(Form& form, const ProfileFile& file, std::string_view section, int defaultWidth,
                       int defaultHeight) {
  // One key at a time, each placed as it is read, so a read that fails
  // leaves what was read before in place.
  const auto screen = Screen();
  Bounds b = form.GetBounds();
  b.left = std::min(file.ReadInteger(section, "WindowX", 0), screen.width - 20);
  form.SetBounds(b);
  b.top = std::min(file.ReadInteger(section, "WindowY", 0), screen.height - 20);
  form.SetBounds(b);
  const int width = file.ReadInteger(section, "WindowWidth", defaultWidth);
  b.width = width <= 250 ? 250 : width;
  form.SetBounds(b);
  const int height = file.ReadInteger(section, "WindowHeight", defaultHeight);
  b.height = height <= 150 ? 150 : height;
  form.SetBounds(b);
}

void PlaceStayOnTop(Form& form, bool stayOnTop) {
  if (stayOnTop) {
    form.PlaceTopMost();
  } else {
    form.PlaceBottom();
    form.PlaceTopOfNormal();
  }
}

}  // namespace platform::ui
