// The receive side of the PP controllers' line, apart from any I/O: binary
// data blocks framed by ENQ and DC3 (oscilloscope data, asynchronous
// messages) are cut out of the received bytes and turned into text; the rest
// is cut into CR-ended lines by the serial interface's line cutter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/if_RS232t.h"

// Value type of a data block's channel.
enum class TChanTyp : int32_t { TCT_INT = 0, TCT_DBL = 1 };

inline constexpr char kPPBlockStart = 0x05;  // ENQ
inline constexpr char kPPBlockEnd = 0x13;    // DC3

// One decoded block.  ok false: the header is wrong (channel count, field
// size, or a block length that disagrees with the data length).
struct TPPBlock {
  bool ok = false;
  int32_t kind = -1;
  std::string text;
};

// Decodes one whole block, from its ENQ to its DC3, both included.
TPPBlock DecodePPBlock(std::string_view block);

// What the framer found in the received bytes, in the order received.
struct TPPFrameEvent {
  enum class Type { Line, Block, BadBlock };
  Type type = Type::Line;
  int32_t kind = 0;  // Block: the block's kind (below 1: to be dropped)
  std::string text;  // Line: the line with its CR (empty: a refused line); Block: the text
};

class TPPFramer {
 public:
  // The longest block waited for; a block that claims more, or that grows
  // past it without its end, is a bad block, so reception never stalls.
  static constexpr size_t kMaxBlock = size_t{1} << 20;
  // A block is sent in one go: one that has not ended while the line was
  // quiet this long, or this long plus twice the time its bytes take on the
  // line after its ENQ came, is given up, and what came after it is read
  // again, so answers behind a block that never ends flow again.
  static constexpr uint32_t kBlockQuietMs = 250;
  static constexpr uint32_t kBlockGraceMs = 250;
  // MsUntilDue when no block is arriving.
  static constexpr uint32_t kNotDue = UINT32_MAX;

  // baud: the line's speed, which tells how long a block may take.
  explicit TPPFramer(size_t maxLine, uint32_t baud = 9600) : cutter_(maxLine) { SetLineSpeed(baud); }
  void SetLineSpeed(uint32_t baud) { baud_ = baud == 0 ? 9600 : baud; }
  // Cuts the bytes received at nowMs (a millisecond tick); the events are
  // appended to out.
  void Feed(std::string_view bytes, std::vector<TPPFrameEvent>& out, uint32_t nowMs = 0);
  // Milliseconds from nowMs until the block still arriving is overdue (0:
  // it is); kNotDue when none is arriving.
  uint32_t MsUntilDue(uint32_t nowMs) const;
  // Gives up an overdue block as a bad block: it ends at its first DC3
  // after its header; without one, its header digits and its data go, and
  // only whole lines of text after its last byte of binary data are cut
  // again, so no byte of it ever becomes part of an answer.
  void Expire(uint32_t nowMs, std::vector<TPPFrameEvent>& out);
  // Forgets the unfinished line.  A block still arriving is kept: it is the
  // controller's own output, not an answer to anything.
  void ResetLine() { cutter_.Reset(); }
  // Forgets everything not yet handed on.
  void Reset() {
    cutter_.Reset();
    block_.clear();
  }
  size_t PendingLineBytes() const { return cutter_.Pending(); }
  size_t PendingBlockBytes() const { return block_.size(); }

 private:
  // A DC3 closer than this to its ENQ ends no block.
  static constexpr size_t kFirstEnd = 21;
  // The longest header, from the ENQ on.
  static constexpr size_t kMaxHeader = 1 + 4 + 4 + 4 * 255 + 8 + 8;

  void FeedLines(std::string_view bytes, std::vector<TPPFrameEvent>& out);
  // Takes what it can of the block that b begins (with its ENQ): the bytes
  // it used, decoded or given up, or kArriving while it is still arriving.
  static constexpr size_t kArriving = SIZE_MAX;
  size_t TakeBlock(std::string_view b, std::vector<TPPFrameEvent>& out);
  uint32_t BoundMs(size_t claimed) const;
  // Where the bytes of a block given up without its DC3 end, its data
  // starting at from.
  size_t OwnBytesEnd(size_t from) const;

  TRS232LineCutter cutter_;
  uint32_t baud_ = 9600;
  std::string block_;  // from the ENQ of a block still arriving; empty when none
  uint32_t blockStartMs_ = 0;
  uint32_t lastByteMs_ = 0;  // when bytes last came
  uint32_t boundMs_ = 0;
};
