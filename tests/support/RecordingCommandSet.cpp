#include "support/RecordingCommandSet.h"

#include <stdexcept>

int64_t StCall::IntArg(size_t i) const {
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

#define ZV_ST_OP(Slot, Name, Result, Default, ...)                                   \
  Result RecordingCommandSet::Name(ZV_ST_PARAMS(__VA_ARGS__)) {                      \
    return Answer<Result ZV_ST_COMMA_TYPES(__VA_ARGS__)>(                            \
        static_cast<StOp>(Slot),                                                     \
        [&]() -> Result { return Tst_ger::Name(ZV_ST_NAMES(__VA_ARGS__)); }           \
            ZV_ST_COMMA_NAMES(__VA_ARGS__));                                          \
  }
#include "commandsets/StOps.def"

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
