#include "interfaces/PPFrame.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/NumberText.h"
#include "support/PPBlocks.h"

namespace {

using testsupport::Block;
using testsupport::Field;

std::string IntDbl(int32_t i, float f) {
  return Field(static_cast<uint32_t>(i), 5) + Field(std::bit_cast<uint32_t>(f), 5);
}

// The block of two channels of size 5, an integer and a float, two records.
std::string ScopeBlock() { return Block(2, 2, {5, 0x8005}, IntDbl(7, 1.5f) + IntDbl(-3, 0.25f)); }
const char* const kScopeText = "7\t1.5 \r\n-3\t0.25 \r\n";

// A size-3 channel with the bytes 3, 5, 1 (257), then a channel of size 1
// and one more without a word: both "A" (131).
std::string ByteBlock() {
  return Block(1, 3, {3, 1}, std::string("\x03\x05\x01\x83\x83", 5) + std::string("\x03\x05\x01\x83\x83", 5));
}
const char* const kByteText = "257\tAA257\tAA";

using Ev = TPPFrameEvent;
using T = TPPFrameEvent::Type;

std::string Show(const std::vector<Ev>& evs) {
  std::string s;
  for (const Ev& e : evs) {
    s += e.type == T::Line ? "L[" : e.type == T::Block ? "B" + std::to_string(e.kind) + "[" : "X[";
    s += e.text + "] ";
  }
  return s;
}

std::vector<Ev> FeedAll(const std::vector<std::string>& chunks, TPPFramer& f) {
  std::vector<Ev> out;
  for (const std::string& c : chunks) f.Feed(c, out);
  return out;
}

std::string Line(const std::string& s) { return "L[" + s + "] "; }
std::string Blk(int k, const std::string& s) { return "B" + std::to_string(k) + "[" + s + "] "; }
const std::string kBad = "X[] ";

TEST(PPBlockDecoder, DecodesTheFieldsOfEachSize) {
  EXPECT_EQ(DecodePPBlock(ScopeBlock()).text, kScopeText);
  EXPECT_EQ(DecodePPBlock(ByteBlock()).text, kByteText);
  struct Row {
    int word;
    std::string bytes;
    std::string text;
  } rows[] = {
      {3, Field(0xFFFF, 3), "-1"},                                       // 16 bits, signed
      {5, Field(0x80000000u, 5), "-2147483648"},                         // 32 bits, signed
      {0x8005, Field(std::bit_cast<uint32_t>(-0.1f), 5), "-0.100000001490116"},
      {10, Field(static_cast<uint64_t>(-5), 10), "-5"},                 // all 64 bits
      {0x800A, Field(std::bit_cast<uint64_t>(2.5), 10), "2.5"},
      {4, Field(12, 4), ""},                                             // no text form
      {2, Field('z', 2), "z"},
  };
  for (const Row& r : rows) {
    const TPPBlock b = DecodePPBlock(Block(1, 1, {r.word}, r.bytes));
    ASSERT_TRUE(b.ok) << r.word;
    const std::string sep = (r.word & 0x7FFF) >= 3 ? " " : "";
    EXPECT_EQ(b.text, r.text + sep + "\r\n") << r.word;
  }
}

TEST(PPBlockDecoder, RefusesWrongHeaders) {
  struct Row {
    const char* what;
    std::string block;
  } rows[] = {
      {"block length off by one", Block(2, 1, {5}, Field(1, 5), 1)},
      {"no channels", Block(2, 0, {}, "")},
      {"field size 11", Block(2, 1, {11}, Field(1, 11))},
      {"field size 0", Block(2, 1, {0}, "")},
      {"count not hex", std::string(1, kPPBlockStart) + "0002zz01" + "0005" + "00000005" + "0000001F" +
                            Field(1, 5) + kPPBlockEnd},
  };
  for (const Row& r : rows) EXPECT_FALSE(DecodePPBlock(r.block).ok) << r.what;
  // Too short for any header, or no ENQ: wrong, never a throw.
  for (const std::string& s : {std::string(), std::string(1, kPPBlockStart), std::string("0001"), std::string(1, kPPBlockEnd)})
    EXPECT_FALSE(DecodePPBlock(s).ok) << s.size();
  // A remainder shorter than a record is ignored.
  EXPECT_EQ(DecodePPBlock(Block(1, 1, {5}, Field(4, 5) + "\x02\x02")).text, "4 \r\n");
}

TEST(PPFramer, CutsBlocksAndLinesAsTheyArrive) {
  const std::string scope = ScopeBlock();
  struct Row {
    const char* what;
    std::vector<std::string> chunks;
    std::string events;
    size_t pendingLine;
  } rows[] = {
      {"a block between lines", {"ok\r" + scope + "next\r"}, Line("ok\r") + Blk(2, kScopeText) + Line("next\r"), 0},
      {"size-1 channels", {ByteBlock()}, Blk(1, kByteText), 0},
      {"kind 0 is handed on as such", {Block(0, 1, {5}, Field(1, 5)) + "a\r"}, Blk(0, "1 \r\n") + Line("a\r"), 0},
      {"a kind that is no number reads -1",
       {Block(0, 1, {5}, Field(1, 5)).replace(1, 4, "k-1 ") + "a\r"},
       Blk(-1, "1 \r\n") + Line("a\r"),
       0},
      {"wrong length is dropped and reception goes on",
       {Block(2, 1, {5}, Field(1, 5), -1) + "a\r"},
       kBad + Line("a\r"),
       0},
      {"a DC3 before the ENQ is line text",
       {"\x13" "x\r" + scope},
       Line("\x13" "x\r") + Blk(2, kScopeText),
       0},
      {"stray DC3s alone end the pass", {"\x13\x13\x13"}, "", 3},
      {"a line waits for its CR across a block",
       {"an" + scope + "swer\r"},
       Blk(2, kScopeText) + Line("answer\r"),
       0},
      {"a line before an unfinished block goes at once",
       {"ok\r" + scope.substr(0, 30)},
       Line("ok\r"),
       0},
      {"DC3 and ENQ bytes inside the data",
       {Block(3, 1, {2}, std::string("\x13\x05", 2)) + "z\r"},
       Blk(3, "\x09\r\n") + Line("z\r"),
       0},
  };
  for (const Row& r : rows) {
    TPPFramer f(4096);
    EXPECT_EQ(Show(FeedAll(r.chunks, f)), r.events) << r.what;
    EXPECT_EQ(f.PendingLineBytes(), r.pendingLine) << r.what;
  }
}

TEST(PPFramer, ABlockSplitAcrossReadsGivesTheSameEvents) {
  const std::string input = "a\r" + ScopeBlock() + "b\r" + ByteBlock() + "c\r";
  TPPFramer whole(4096);
  const std::string expected = Show(FeedAll({input}, whole));
  for (size_t step : {1u, 2u, 7u, 25u}) {
    TPPFramer f(4096);
    std::vector<std::string> chunks;
    for (size_t at = 0; at < input.size(); at += step) chunks.push_back(input.substr(at, step));
    EXPECT_EQ(Show(FeedAll(chunks, f)), expected) << step;
    EXPECT_EQ(f.PendingBlockBytes(), 0u);
  }
}

TEST(PPFramer, AnEndlessBlockIsDroppedAtTheBound) {
  TPPFramer f(4096);
  std::vector<Ev> out;
  // A wrong header (no channels) and no DC3: it waits for one, but not for ever.
  f.Feed(std::string(1, kPPBlockStart) + "00020000", out);
  const std::string filler(TPPFramer::kMaxBlock, 'x');
  f.Feed(filler, out);
  f.Feed("ok\r", out);
  EXPECT_EQ(Show(out), kBad + Line("ok\r"));
  EXPECT_EQ(f.PendingBlockBytes(), 0u);
}

TEST(PPFramer, AWrongHeaderWaitsForItsDC3ThenGoesOn) {
  TPPFramer f(4096);
  std::vector<Ev> out;
  f.Feed(std::string(1, kPPBlockStart) + "000100FF" + std::string(20, '0'), out);
  EXPECT_TRUE(out.empty());
  f.Feed(std::string(1, kPPBlockEnd) + "ok\r", out);
  EXPECT_EQ(Show(out), kBad + Line("ok\r"));
}

// An ENQ is given up at the first character no header holds, and what
// follows is read at once.  Hex digits before that character that may be
// a header's go with it (a header cut short), unless they run straight into
// a line end: then they were an answer, after an ENQ of line noise.
TEST(PPFramer, AStrayENQIsGivenUpAtTheFirstCharacterNoHeaderHolds) {
  const std::string enq(1, kPPBlockStart);
  const std::string scope = ScopeBlock();
  struct Row {
    const char* what;
    std::string input;
    std::string events;
  } rows[] = {
      {"before a short answer", enq + "5\r", kBad + Line("5\r")},
      {"before a status answer", enq + "@@@-\r", kBad + Line("@@@-\r")},
      {"digits that may be a kind, then a point", enq + "12.5 3\r", kBad + Line(".5 3\r")},
      {"hex digits and a CR", enq + "0001\r", kBad + Line("0001\r")},
      {"inside a line", "ab" + enq + "cd\r", kBad + Line("abcd\r")},
      {"before a block", enq + scope + "x\r", kBad + Blk(2, kScopeText) + Line("x\r")},
      {"channel count no number", enq + "0002zz01\r", kBad + Line("zz01\r")},
  };
  for (const Row& r : rows) {
    // Whole, and one byte at a time: the answer is out as soon as its CR is.
    TPPFramer whole(4096);
    EXPECT_EQ(Show(FeedAll({r.input}, whole)), r.events) << r.what;
    EXPECT_EQ(whole.PendingBlockBytes(), 0u) << r.what;
    TPPFramer bytewise(4096);
    std::vector<std::string> chunks;
    for (char c : r.input) chunks.emplace_back(1, c);
    EXPECT_EQ(Show(FeedAll(chunks, bytewise)), r.events) << r.what;
  }
}

// A block that does not end in time is given up; the answers that came
// behind it flow again.
TEST(PPFramer, ABlockThatDoesNotEndInTimeIsGivenUpAndWhatFollowedFlows) {
  const std::string enq(1, kPPBlockStart);
  // The header claims 3000 data bytes; three come, then the DC3.
  std::string shortBlock = Block(1, 1, {5}, std::string(3000, '\x02'));
  shortBlock = shortBlock.substr(0, shortBlock.size() - 3001) + "\x02\x02\x02" + std::string(1, kPPBlockEnd);
  struct Row {
    const char* what;
    std::string input;
    std::string events;
  } rows[] = {
      {"a short block", shortBlock + "1\r2\r", kBad + Line("1\r") + Line("2\r")},
      // Its data and the line end after it go: an answer is never empty.
      {"a short block without its DC3", shortBlock.substr(0, shortBlock.size() - 1) + "\r1\r", kBad + Line("1\r")},
      {"an unfinished header", enq + "0001", kBad},
      {"a wrong header without a DC3", enq + "00020000" + "1\r", kBad + Line("1\r")},
      {"a wrong header, more of it, then an answer", enq + "00010000" + "0005" + "@@@-\r", kBad + Line("@@@-\r")},
  };
  for (const Row& r : rows) {
    TPPFramer f(4096, 115200);
    std::vector<Ev> out;
    f.Feed(r.input, out, 1000);
    EXPECT_TRUE(out.empty()) << r.what;
    const uint32_t due = f.MsUntilDue(1000);
    ASSERT_NE(due, TPPFramer::kNotDue) << r.what;
    EXPECT_GT(due, 0u) << r.what;
    // The line was quiet since: nothing more is waited for than that.
    EXPECT_LE(due, TPPFramer::kBlockQuietMs) << r.what;
    f.Expire(1000 + due - 1, out);
    EXPECT_TRUE(out.empty()) << r.what;
    f.Expire(1000 + due, out);
    EXPECT_EQ(Show(out), r.events) << r.what;
    EXPECT_EQ(f.PendingBlockBytes(), 0u) << r.what;
    EXPECT_EQ(f.MsUntilDue(1000 + due), TPPFramer::kNotDue) << r.what;
  }
}

// A block cut short, then after a pause an answer: no byte of the block
// joins the answer, which comes exactly as the controller sent it, at once
// when one of its characters can be no header's, else when the block is
// given up.  The line goes on as before after it.
TEST(PPFramer, ABlockCutShortNeverJoinsTheAnswerAfterIt) {
  // ENQ, kind, count, two channel words, data length, block length from 1,
  // 9, 13, 17, 25; 20 bytes of data from 33.
  const std::string scope = ScopeBlock();
  struct Row {
    const char* where;
    size_t cutAt;
    std::string answer;
  } rows[] = {
      {"in its kind", 3, "@@@-\r"},
      {"in its kind", 2, "@\r"},
      {"after its kind", 5, "@@@-\r"},
      {"after its kind", 5, "12.5\r"},
      {"in its channel count", 7, "@@@-\r"},
      {"in its channel count", 6, "ERR 4\r"},
      {"in a channel word", 15, "@@@-\r"},
      {"in a channel word", 15, "4\r"},
      {"in its data length", 22, "@@@-\r"},
      {"in its block length", 28, "@@@-\r"},
      {"in its block length", 28, "A@@@\r"},
      {"in its data", 40, "@@@-\r"},
      {"in its data", 40, "0 0 0 0\r"},
  };
  for (const Row& r : rows) {
    for (uint32_t pauseMs : {0u, 50u, 400u}) {
      SCOPED_TRACE(std::string(r.where) + ", " + r.answer + ", after " + std::to_string(pauseMs) + " ms");
      TPPFramer f(4096, 115200);
      std::vector<Ev> out;
      uint32_t now = 1000;
      f.Feed(scope.substr(0, r.cutAt), out, now);
      // The receive side gives up what falls due before more comes.
      const uint32_t due = f.MsUntilDue(now);
      if (due <= pauseMs) f.Expire(now + due, out);
      now += pauseMs;
      f.Feed(r.answer, out, now);
      f.Expire(now, out);
      for (uint32_t d = f.MsUntilDue(now); d != TPPFramer::kNotDue; d = f.MsUntilDue(now)) {
        now += d;
        f.Expire(now, out);
      }
      f.Feed(scope + "ok\r", out, now);
      EXPECT_EQ(Show(out), kBad + Line(r.answer) + Blk(2, kScopeText) + Line("ok\r"));
      // In one read, the same.
      if (pauseMs == 0) {
        TPPFramer g(4096, 115200);
        out.clear();
        g.Feed(scope.substr(0, r.cutAt) + r.answer, out, 1000);
        g.Expire(1000 + TPPFramer::kBlockQuietMs, out);
        EXPECT_EQ(Show(out), kBad + Line(r.answer));
      }
    }
  }
}

// Bytes that keep coming keep a block alive only as long as its length
// takes on the line; a whole block is never given up.
TEST(PPFramer, ABlockIsBoundedByItsLengthOnTheLineAndAWholeOneNeverExpires) {
  const std::string scope = ScopeBlock();
  TPPFramer f(4096, 9600);
  std::vector<Ev> out;
  const std::string big = Block(1, 1, {5}, std::string(5000, '\x02'));
  uint32_t now = 0;
  size_t at = 0;
  // A drip of 20 bytes every 200 ms: never quiet for long, but far slower
  // than the line.
  for (; at + 20 < big.size() && out.empty(); at += 20) {
    f.Feed(big.substr(at, 20), out, now);
    f.Expire(now, out);
    now += 200;
  }
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(Show(out).substr(0, kBad.size()), kBad);
  // 5030 bytes take 5.2 s at 9600 baud: given up after twice that and the grace.
  EXPECT_GE(now, 2 * 5240u);
  EXPECT_LE(now, 2 * 5240u + TPPFramer::kBlockGraceMs + 400);

  TPPFramer g(4096, 115200);
  out.clear();
  g.Feed(scope.substr(0, 10), out, 0);
  g.Feed(scope.substr(10), out, 200);
  g.Expire(100000, out);
  EXPECT_EQ(Show(out), Blk(2, kScopeText));
}

}  // namespace
