#include "interfaces/PPFrame.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "common/NumberText.h"

namespace {

// The header's numbers are hexadecimal texts; text that is no number reads -1.
int64_t HexField(std::string_view s) {
  if (s.empty()) return -1;
  int64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

struct Channel {
  int size;
  TChanTyp typ;
};

// The fields of a header, for what their first digits may be.
enum class FieldKind { Kind, Count, Word, DataLength, BlockLength };

// Whether digits (hex, fewer than the field's own) may begin a field of the
// controller's: a count of 1 to 255, a channel word of size 1 to 10, a block
// length that agrees with the data length (blockLength, its text).
bool MayBegin(FieldKind field, std::string_view digits, std::string_view blockLength) {
  for (size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    switch (field) {
      case FieldKind::Count:
        if (i < 2 && c != '0') return false;
        break;
      case FieldKind::Word:
        if ((i == 0 && c != '0' && c != '8') || ((i == 1 || i == 2) && c != '0')) return false;
        break;
      case FieldKind::BlockLength:
        if (HexField(digits.substr(i, 1)) != HexField(blockLength.substr(i, 1))) return false;
        break;
      case FieldKind::Kind:
      case FieldKind::DataLength:
        break;
    }
  }
  return true;
}

struct Header {
  // Incomplete: more characters are needed.  NotAHeader: a character that
  // no header holds (line noise, or an answer after a header that was cut).
  // Wrong: a header in the controller's form whose values are wrong.
  enum class State { Incomplete, NotAHeader, Wrong, Right } state = State::Incomplete;
  int32_t kind = -1;
  std::vector<Channel> channels;
  int64_t dataLength = 0;
  int64_t blockLength = 0;
  size_t dataStart = 0;
  size_t end = 1;  // after the last whole field read (the wrong one included)
  // NotAHeader: the block's own bytes end here, the ENQ and the digits that
  // may be the controller's header; what follows is read again.
  size_t split = 1;
};

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

// Reads the header of the block that starts (with its ENQ) at b[0].  Each
// character is judged as soon as it is there: a header holds only hex
// digits, so an answer that comes after a header was cut is known by its
// first character that is no digit of the field it would stand in.
Header ParseHeader(std::string_view b) {
  Header h;
  if (b.empty() || b[0] != kPPBlockStart) {
    h.state = Header::State::NotAHeader;
    return h;
  }
  size_t at = 1;
  std::string blockLengthText;
  // Where a kind that is no number turns to text: such a kind reads -1 and
  // its whole block is dropped, but in a header cut short it is an answer.
  size_t textKind = std::string::npos;
  auto take = [&](size_t len, int64_t& v, FieldKind field) {
    const std::string_view part = b.substr(at, len);
    size_t digits = 0;
    while (digits < part.size() && IsHexDigit(part[digits])) ++digits;
    size_t held = digits;
    if (field == FieldKind::Kind) {
      while (held < part.size() && !IsControl(part[held])) ++held;
      if (held > digits) textKind = at + digits;
    }
    if (held < part.size()) {
      // The digits of the cut field that a controller's header may hold
      // there go with the block; the answer begins after them.  An answer
      // is never empty: digits that run straight into a line end were an
      // answer's, after an ENQ of line noise.
      h.state = Header::State::NotAHeader;
      size_t own = 0;
      while (own < digits && MayBegin(field, part.substr(0, own + 1), blockLengthText)) ++own;
      if (textKind != std::string::npos) h.split = textKind;
      else h.split = own == digits && part[digits] == '\r' ? 1 : at + own;
      return false;
    }
    if (part.size() < len) return false;  // still arriving
    v = HexField(part);
    at += len;
    h.end = at;
    return true;
  };
  int64_t kind = -1, count = -1;
  if (!take(4, kind, FieldKind::Kind)) return h;
  h.kind = static_cast<int32_t>(kind);
  if (!take(4, count, FieldKind::Count)) return h;
  if (count < 1 || count > 255) {
    h.state = Header::State::Wrong;
    return h;
  }
  int words = 0;
  bool single = false;
  for (int64_t i = 0; i < count; ++i) {
    if (single) {
      h.channels.push_back({1, TChanTyp::TCT_INT});
      continue;
    }
    int64_t w;
    if (!take(4, w, FieldKind::Word)) return h;
    ++words;
    const int size = static_cast<int>(w & 0x7FFF);
    if (size < 1 || size > 10) {
      h.state = Header::State::Wrong;
      return h;
    }
    h.channels.push_back({size, (w & 0x8000) != 0 ? TChanTyp::TCT_DBL : TChanTyp::TCT_INT});
    single = size == 1;
  }
  if (!take(8, h.dataLength, FieldKind::DataLength)) return h;
  const int64_t expected = h.dataLength + 26 + 4 * words;
  blockLengthText = numtext::Hex(static_cast<uint64_t>(expected), 8);
  if (!take(8, h.blockLength, FieldKind::BlockLength)) return h;
  if (h.blockLength != expected) {
    h.state = Header::State::Wrong;
    return h;
  }
  h.dataStart = at;
  h.state = Header::State::Right;
  return h;
}

// What an answer line of the controller holds: text, line ends and tabs.
bool IsLineText(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x20 && u < 0x7F) || c == '\r' || c == '\n' || c == '\t';
}

// Seven bits of the value in bits 1..7 of each byte, least significant first.
uint64_t FieldValue(std::string_view bytes) {
  uint64_t v = 0;
  for (size_t k = 0; k < bytes.size() && 7 * k < 64; ++k)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[k]) >> 1) << (7 * k);
  return v;
}

std::string FieldText(const Channel& c, std::string_view bytes) {
  const uint64_t v = FieldValue(bytes);
  switch (c.size) {
    case 1:
    case 2:
      return std::string(1, static_cast<char>(v & 0xFF));
    case 3:
      return numtext::Int(static_cast<int16_t>(v & 0xFFFF));
    case 5:
      if (c.typ == TChanTyp::TCT_DBL)
        return numtext::General(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(v))));
      return numtext::Int(static_cast<int32_t>(static_cast<uint32_t>(v)));
    case 10:
      // Ten bytes carry the whole 64 bits.
      if (c.typ == TChanTyp::TCT_DBL) return numtext::General(std::bit_cast<double>(v));
      return numtext::Int(static_cast<int64_t>(v));
    default:
      return std::string();  // sizes without a text form
  }
}

}  // namespace

TPPBlock DecodePPBlock(std::string_view block) {
  TPPBlock out;
  const Header h = ParseHeader(block);
  out.kind = h.kind;
  if (h.state != Header::State::Right || static_cast<int64_t>(block.size()) != h.blockLength ||
      block.back() != kPPBlockEnd)
    return out;
  out.ok = true;
  const std::string_view data = block.substr(h.dataStart, static_cast<size_t>(h.dataLength));
  size_t recordLength = 0;
  bool single = false;
  for (const Channel& c : h.channels) {
    recordLength += static_cast<size_t>(c.size);
    single = single || c.size == 1;
  }
  const size_t records = data.size() / recordLength;
  for (size_t r = 0; r < records; ++r) {
    std::string rec;
    size_t at = r * recordLength;
    for (const Channel& c : h.channels) {
      rec += FieldText(c, data.substr(at, static_cast<size_t>(c.size)));
      if (c.size >= 3) rec += '\t';
      at += static_cast<size_t>(c.size);
    }
    if (single) {
      out.text += rec;
      continue;
    }
    // The separator after the last field becomes a blank; a last field of
    // size 1 or 2 has none, and its character stays.
    if (h.channels.back().size >= 3) rec.back() = ' ';
    out.text += rec;
    out.text += "\r\n";
  }
  return out;
}

void TPPFramer::FeedLines(std::string_view bytes, std::vector<TPPFrameEvent>& out) {
  if (bytes.empty()) return;
  cutter_.Feed(bytes, [&out](std::string line) {
    out.push_back({TPPFrameEvent::Type::Line, 0, std::move(line)});
  });
}

uint32_t TPPFramer::BoundMs(size_t claimed) const {
  // Ten bits a byte on the line; twice the time it takes, and some more.
  const uint64_t lineMs = (static_cast<uint64_t>(claimed) * 10 * 1000 + baud_ - 1) / baud_;
  return static_cast<uint32_t>(std::min<uint64_t>(kBlockGraceMs + 2 * lineMs, UINT32_MAX / 2));
}

size_t TPPFramer::TakeBlock(std::string_view b, std::vector<TPPFrameEvent>& out) {
  const Header h = ParseHeader(b);
  switch (h.state) {
    case Header::State::NotAHeader:
      // No block, or one cut in its header: the ENQ and the digits that may
      // be its header go, and what follows is read again at once.
      out.push_back({TPPFrameEvent::Type::BadBlock, h.kind, {}});
      return h.split;
    case Header::State::Incomplete:
      boundMs_ = BoundMs(kMaxHeader);
      return kArriving;
    case Header::State::Right:
      if (static_cast<uint64_t>(h.blockLength) <= kMaxBlock) {
        const size_t total = static_cast<size_t>(h.blockLength);
        if (b.size() >= total && b[total - 1] == kPPBlockEnd) {
          TPPBlock block = DecodePPBlock(b.substr(0, total));
          out.push_back({TPPFrameEvent::Type::Block, block.kind, std::move(block.text)});
          return total;
        }
        // The length is known: the block may still be arriving.  DC3 and
        // ENQ bytes may stand inside the data, so the length, not the first
        // DC3, tells where the block ends.
        if (b.size() < total) {
          boundMs_ = BoundMs(total);
          return kArriving;
        }
      }
      break;
    case Header::State::Wrong:
      break;
  }
  // A block in the controller's form with a wrong header: dropped through
  // the first DC3 after its header's least length; with none yet, it waits
  // for one within the bounds.
  const size_t d = b.find(kPPBlockEnd, kFirstEnd);
  if (d != std::string_view::npos || b.size() > kMaxBlock) {
    out.push_back({TPPFrameEvent::Type::BadBlock, h.kind, {}});
    return d != std::string_view::npos ? d + 1 : b.size();
  }
  boundMs_ = BoundMs(kMaxHeader);
  return kArriving;
}

void TPPFramer::Feed(std::string_view bytes, std::vector<TPPFrameEvent>& out, uint32_t nowMs) {
  if (!bytes.empty()) lastByteMs_ = nowMs;
  // The bytes are cut where they are: only a block still arriving at their
  // end is kept, and what follows a kept block that ends here is copied
  // once, so a read of many blocks costs its length.
  std::string holder;
  std::string_view in = bytes;
  for (;;) {
    std::string_view b;
    if (block_.empty()) {
      const size_t e = in.find(kPPBlockStart);
      if (e == std::string_view::npos) {
        FeedLines(in, out);
        return;
      }
      // Lines before a block are handed on now; the unfinished one waits in
      // the cutter and goes on after the block.
      FeedLines(in.substr(0, e), out);
      b = in.substr(e);
      blockStartMs_ = nowMs;
    } else {
      block_.append(in);
      b = block_;
    }
    const size_t used = TakeBlock(b, out);
    if (used == kArriving) {
      if (block_.empty()) block_.assign(b);
      return;
    }
    if (!block_.empty()) {
      holder.assign(block_, used);
      block_.clear();
      in = holder;
    } else {
      in = b.substr(used);
    }
  }
}

uint32_t TPPFramer::MsUntilDue(uint32_t nowMs) const {
  if (block_.empty()) return kNotDue;
  auto left = [nowMs](uint32_t since, uint32_t bound) {
    const uint32_t waited = nowMs - since;
    return waited >= bound ? 0 : bound - waited;
  };
  return std::min(left(blockStartMs_, boundMs_), left(lastByteMs_, kBlockQuietMs));
}

size_t TPPFramer::OwnBytesEnd(size_t from) const {
  size_t end = from;
  for (size_t i = from; i < block_.size(); ++i)
    if (!IsLineText(block_[i])) end = i + 1;
  // Text with no line end after the data is taken for data too, and so is
  // a line end right after it: an answer is never empty.
  if (block_.find('\r', end) == std::string::npos) return block_.size();
  return block_[end] == '\r' ? end + 1 : end;
}

void TPPFramer::Expire(uint32_t nowMs, std::vector<TPPFrameEvent>& out) {
  if (MsUntilDue(nowMs) != 0) return;
  // An unfinished header is all header digits and goes whole.  A short
  // block ends at its first DC3 after its header; without one, its data
  // (binary, where the controller's answers are text) ends at its last byte
  // that no answer line holds, and whole lines after that are read again.
  // After a wrong field, the digits that follow are the rest of the header.
  const Header h = ParseHeader(block_);
  size_t through = block_.size();
  if (h.state == Header::State::Right) {
    const size_t d = block_.find(kPPBlockEnd, h.dataStart);
    through = d == std::string::npos ? OwnBytesEnd(h.dataStart) : d + 1;
  } else if (h.state == Header::State::Wrong) {
    size_t digits = h.end;
    while (digits < std::min(block_.size(), kMaxHeader) && IsHexDigit(block_[digits])) ++digits;
    if (digits < block_.size() && block_[digits] == '\r') digits = h.end;  // an answer of digits
    through = OwnBytesEnd(digits);
  } else if (h.state == Header::State::NotAHeader) {
    through = h.split;
  }
  out.push_back({TPPFrameEvent::Type::BadBlock, h.kind, {}});
  const std::string rest = block_.substr(std::min(through, block_.size()));
  block_.clear();
  Feed(rest, out, nowMs);
}
