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

  explicit TPPFramer(size_t maxLine) : cutter_(maxLine) {}
  // Cuts the bytes; the events are appended to out.
  void Feed(std::string_view bytes, std::vector<TPPFrameEvent>& out);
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
  void FeedLines(std::string_view bytes, std::vector<TPPFrameEvent>& out);
  // Takes what it can of block_; false when the block is still arriving.
  bool TakeBlock(std::vector<TPPFrameEvent>& out, std::string& rest);

  TRS232LineCutter cutter_;
  std::string block_;  // from the ENQ of a block still arriving; empty when none
};
