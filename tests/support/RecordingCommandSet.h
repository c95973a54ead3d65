// A command set for tests, generated from the operations table: every one of
// the virtual operations (all slots but the constructor) records its call with its arguments and answers
// what the test scripted (zeros when nothing was scripted).  Safe to call
// from several threads.
#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commandsets/zv_St_ger.h"

// One recorded call.  Arguments are kept by value in their declared type;
// a configuration record (TZV_ControlPars&, TZV_CalibPar&) is kept as its
// address (const void*), and so is a pointer argument.
struct StCall {
  StOp Op;
  std::vector<std::any> Args;

  std::string_view Name() const { return StOpName(Op); }
  // Argument i in its declared type (throws std::bad_any_cast on a mismatch).
  template <class T>
  T Arg(size_t i) const {
    return std::any_cast<T>(Args.at(i));
  }
  // Argument i of any integer, character, enumeration or bool type, widened.
  int64_t IntArg(size_t i) const;
};

class RecordingCommandSet : public Tst_ger {
 public:
  explicit RecordingCommandSet(TZelvoGer* AControl = nullptr) : Tst_ger(AControl) {}

#define ZV_ST_OP(Slot, Name, Result, Default, ...) Result Name(ZV_ST_PARAMS(__VA_ARGS__)) override;
#include "commandsets/StOps.def"

  // The result op answers from now on; the value's type must be the
  // operation's result type.
  template <class T>
  void SetResult(StOp op, T value) {
    std::lock_guard<std::mutex> g(lock_);
    results_[op] = std::any(std::move(value));
  }
  // What op writes into its output parameter number param (0 for the first
  // parameter); the type must be the parameter's.
  template <class T>
  void SetOutput(StOp op, size_t param, T value) {
    std::lock_guard<std::mutex> g(lock_);
    outputs_[{op, param}] = std::any(std::move(value));
  }
  // Runs after op is recorded and before it answers, outside the fake's
  // lock; it may throw to make op fail, or block to hold op.
  void SetAction(StOp op, std::function<void()> action);
  // op answers as Tst_ger does (after it is recorded and its action ran), so
  // the base logic of op runs against the fake's other operations.
  void UseBase(StOp op);

  std::vector<StCall> Calls() const;
  std::vector<StCall> CallsTo(StOp op) const;
  size_t CountOf(StOp op) const;
  // Forgets the calls; scripted answers stay.
  void ClearCalls();

 private:
  // Records a call and runs its action; true when op answers as the base.
  bool Enter(StOp op, std::vector<std::any> args);
  // Copies of what was scripted for output param and for the result of op;
  // empty when nothing was.
  std::any ScriptedOutput(StOp op, size_t param) const;
  std::any ScriptedResult(StOp op) const;

  mutable std::mutex lock_;
  std::vector<StCall> calls_;
  std::map<StOp, std::any> results_;
  std::map<std::pair<StOp, size_t>, std::any> outputs_;
  std::map<StOp, std::function<void()>> actions_;
  std::set<StOp> base_;
};
