#include "interfaces/ReplyAccount.h"

#include <algorithm>

#include "interfaces/if_Ger.h"

bool IsMoveEndShape(std::string_view statusLine) {
  // The letters (after a ":" in the newer form), then the ".".
  const size_t dot = statusLine.size() > 0 && statusLine[0] == ':' ? 5 : 4;
  return statusLine.size() > dot && statusLine[dot] == '.';
}

bool TakesEndLines(TReplyKind kind) { return kind == TReplyKind::Report || kind == TReplyKind::AnyLine; }

bool TakesStatusLetters(TReplyKind kind) {
  return kind == TReplyKind::StatusAnswer || kind == TReplyKind::AnyLine || kind == TReplyKind::Report;
}

void TReplyAccount::Add(Reply r) {
  if (replies_.size() >= kMaxOwedReplies) replies_.pop_front();
  replies_.push_back(r);
}

void TReplyAccount::ReadEnded(TReplyKind kind, bool aborted, uint32_t readMs) {
  const uint32_t quiet = std::min(readMs, kMaxQuietMs);
  switch (kind) {
    case TReplyKind::Probe:
      return;
    case TReplyKind::ActionReply:
      // An aborted one stays the command set's to wait for.
      if (!aborted) Add({TReplyKind::Answer, false, quiet});
      return;
    case TReplyKind::Report:
      OweEnd();
      return;
    case TReplyKind::BlockRest:
      // Its silence is the block's end; an abort leaves the rest to come.
      if (aborted) Add({TReplyKind::Block, true, quiet});
      return;
    case TReplyKind::Block:
      Add({TReplyKind::Block, true, quiet});
      return;
    case TReplyKind::Answer:
    case TReplyKind::StatusAnswer:
    case TReplyKind::AnyLine:
      Add({kind, aborted, quiet});
      return;
  }
}

void TReplyAccount::OweEnd() { ++ends_; }

bool TReplyAccount::ActionLineSent() {
  const bool doubt = ends_ != 0 || endsInDoubt_ != 0;
  endsInDoubt_ += ends_;
  ends_ = 0;
  return doubt;
}

void TReplyAccount::AtRest() { ends_ = endsInDoubt_ = 0; }

bool TReplyAccount::PayReply() {
  if (replies_.empty()) return false;
  // A block takes every line until the line is quiet.
  if (replies_.front().kind != TReplyKind::Block) replies_.pop_front();
  return true;
}

bool TReplyAccount::PayOwedEnd() {
  if (ends_ != 0) {
    --ends_;
    return true;
  }
  // The host's own command may have been answered by an end line.
  if (!replies_.empty() && replies_.front().kind == TReplyKind::AnyLine) {
    replies_.pop_front();
    return true;
  }
  return false;
}

bool TReplyAccount::PayEndInDoubt() {
  if (endsInDoubt_ == 0) return false;
  --endsInDoubt_;
  return true;
}

bool TReplyAccount::Unsettled() const { return !replies_.empty() && replies_.front().SettlesByQuiet(); }

uint32_t TReplyAccount::QuietMs() const {
  uint32_t ms = 0;
  for (const Reply& r : replies_) {
    if (!r.SettlesByQuiet()) break;
    ms = std::max(ms, r.quietMs);
  }
  return ms;
}

void TReplyAccount::Settle() {
  while (!replies_.empty() && replies_.front().SettlesByQuiet()) replies_.pop_front();
}

TLineRoute RouteLine(TReplyAccount& account, TStatusWaits& waits, const std::string& line, bool statusLine,
                     std::optional<TReplyKind> reading) {
  const TLineShape shape = ShapeOf(line, statusLine);
  if (shape == TLineShape::End) {
    // An end comes whenever its action ends: the move that waits for it
    // first, then an end owed, then a read that awaits a report (an end in
    // doubt may have come as one with its action's), then an end in doubt.
    if (waits.Offer(line)) return TLineRoute::Wait;
    if (account.PayOwedEnd()) return TLineRoute::Owed;
    if (reading && TakesEndLines(*reading)) return TLineRoute::Read;
    if (account.PayEndInDoubt()) return TLineRoute::Owed;
    return TLineRoute::Unclaimed;
  }
  // Replies come in the order their lines went out.
  if (account.PayReply()) return TLineRoute::Owed;
  // The letters alone are a status query's answer when one is read, even
  // while a move waits around it; else a waiting move may take them, or the
  // host.
  if (shape == TLineShape::Status) {
    if (reading && TakesStatusLetters(*reading)) return TLineRoute::Read;
    return waits.Offer(line) ? TLineRoute::Wait : TLineRoute::Unclaimed;
  }
  return reading ? TLineRoute::Read : TLineRoute::Unclaimed;
}

bool TakesQueuedLine(TLineShape shape, TReplyKind kind) {
  // A drain lets every line go.
  return shape != TLineShape::End || TakesEndLines(kind) || kind == TReplyKind::Probe;
}
