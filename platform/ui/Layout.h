// Where a drawing back end puts a form's widgets for a given client size.
// The widgets' own bounds refer to the size the form was made with: lists
// keep their distances to all four edges (they grow with the window), the
// tool bar spans the top, and push buttons sit either in the tool bar row,
// after the tool buttons made before them, or, on a form without tool bar,
// in the panel that the lists leave free at the bottom.
#pragma once
#include <vector>

#include "platform/ui/Widgets.h"

namespace platform::ui {

// Widths of the tool bar's buttons.
inline constexpr int kToolButtonWidth = 23;
inline constexpr int kToolSeparatorWidth = 8;

struct PlacedPart {
  FormPart part;
  Bounds bounds;  // in the client area
};

// Every list, every push button and every tool button of the form's tool
// bar (separators included), in the order they were made.
std::vector<PlacedPart> LayOut(const Form& form, int clientWidth, int clientHeight);

}  // namespace platform::ui
