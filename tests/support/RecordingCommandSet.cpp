/*
 * Generates the body of each operation from the operations table. A call first goes through Enter,
 * which stores its arguments, runs the scripted action and says whether the base class answers. If
 * not, the scripted outputs are written and the scripted result is returned. One mutex guards the
 * calls and the scripts; it is released while an action or the base runs, so these may call back
 * into the fake.
 */
#include "support/RecordingCommandSet.h"

#include <stdexcept>

// Left unoptimised: hundreds of generated overrides cost the optimiser and its
// debug-info tracking half a minute, and a test fake gains nothing from it.
#pragma GCC optimize("O0")

int64_t StCall::IntArg(size_t i) const {
  // any_cast matches the exact type and does not convert, so each kept type needs its own try; a
  // type not listed here ends in bad_any_cast. An index past the end throws std::out_of_range.
  const std::any& a = Args.at(i);
  if (auto* v = std::any_cast<bool>(&a)) return *v;
  if (auto* v = std::any_cast<char>(&a)) return *v;
  if (auto* v = std::any_cast<int8_t>(&a)) return *v;
  if (auto* v = std::any_cast<uint8_t>(&a)) return *v;
  if (auto* v = std::any_cast<uint16_t>(&a)) return *v;
  if (auto* v = std::any_cast<int32_t>(&a)) return *v;
  if (auto* v = std::any_cast<uint32_t>(&a)) return *v;
  if (auto* v = std::any_cast<TZV_Dimension>(&a)) return *v;
  if (auto* v = std::any_cast<TReglerMode>(&a)) return *v;
  throw std::bad_any_cast();
}

namespace {

// How an argument is kept: a configuration record and a pointer by address,
// everything else as a copy of its declared type.
template <class Decl>
std::any Recorded(const std::remove_reference_t<Decl>& value) {
  using T = std::remove_cvref_t<Decl>;
  // Only the address is kept, so a test may compare it later but may read through it only while
  // the caller's record still exists.
  if constexpr (std::is_same_v<T, TZV_ControlPars> || std::is_same_v<T, TZV_CalibPar>)
    return std::any(static_cast<const void*>(&value));
  else if constexpr (std::is_pointer_v<T>)
    return std::any(static_cast<const void*>(value));
  else
    return std::any(T(value));
}

template <class Decl>
void WriteOutput(const std::any& scripted, std::remove_reference_t<Decl>& value) {
  if constexpr (kStIsOutput<Decl>) {
    // With nothing scripted the caller's variable keeps its value. A script of another type throws
    // bad_any_cast here, during the call, not when it was set.
    if (scripted.has_value()) value = std::any_cast<std::remove_cvref_t<Decl>>(scripted);
  }
}

template <class Result>
Result ScriptedOr(const std::any& scripted) {
  if constexpr (!std::is_void_v<Result>) {
    if (scripted.has_value()) return std::any_cast<Result>(scripted);
    return Result();
  }
}

}  // namespace

// Each operation: record, run the action, then answer as the base or with
// what was scripted.
#define ZV_FAKE_RECORD(T, n) , Recorded<T>(n)
// The count goes up for inputs too, so SetOutput numbers a parameter by its place in the whole
// list: an output after one input is number 1.
#define ZV_FAKE_OUTPUT(T, n) \
  WriteOutput<T>(kStIsOutput<T> ? ScriptedOutput(op, param) : std::any(), n); \
  ++param;
#define ZV_ST_OP(Slot, Name, Result, Default, ...)                                        \
  Result RecordingCommandSet::Name(ZV_ST_PARAMS(__VA_ARGS__)) {                           \
    const StOp op = static_cast<StOp>(Slot);                                              \
    if (Enter(op, std::vector<std::any>{std::any() ZV_PP_EACH(ZV_FAKE_RECORD, __VA_ARGS__)})) \
      return Tst_ger::Name(ZV_ST_NAMES(__VA_ARGS__));                                     \
    [[maybe_unused]] size_t param = 0;                                                    \
    ZV_PP_EACH(ZV_FAKE_OUTPUT, __VA_ARGS__)                                               \
    return ScriptedOr<Result>(ScriptedResult(op));                                        \
  }
#include "commandsets/StOps.def"

bool RecordingCommandSet::Enter(StOp op, std::vector<std::any> args) {
  args.erase(args.begin());  // the placeholder that lets an empty list compile
  std::function<void()> action;
  bool useBase = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Stored before the action runs, so a call whose action throws or blocks is already counted.
    calls_.push_back(StCall{op, std::move(args)});
    auto it = actions_.find(op);
    // Copied so that it can run after the lock is released; the mutex is not recursive, and an
    // action that calls the fake would otherwise deadlock.
    if (it != actions_.end()) action = it->second;
    useBase = base_.count(op) != 0;
  }
  // Outputs and result are looked up after this, so an action can script the answer to its own
  // call. The choice of the base is already made, so UseBase called here counts from the next
  // call.
  if (action) action();
  return useBase;
}

std::any RecordingCommandSet::ScriptedOutput(StOp op, size_t param) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = outputs_.find({op, param});
  return it == outputs_.end() ? std::any() : it->second;
}

std::any RecordingCommandSet::ScriptedResult(StOp op) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = results_.find(op);
  return it == results_.end() ? std::any() : it->second;
}

// Replaces an earlier action; an empty function switches it off.
void RecordingCommandSet::SetAction(StOp op, std::function<void()> action) {
  std::lock_guard<std::mutex> g(lock_);
  actions_[op] = std::move(action);
}

void RecordingCommandSet::UseBase(StOp op) {
  std::lock_guard<std::mutex> g(lock_);
  base_.insert(op);
}

std::vector<StCall> RecordingCommandSet::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

std::vector<StCall> RecordingCommandSet::CallsTo(StOp op) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<StCall> out;
  for (const StCall& c : calls_)
    if (c.Op == op) out.push_back(c);
  return out;
}

size_t RecordingCommandSet::CountOf(StOp op) const {
  std::lock_guard<std::mutex> g(lock_);
  size_t n = 0;
  for (const StCall& c : calls_) n += c.Op == op;
  return n;
}

void RecordingCommandSet::ClearCalls() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}
