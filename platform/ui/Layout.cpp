/*
 * Turns a form's parts and a client size into rectangles, without moving a widget or keeping
 * state. A first pass finds where the lists end, a second places the parts. Tool buttons and push
 * buttons share one running x position, so the order of Parts() is their order in the row.
 */
#include "platform/ui/Layout.h"

#include <algorithm>

namespace platform::ui {

std::vector<PlacedPart> LayOut(const Form& form, int clientWidth, int clientHeight) {
  const Bounds& design = form.DesignBounds();
  const ToolBar* toolBar = form.GetToolBar();
  const int barHeight = toolBar ? toolBar->Height() : 0;
  // A tool button is as high as the bar leaves room for, centred in it.
  const int toolHeight = std::clamp(barHeight - 2, 0, 22);
  const int toolTop = (barHeight - toolHeight) / 2;

  // The panel of a form without tool bar begins where its lists end.
  int panelTop = 0;
  for (const FormPart& p : form.Parts()) {
    if (p.list) panelTop = std::max(panelTop, p.list->GetBounds().top + p.list->GetBounds().height);
  }
  // What the window gained in height since the design: 300 grown to 340 moves the panel down by
  // 40.
  const int panelShift = clientHeight - design.height;

  std::vector<PlacedPart> placed;
  int rowX = 0;
  for (const FormPart& p : form.Parts()) {
    if (p.list) {
      const Bounds& b = p.list->GetBounds();
      // A list at left 10, 380 wide in a design of 400, keeps 10 free on the right; a client width
      // of 500 makes it 480 wide.
      const int right = design.width - (b.left + b.width);
      const int bottom = design.height - (b.top + b.height);
      placed.push_back(
          {p, {b.left, b.top, std::max(0, clientWidth - b.left - right), std::max(0, clientHeight - b.top - bottom)}});
    } else if (p.toolButton) {
      if (!toolBar || !toolBar->Holds(p.toolButton)) continue;
      const int width =
          p.toolButton->GetStyle() == ToolButton::Style::Separator ? kToolSeparatorWidth : kToolButtonWidth;
      placed.push_back({p, {rowX, toolTop, width, toolHeight}});
      rowX += width;
    } else if (p.button) {
      const Bounds& b = p.button->GetBounds();
      if (toolBar) {
        placed.push_back({p, {rowX, b.top, b.width, b.height}});
        rowX += b.width;
      } else {
        placed.push_back({p, {b.left, panelTop + panelShift + b.top, b.width, b.height}});
      }
    }
  }
  return placed;
}

}  // namespace platform::ui
