// What a controller still owes to exchanges that ended before their reply
// came, kept by kind, and where each line that comes goes.  One account per
// interface, under the lock that guards its received lines; the serial, PP
// and card interfaces route their lines through the same rule.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class TStatusWaits;

// What a read waits for: which lines are its reply, and what the controller
// still owes when the read ends without it (an abort, a time-out).
enum class TReplyKind : uint8_t {
  Answer,        // an answer line; never a move's end line
  StatusAnswer,  // a status query's answer: the status letters alone
  Report,        // a report that ends an action: a move's end line, the
                 // short move's, calibration's, range measurement's, stop's
                 // or hand wheel's report (status letters and a ".")
  AnyLine,       // any line: the host's own command
  Block,         // the first line of a block of lines (a configuration)
  BlockRest,     // a further line of a block: its silence ends the block
  Probe,         // a line that may come or not (a drain, a handshake's try):
                 // nothing is owed
  ActionReply,   // the reply a legacy controller sends once its action is
                 // done: the command set waits for an aborted one itself,
                 // so only a time-out leaves it to the account
};

// The three shapes of a controller's line, one per meaning.
enum class TLineShape : uint8_t {
  Answer,  // anything but a status line (an empty entry: a refused line)
  Status,  // the status letters alone: a status query's answer
  End,     // the status letters and a ".": a move's end line or a report
};

// A move's end line: a status line whose letters a "." follows.  A status
// query's answer has the letters alone.
bool IsMoveEndShape(std::string_view statusLine);
inline TLineShape ShapeOf(std::string_view line, bool statusLine) {
  if (!statusLine) return TLineShape::Answer;
  return IsMoveEndShape(line) ? TLineShape::End : TLineShape::Status;
}

// Which reads a move's end line that no wait takes goes to: those that await
// a report or any line.
bool TakesEndLines(TReplyKind kind);
// Whether a status query's answer (the letters alone) is the read's own
// rather than a waiting move's.
bool TakesStatusLetters(TReplyKind kind);

// What the controller owes:
// - replies to exchanges that ended early, in the order their lines went
//   out.  An aborted exchange's reply comes and is certain; a timed-out
//   exchange's may never come (a controller leaves a command it does not
//   know unanswered) and is settled by a quiet line before the next exchange
//   writes, unless a certain one is owed before it.  A block owes lines
//   until the line is quiet.
// - ends: reports and move end lines of actions whose wait ended early.
//   They come whenever the action ends, so they are matched by their shape.
// - ends in doubt: ends owed when a new action's line went out; they may
//   come as one with its end, or apart.  A move that then waits asks the
//   axes; at rest, nothing is in doubt any more.
// A line owed is dropped when it comes; nobody waits for it but a settle.
class TReplyAccount {
 public:
  // A settle waits for quiet at most this long, however long the read was.
  static constexpr uint32_t kMaxQuietMs = 500;
  // Replies owed beyond this many are given up, the oldest first: each one
  // that never comes costs one later reply, so a longer list only costs more.
  static constexpr size_t kMaxOwedReplies = 64;

  // A read of kind ended without its reply.  aborted: it was aborted, else
  // it ran out of its readMs.
  void ReadEnded(TReplyKind kind, bool aborted, uint32_t readMs);
  // A wait for an action's end (a move's position wait) ended without it.
  void OweEnd();
  // A line goes out that ends every action the controller runs (a move, a
  // stop).  True when an end was owed or in doubt: the first end line after
  // it may be an earlier action's.
  bool ActionLineSent();
  // The axes were found at rest after a move in doubt: every end has come.
  void AtRest();

  // A line that came, not a move's end: true when it is owed (dropped).
  bool PayReply();
  // A move's end line that no wait takes: true when an end is owed (not in
  // doubt), or the host's own command awaits its reply.
  bool PayOwedEnd();
  // A move's end line that no wait or read takes: true when an end was in
  // doubt.
  bool PayEndInDoubt();

  // The oldest reply owed is one that only a quiet line settles.  One
  // behind a reply that surely comes is not: the controller answers in
  // order, so its silence says nothing yet.
  bool Unsettled() const;
  // How long the line must be quiet to settle it.
  uint32_t QuietMs() const;
  // The line was quiet: the replies owed ahead of the first that surely
  // comes are given up (they may never come), and a block is over.
  void Settle();

  bool Owes() const { return !replies_.empty() || ends_ != 0 || endsInDoubt_ != 0; }
  size_t OwedReplies() const { return replies_.size(); }
  uint32_t OwedEnds() const { return ends_; }
  uint32_t EndsInDoubt() const { return endsInDoubt_; }

 private:
  struct Reply {
    TReplyKind kind;  // Answer, StatusAnswer, AnyLine or Block
    bool certain;     // aborted: it comes
    uint32_t quietMs;
    // Settled by a quiet line rather than by its one line.
    bool SettlesByQuiet() const { return !certain || kind == TReplyKind::Block; }
  };
  void Add(Reply r);
  std::deque<Reply> replies_;
  uint32_t ends_ = 0;
  uint32_t endsInDoubt_ = 0;
};

// Where a line that came goes.
enum class TLineRoute : uint8_t {
  Wait,       // a position wait took it
  Read,       // the read in progress (or the next read) takes it
  Owed,       // owed: dropped
  Unclaimed,  // nobody awaits it: the host may take it, else the next read
};

// The one rule for a line that came, under the lock that guards account
// (which the waits' offers must share, so that a wait that ends knows
// whether its line came): a move's end line goes to a waiting move, else to
// a read that takes ends, else pays an end owed; any other line pays the
// oldest reply owed, and a status query's own answer goes to its read even
// while a move waits around it.  reading: the kind of the read in progress.
TLineRoute RouteLine(TReplyAccount& account, TStatusWaits& waits, const std::string& line, bool statusLine,
                     std::optional<TReplyKind> reading);
// Whether a read of kind takes a queued line of shape: a move's end line
// answers no query, and stays for a read that awaits a report.
bool TakesQueuedLine(TLineShape shape, TReplyKind kind);
