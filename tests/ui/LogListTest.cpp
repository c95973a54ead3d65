// The log windows' lists bounded in bytes as well as lines: lines of a
// megabyte from a controller send the oldest lines, and the first line says
// how many went.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "execution/CmdListFrm.h"
#include "execution/Protu.h"
#include "execution/ZVLog.h"
#include "platform/ui/Headless.h"
#include "platform/ui/LogList.h"

namespace {

using platform::ui::DefaultHeadless;
using platform::ui::LogList;

size_t BytesOf(const std::vector<std::string>& lines) {
  return std::accumulate(lines.begin(), lines.end(), size_t{0},
                         [](size_t n, const std::string& l) { return n + l.size(); });
}

// A line of n bytes that names itself.
std::string Line(const std::string& name, size_t n) { return name + std::string(n - name.size(), '.'); }

// A list of at most 100 bytes and 5 lines.
class SmallList : public testing::Test {
 protected:
  void SetUp() override { DefaultHeadless().ResetForTest(); }
  void TearDown() override { DefaultHeadless().ResetForTest(); }
  platform::ui::Form form{"f", {0, 0, 100, 100}};
  LogList list{form, {0, 0, 100, 100}, 13, {5, LogList::Bound::BeforeAdd, LogList::NoRoom::Clear, 100, "test"}};
};

struct Step {
  std::string add;                 // "clear": the user's clear button
  std::vector<std::string> lines;  // the list afterwards
};

TEST_F(SmallList, BytesSendTheOldestLinesAndTheFirstSaysHowMany) {
  const std::string a = Line("a", 40), b = Line("b", 40), c = Line("c", 30), d = Line("d", 10), e = Line("e", 40),
                    big = Line("big", 150), f = Line("f", 5);
  const auto note = [](int n) { return "[" + std::to_string(n) + " older test lines dropped]"; };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"within the bound nothing goes", {{a, {a}}, {b, {a, b}}}},
      {"over it the oldest go down to half, the newest stays", {{a, {a}}, {b, {a, b}}, {c, {note(2), c}}}},
      {"the note goes with them and counts every line that went",
       {{a, {a}}, {b, {a, b}}, {c, {note(2), c}}, {e, {note(2), c, e}}, {d, {note(3), e, d}}, {b, {note(4), d, b}}}},
      {"a line over the bound alone stays", {{a, {a}}, {big, {note(1), big}}, {f, {note(2), f}}}},
      {"a clear starts the count afresh",
       {{a, {a}}, {b, {a, b}}, {c, {note(2), c}}, {"clear", {}}, {e, {e}}, {e, {e, e}}, {e, {note(2), e}}}},
      {"the line bound still empties the list, and the count with it",
       {{a, {a}},
        {b, {a, b}},
        {c, {note(2), c}},
        {f, {note(2), c, f}},
        {f, {note(2), c, f, f}},
        {f, {note(2), c, f, f, f}},
        {f, {note(2), c, f, f, f, f}},
        {f, {f}},
        {a, {f, a}},
        {b, {f, a, b}},
        {c, {note(3), c}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.Clear();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.add.substr(0, 3));
      if (s.add == "clear") {
        list.Clear();
      } else {
        list.AddLine(s.add, true);
      }
      EXPECT_EQ(list.Lines(), s.lines);
    }
  }
}

TEST(LogListView, KeepsItsLinesWhenTheOldestGo) {
  DefaultHeadless().ResetForTest();
  platform::ui::Form form{"f", {0, 0, 100, 26}};
  LogList list{form, {0, 0, 100, 26}, 13, {100, LogList::Bound::BeforeAdd, LogList::NoRoom::Clear, 100, "test"}};
  ASSERT_EQ(list.VisibleRows(), 2);
  list.AddLine(Line("l0", 40), false);
  for (int i = 1; i <= 5; ++i) list.AddLine(Line("l" + std::to_string(i), 10), false);
  list.SetTopIndex(4);  // the user looks at l4 and l5
  list.AddLine(Line("l6", 15), false);
  ASSERT_EQ(list.Count(), 5);  // the note, l3 to l6
  EXPECT_EQ(list.Lines()[static_cast<size_t>(list.TopIndex())], Line("l4", 10));
  const uint64_t clears = list.Clears();
  list.AddLine(Line("l7", 5), false);
  EXPECT_EQ(list.Clears(), clears);  // within the bound a mirror goes on appending
}

TEST(LogListView, TheLogViewersListKeepsNoByteBound) {
  DefaultHeadless().ResetForTest();
  platform::ui::Form form{"f", {0, 0, 100, 100}};
  LogList list{form, {0, 0, 100, 100}, 13, {4000, LogList::Bound::AfterAdd, LogList::NoRoom::Clear}};
  for (int i = 0; i < 20; ++i) list.AddLine(std::string(size_t{1} << 20, 'x'), true);
  EXPECT_EQ(list.Count(), 20);
}

// The controller windows, with lines of a megabyte as a PP controller's
// data blocks give them.
template <class Window>
void FillWithMegabyteLines(const std::string& what) {
  SCOPED_TRACE(what);
  constexpr int kLines = 30;
  Window w;
  w.Add("12:00:00.000 first");
  for (int i = 1; i <= kLines; ++i) w.Add(Line("block" + std::to_string(i), size_t{1} << 20));
  const auto& lines = w.lbx_Protokoll.Lines();
  EXPECT_LE(BytesOf(lines), TZVLog::kMaxPendingBytes);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), Line("block" + std::to_string(kLines), size_t{1} << 20));
  // Every line is held or counted.
  const size_t dropped = static_cast<size_t>(kLines + 1) - (lines.size() - 1);
  EXPECT_EQ(lines.front(), "[" + std::to_string(dropped) + " older " + what + " lines dropped]");
}

TEST(WindowLists, MegabyteLinesAreBoundInBytes) {
  DefaultHeadless().ResetForTest();
  FillWithMegabyteLines<TProt>("protocol");
  FillWithMegabyteLines<TCmdListForm>("command-list");
  DefaultHeadless().ResetForTest();
}

}  // namespace
