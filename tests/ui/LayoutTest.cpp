/*
 * Checks where LayOut puts a form's parts for a given width and height, at the design size and at
 * larger ones. Places reduces the result to kind and bounds in the order LayOut gives, so one
 * vector comparison covers order, kind and position together. In the expected numbers tool bar
 * parts run from left to right, the command list's buttons keep their distance from the bottom
 * edge, and the list takes the space left over. The part list that a form keeps of its widgets is
 * checked on its own at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "execution/CmdListFrm.h"
#include "execution/Protu.h"
#include "platform/ui/Layout.h"
#include "support/WindowSandbox.h"

namespace {

using namespace platform::ui;

struct Placed {
  char kind;  // 'L' list, 'B' push button, 'T' tool button
  Bounds bounds;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Placed.
// A failure then prints L{0,24,316,394} and not raw bytes.
void PrintTo(const Placed& p, std::ostream* os) {
  *os << p.kind << "{" << p.bounds.left << "," << p.bounds.top << "," << p.bounds.width << "," << p.bounds.height
      << "}";
}

std::vector<Placed> Places(const Form& form, int width, int height) {
  std::vector<Placed> out;
  for (const PlacedPart& p : LayOut(form, width, height)) {
    // A part that has neither a list nor a button pointer is taken to be a tool button; separators
    // fall under 'T' as well.
    out.push_back({p.part.list ? 'L' : p.part.button ? 'B' : 'T', p.bounds});
  }
  return out;
}

class Layout : public testing::Test {
 protected:
  testsupport::WindowSandbox sandbox;
};

TEST_F(Layout, ProtocolWindowListGrowsUnderItsToolBar) {
  TProt prot;
  // Each part starts where the one before it ends: 0, 23, 46, then 54 after the separator's 8,
  // then 77.
  const std::vector<Placed> tools{{'T', {0, 1, 23, 22}},
                                  {'T', {23, 1, 23, 22}},
                                  {'T', {46, 1, 8, 22}},  // the separator
                                  {'T', {54, 1, 23, 22}},
                                  {'T', {77, 1, 23, 22}}};
  auto design = tools;
  design.insert(design.end(), {'L', {0, 24, 316, 394}});
  EXPECT_EQ(Places(prot, 316, 418), design);
  auto wider = tools;
  // The tool bar keeps its 24 rows and the list gets the rest: 418 - 24 = 394 at the design size,
  // 600 - 24 = 576 here.
  wider.insert(wider.end(), {'L', {0, 24, 500, 576}});
  EXPECT_EQ(Places(prot, 500, 600), wider);
}

TEST_F(Layout, CommandListButtonsStayInThePanelAtTheBottom) {
  TCmdListForm cmd;
  EXPECT_EQ(Places(cmd, 207, 413),
            (std::vector<Placed>{{'B', {18, 362, 179, 21}}, {'B', {18, 386, 179, 21}}, {'L', {0, 0, 207, 358}}}));
  // The panel stays 55 high (413 - 358 and 500 - 445), with the buttons 4 and 28 below its top:
  // 445 + 4 = 449 and 445 + 28 = 473. Their left edge and width do not follow the form.
  EXPECT_EQ(Places(cmd, 300, 500),
            (std::vector<Placed>{{'B', {18, 449, 179, 21}}, {'B', {18, 473, 179, 21}}, {'L', {0, 0, 300, 445}}}));
}

// The log viewer's arrangement: push buttons made between the tool buttons
// join the tool bar's row in the order they were made.
class ViewerLikeForm : public Form {
 public:
  ViewerLikeForm()
      : Form("viewer", {0, 0, 316, 458}),
        bar(26),
        save(*this, ToolButton::Style::Button, "Save", 0),
        separator(*this, ToolButton::Style::Separator, "", -1),
        check(*this, ToolButton::Style::Check, "Auto scroll", 5),
        setName(*this, "Set log filename...", {123, 2, 93, 22}),
        shutdown(*this, "Shutdown", {216, 2, 65, 22}),
        info(*this, ToolButton::Style::Button, "", 4),
        notInTheBar(*this, ToolButton::Style::Button, "", 1),
        list(*this, {0, 26, 316, 432}, 13) {
    // The push buttons are never added to the bar, and notInTheBar is left out on purpose: it
    // belongs to the form but must get no place.
    for (ToolButton* b : {&save, &separator, &check, &info}) bar.AddButton(*b);
  }
  // The order of these declarations matters. Members are constructed in this order, whatever the
  // initializer list says, and the row follows the order of construction, so setName and shutdown
  // must stand between check and info.
  ToolBar bar;
  ToolButton save, separator, check;
  Button setName, shutdown;
  ToolButton info, notInTheBar;
  ListBox list;
};

TEST(LayoutOfAToolBar, PushButtonsJoinTheRowInTheOrderMade) {
  ViewerLikeForm form;
  // The designed left edges of the push buttons, 123 and 216, are not used. The row gives 31 + 23
  // = 54, then 54 + 93 = 147, then 147 + 65 = 212 for info.
  EXPECT_EQ(Places(form, 316, 458), (std::vector<Placed>{{'T', {0, 2, 23, 22}},
                                                         {'T', {23, 2, 8, 22}},
                                                         {'T', {31, 2, 23, 22}},
                                                         {'B', {54, 2, 93, 22}},
                                                         {'B', {147, 2, 65, 22}},
                                                         {'T', {212, 2, 23, 22}},
                                                         {'L', {0, 26, 316, 432}}}));
  EXPECT_EQ(form.GetToolBar(), &form.bar);
}

TEST(FormParts, AreTheLivingWidgetsInTheOrderMade) {
  Form form("f", {0, 0, 100, 100});
  // Held by pointer so that this list can be destroyed while the form and the other widgets live
  // on.
  auto first = std::make_unique<ListBox>(form, Bounds{0, 0, 100, 50}, 13);
  Button button(form, "b", {0, 60, 50, 20});
  auto last = std::make_unique<ListBox>(form, Bounds{0, 80, 100, 20}, 13);
  ASSERT_EQ(form.Parts().size(), 3u);
  EXPECT_EQ(form.Parts()[0].list, first.get());
  EXPECT_EQ(form.Parts()[1].button, &button);
  first.reset();
  ASSERT_EQ(form.Parts().size(), 2u);
  // Destroying the first list closes the gap, so the last one moves from index 2 to 1. An index
  // into Parts is therefore good only until a widget goes.
  EXPECT_EQ(form.Parts()[1].list, last.get());
  EXPECT_EQ(form.GetToolBar(), nullptr);
  EXPECT_EQ(form.DesignBounds(), (Bounds{0, 0, 100, 100}));
}

}  // namespace
