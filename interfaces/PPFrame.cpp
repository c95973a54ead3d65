#include "interfaces/PPFrame.h"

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

bool AllHex(std::string_view s) { return s.empty() || HexField(s) >= 0; }

struct Channel {
  int size;
  TChanTyp typ;
};

struct Header {
  enum class State { Incomplete, Wrong, Right } state = State::Incomplete;
  int32_t kind = -1;
  std::vector<Channel> channels;
  int64_t dataLength = 0;
  int64_t blockLength = 0;
  size_t dataStart = 0;
};

// Reads the header of the block that starts (with its ENQ) at b[0].
Header ParseHeader(std::string_view b) {
  Header h;
  if (b.empty() || b[0] != kPPBlockStart) {
    h.state = Header::State::Wrong;
    return h;
  }
  size_t at = 1;
  // A field not wholly received yet stays open, unless what there is of it
  // already shows it is no number (then no more bytes can mend the header).
  bool broken = false;
  auto take = [&](size_t len, int64_t& v) {
    if (b.size() < at + len) {
      if (at < b.size() && !AllHex(b.substr(at))) broken = true;
      return false;
    }
    v = HexField(b.substr(at, len));
    at += len;
    return true;
  };
  auto open = [&] {
    if (broken) h.state = Header::State::Wrong;
    return h;
  };
  int64_t kind = -1, count = -1;
  if (!take(4, kind)) return h;  // a kind that is no number is a block to drop, not a wrong one
  h.kind = static_cast<int32_t>(kind);
  if (!take(4, count)) return open();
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
    if (!take(4, w)) return open();
    ++words;
    const int size = w < 0 ? -1 : static_cast<int>(w & 0x7FFF);
    if (size < 1 || size > 10) {
      h.state = Header::State::Wrong;
      return h;
    }
    h.channels.push_back({size, (w & 0x8000) != 0 ? TChanTyp::TCT_DBL : TChanTyp::TCT_INT});
    single = size == 1;
  }
  if (!take(8, h.dataLength) || !take(8, h.blockLength)) return open();
  if (h.dataLength < 0 || h.blockLength != h.dataLength + 26 + 4 * words) {
    h.state = Header::State::Wrong;
    return h;
  }
  h.dataStart = at;
  h.state = Header::State::Right;
  return h;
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

bool TPPFramer::TakeBlock(std::vector<TPPFrameEvent>& out, std::string& rest) {
  const Header h = ParseHeader(block_);
  if (h.state == Header::State::Right && static_cast<uint64_t>(h.blockLength) <= kMaxBlock) {
    const size_t total = static_cast<size_t>(h.blockLength);
    if (block_.size() >= total && block_[total - 1] == kPPBlockEnd) {
      TPPBlock b = DecodePPBlock(std::string_view(block_).substr(0, total));
      out.push_back({TPPFrameEvent::Type::Block, b.kind, std::move(b.text)});
      rest.assign(block_, total);
      block_.clear();
      return true;
    }
    // The length is known: the block may still be arriving.  DC3 and ENQ
    // bytes may stand inside the data, so the length, not the first DC3,
    // tells where the block ends.
    if (block_.size() < total) return false;
  } else if (h.state == Header::State::Incomplete) {
    if (block_.size() > kMaxBlock) {
      out.push_back({TPPFrameEvent::Type::BadBlock, h.kind, {}});
      block_.clear();
    }
    return false;
  }
  // A wrong block: dropped through the first DC3 after its header's least
  // length; with none yet, it waits (within the bound) for one.
  const size_t d = block_.find(kPPBlockEnd, 21);
  if (d == std::string::npos) {
    if (block_.size() > kMaxBlock) {
      out.push_back({TPPFrameEvent::Type::BadBlock, h.kind, {}});
      block_.clear();
    }
    return false;
  }
  out.push_back({TPPFrameEvent::Type::BadBlock, h.kind, {}});
  rest.assign(block_, d + 1);
  block_.clear();
  return true;
}

void TPPFramer::Feed(std::string_view bytes, std::vector<TPPFrameEvent>& out) {
  std::string holder;
  std::string_view in = bytes;
  for (;;) {
    if (block_.empty()) {
      const size_t e = in.find(kPPBlockStart);
      if (e == std::string_view::npos) {
        FeedLines(in, out);
        return;
      }
      // Lines before a block are handed on now; the unfinished one waits in
      // the cutter and goes on after the block.
      FeedLines(in.substr(0, e), out);
      block_.assign(in.substr(e));
    } else {
      block_.append(in);
    }
    std::string rest;
    if (!TakeBlock(out, rest)) return;
    holder = std::move(rest);
    in = holder;
  }
}
