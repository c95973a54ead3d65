// The controller object's core: creation, the command record and its one
// way to the command thread, the abort, the property accessors and the
// generic routines that run one command by its number with one value.
#include "api/ZelvoControl.h"
#include "platform/Thread.h"

#include <cstring>
#include <functional>

#include "api/ZelvoControlImpl.h"
#include "commandsets/LanguageTexts.h"
#include "common/Exceptions.h"
#include "common/ZvTypes.h"
#include "execution/ControlWindows32.h"
#include "execution/GUIHandler.h"
#include "execution/ZVConnect.h"
#include "execution/ZVLog.h"
#include "platform/TextCodec.h"
#include "platform/ThreadId.h"

#include "api/ZCFront.def"
#include "api/ZCByNumber.def"

namespace {
// Counts constructions and is not lowered when an object goes, so it supplies log numbers rather
// than the number of live objects: create two, free one, create another, and the newest gets 3.
std::atomic<int32_t> gCreatedCount{0};
}  // namespace

int32_t TZelvoControl::CreatedCount() { return gCreatedCount.load(); }

// The object keeps its own reference to the GUI handler, so the handler cannot go before the
// destructor has deregistered from it. The log comes first in the body, because the translation
// hook and the window registration both need it.
TZelvoControl::TZelvoControl(std::shared_ptr<TGUIHandler> GUIHandler) : FGUIHandler(std::move(GUIHandler)) {
  // The number comes from the increment itself, not from a second read of the counter, so two
  // objects built at once on different threads never share one.
  FLogNumber = ++gCreatedCount;
  // From here on the unload can tell the process's exit from an unload.
  platform::WatchProcessExit();
  FLogHandler = std::make_shared<TZVLog>(FLogNumber);
  // A plain pointer beside the shared one, because the registration with the GUI handler below
  // passes the address of this member. The member must therefore stay in place until the
  // destructor calls Remove.
  FLogRaw = FLogHandler.get();
  // A small shared block stands between the log and this object. The log's hook holds the block
  // and not the object, so a log that outlives the controller finds Owner null instead of a
  // dangling pointer.
  FAsyncTranslator = std::make_shared<TAsyncTranslator>();
  FAsyncTranslator->Owner = this;
  FLogHandler->SetTranslateAsyncErrorStringList(
      [translator = FAsyncTranslator](const std::vector<std::string>& in, std::vector<std::string>& out) {
        // Held through the whole translation, not just the test of Owner: the destructor takes the
        // same lock before it clears Owner, so the object cannot go in mid-translation. With Owner
        // null the hook reports kZvOk and leaves out untouched.
        std::lock_guard<std::mutex> lock(translator->Lock);
        return translator->Owner ? translator->Owner->TranslateAsyncErrorList(in, out) : kZvOk;
      });
#if defined(ZELVO_BUILD32)
  FWindows = std::make_unique<TControlWindows>(FLogHandler, FLogNumber);
#else
  if (TGUIHandler* gui = GUI()) FGUIID = gui->Add(&FLogRaw);
#endif
  SetLanguage("ENG");
}

// The order counts. The translator is detached first, since a command thread that outlives its
// stop may still use the log; then the thread is stopped, and only then does the display side go.
// The members are destroyed after all of that.
TZelvoControl::~TZelvoControl() {
  {
    // Waits for a translation under way; none starts afterwards.
    std::lock_guard<std::mutex> lock(FAsyncTranslator->Lock);
    FAsyncTranslator->Owner = nullptr;
  }
  // A command thread left running (its owner did not disconnect) is stopped
  // as DisconnectB does; one that outlives its bound holds the log, never
  // this object.  Nobody else holds the object, so no connect comes in
  // between.
  StopThread(true, EndCallbacks().fromCallback);
#if defined(ZELVO_BUILD32)
  // The timer ends before the windows and the log go.
  FWindows.reset();
#else
  // Deregisters while FLogRaw and the log still live, as Add was given that member's address.
  if (TGUIHandler* gui = GUI()) gui->Remove(FGUIID);
#endif
}

// Step and handler table change together under the connect lock, so whoever holds that lock sees a
// matching pair. Only the pointer to the table is stored: the table must outlive its use here.
void TZelvoControl::SetConnectStep(TZVConnectStep step, const TZVHandlerTable* handlers) {
  std::lock_guard<std::recursive_mutex> lock(FConnectLock);
  FConnectStep = std::move(step);
  FHandlers = handlers;
}

// Must run on a record before any value or text goes in, since it wipes all of it. The zeros
// matter later too: they are what a get hands back when the command never ran.
void TZelvoControl::InitCommandPar(TZV_CommandPar& Par, int32_t Command) {
  std::memset(static_cast<void*>(&Par), 0, sizeof(Par));
  Par.Size = kCommandParSize;
  Par.Command = Command;
#if !defined(ZELVO_BUILD32)
  // Every axis counts as used unless the caller says otherwise; the TBOV4 overload of
  // CommandRoutineSet overwrites these entries.
  for (auto& used : Par.UsedAxis) used = 1;
#endif
}

// Hands out a counted reference taken under the lock, so the caller can go on using the thread
// object after the member has been changed.
std::shared_ptr<TZelvoCommThread> TZelvoControl::CommThread() const {
  std::lock_guard<std::mutex> lock(FThreadLock);
  return ZVCommThread;
}

// Commands built in this file all pass through here. The result is the ErrorCode left in the
// record once ExecCommand returns. Without a connection the record is not handed over and stays as
// the caller filled it, its ErrorCode included.
int32_t TZelvoControl::ExecCmd(TZV_CommandPar& Par) {
  int32_t result = kZvOk;
  try {
    // Held for the whole command: a disconnect meanwhile never frees it.
    std::shared_ptr<TZelvoCommThread> thread = CommThread();
    // Both are tested, as the flag and the thread reference are separate members and a disconnect
    // on another thread may come between the two reads.
    if (!ConnectedRead() || !thread) {
      result = kZvErrNotConnected;
      FLogHandler->AddErrorStr(ZvErrorText(kZvErrNotConnected));
    } else {
      Par.CallingThreadID = static_cast<uint32_t>(platform::CurrentThreadId());
      thread->ExecCommand(Par);
      result = Par.ErrorCode;
    }
  } catch (const std::exception& e) {
    // Any failure of the hand-over (ours are Exception, the standard
    // library's std::exception) is 4003, and the host hears of it.
    result = kZvErrUnexpected;
    FLogHandler->AddErrorStr(GetLanguageText(ltError) + " " + e.what() + " (" + ExceptionClassName(e) + ")");
  }
  // Outside the try block, so whatever the host's procedure raises is not turned into
  // kZvErrUnexpected. The pointer is loaded once into proc: clearing it on another thread cannot
  // slip between the test and the call.
  if (result != kZvOk && FRaiseExceptions.load()) {
    if (TZV_ExceptionProc proc = FExceptionProc.load()) proc(result);
  }
  return result;
}

// Property accessors.  The three records are taken only at their own size.

int32_t TZelvoControl::AxesRead() { return FAxes.load(); }
void TZelvoControl::AxesWrite(int32_t Value) { FAxes.store(Value); }
bool TZelvoControl::ConnectedRead() { return FConnected.load(); }

// Returns a copy made under the lock, so the caller sees no half-written record; changing the copy
// has no effect until it is written back.
TZV_ControlInitPar TZelvoControl::ControlInitParRead() {
  std::lock_guard<std::mutex> lock(FRecordLock);
  return FControlInitPar;
}
void TZelvoControl::ControlInitParWrite(const TZV_ControlInitPar& Value) {
  // A record of another size is dropped without an error, and the next read still gives the old
  // one. The test needs no lock, as it looks only at the caller's record.
  if (Value.Size != kControlInitParSize) return;
  std::lock_guard<std::mutex> lock(FRecordLock);
  FControlInitPar = Value;
}
TZV_ControlPars TZelvoControl::ControlParsRead() {
  std::lock_guard<std::mutex> lock(FRecordLock);
  return FControlPars;
}
void TZelvoControl::ControlParsWrite(const TZV_ControlPars& Value) {
  if (Value.Size != static_cast<int32_t>(sizeof(TZV_ControlPars))) return;
  std::lock_guard<std::mutex> lock(FRecordLock);
  FControlPars = Value;
}
TZV_CalibPar TZelvoControl::CalibParRead() {
  std::lock_guard<std::mutex> lock(FRecordLock);
  return FCalibPar;
}
void TZelvoControl::CalibParWrite(const TZV_CalibPar& Value) {
  if (Value.Size != static_cast<int32_t>(sizeof(TZV_CalibPar))) return;
  std::lock_guard<std::mutex> lock(FRecordLock);
  FCalibPar = Value;
}
TExtCallBackFct TZelvoControl::ExtCallBackFctRead() { return m_ExtCallBackFunct.load(); }
void TZelvoControl::ExtCallBackFctWrite(TExtCallBackFct Value) { m_ExtCallBackFunct.store(Value); }
void* TZelvoControl::ExtCallBackObjectPointerRead() { return m_ExtCallBackObjectPointer.load(); }
void TZelvoControl::ExtCallBackObjectPointerWrite(void* Value) { m_ExtCallBackObjectPointer.store(Value); }

// Axes count from 1 and the array from 0, so axis 4 reads AxisPars[3]; 0 or 5 gives an empty text.
// The unit comes from the stored record and asks the controller nothing, so it is as current as
// the last ReadControlPars or ControlParsWrite.
std::string TZelvoControl::GetUnitStr(int32_t Axis) {
  if (Axis < 1 || Axis > 4) return {};
  return DimensionUnitStr(ControlParsRead().AxisPars[Axis - 1].Dimension);
}

int32_t TZelvoControl::Initialize(const std::string& Workpath) {
#if defined(ZELVO_BUILD32)
  FWindows->LoadProtSettings(Workpath);
#else
  if (TGUIHandler* gui = GUI()) gui->LoadParameter(FGUIID, Workpath);
#endif
  // The display settings and the log get the path before the record lock is taken, so neither call
  // runs under it.
  FLogHandler->SetWorkPath(Workpath);
  std::lock_guard<std::mutex> lock(FRecordLock);
  FWorkpath = Workpath;
  return kZvOk;
}

std::string TZelvoControl::Workpath() const {
  std::lock_guard<std::mutex> lock(FRecordLock);
  return FWorkpath;
}

// In ExecCmd this only decides whether the host's exception procedure is called with the error
// code; no C++ exception is thrown for it.
int32_t TZelvoControl::SetRaiseExceptions(bool Value) {
  FRaiseExceptions.store(Value);
  return kZvOk;
}

// Goes straight to the thread object and not through ExecCmd, since an abort is meant for a
// command that may still be running. Without a connection it only returns the code: no log line,
// no exception procedure.
int32_t TZelvoControl::SetAbortFlag() {
  std::shared_ptr<TZelvoCommThread> thread = CommThread();
  if (!ConnectedRead() || !thread) return kZvErrNotConnected;
  thread->DoSetAbortFlag();
  return kZvOk;
}

int32_t TZelvoControl::ReadControlPars() {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::ReadControlPars);
  zcimpl::RecordTexts texts{r};
  // The handler fills a copy of the record, which then replaces it whatever
  // the result: fields the read-out did not reach keep their values.
  auto copy = std::make_unique<TZV_ControlPars>(ControlParsRead());
  // Set whatever size the stored record carried, as that one may never have been filled.
  copy->Size = static_cast<int32_t>(sizeof(TZV_ControlPars));
  // The command record carries only the address, so copy must live until ExecCmd has returned.
  // FRecordLock is not held meanwhile, which leaves the other accessors usable during a long
  // read-out.
  SetRecordAddress(r, copy.get());
  const int32_t result = ExecCmd(r);
  if (result == kZvErrNotConnected) return result;  // nothing was read
  std::lock_guard<std::mutex> lock(FRecordLock);
  FControlPars = *copy;
  return result;
}

// The generic routines: one command by its number with one value in the
// overload's own field.  A get copies the field back whatever the result.

int32_t TZelvoControl::RunByNumber(int32_t Konstante, const std::function<void(TZV_CommandPar&)>& fill,
                                   const std::function<void(const TZV_CommandPar&)>& take) {
  TZV_CommandPar r;
  InitCommandPar(r, Konstante);
  zcimpl::RecordTexts texts{r};
  // Runs after the defaults are in, so it may override them. Either function may be empty: a set
  // passes no take, a get without input no fill.
  if (fill) fill(r);
  const int32_t result = ExecCmd(r);
  // Runs before the record and texts leave scope, so a text can still be copied out. It also runs
  // on failure: an int32_t get without a connection turns a Variable of 7 into 0, so callers must
  // check the result first.
  if (take) take(r);
  return result;
}

int32_t TZelvoControl::CommandRoutineSet(int32_t Konstante, int32_t Variable) {
  return RunByNumber(Konstante, [&](TZV_CommandPar& r) { r.IntValue = Variable; }, {});
}
int32_t TZelvoControl::CommandRoutineSet(int32_t Konstante, const TIntArray4& Variable) {
  // The length is that of the record's field, so the field and the caller's array must be equally
  // large.
  return RunByNumber(Konstante, [&](TZV_CommandPar& r) { std::memcpy(r.IntArray, Variable.data(), sizeof(r.IntArray)); }, {});
}
int32_t TZelvoControl::CommandRoutineSet(int32_t Konstante, const TDV4& Variable) {
  return RunByNumber(Konstante, [&](TZV_CommandPar& r) { r.Vec = Variable; }, {});
}
int32_t TZelvoControl::CommandRoutineSet(int32_t Konstante, bool Variable) {
  return RunByNumber(Konstante, [&](TZV_CommandPar& r) { r.BoolValue = Variable ? 1 : 0; }, {});
}
int32_t TZelvoControl::CommandRoutineSet(int32_t Konstante, const TBOV4& Variable) {
#if defined(ZELVO_BUILD32)
  (void)Variable;
  // This record takes no axis flags from here: the command runs with the defaults alone.
  return RunByNumber(Konstante, {}, {});
#else
  return RunByNumber(Konstante, [&](TZV_CommandPar& r) { std::memcpy(r.UsedAxis, Variable.data(), sizeof(r.UsedAxis)); }, {});
#endif
}
int32_t TZelvoControl::CommandRoutineSet(int32_t Konstante, int16_t Achse, bool Variable) {
  return RunByNumber(Konstante, [&](TZV_CommandPar& r) {
    // The axis takes IntValue here because the value itself needs BoolValue. In the int32_t
    // overload below IntValue holds the value, so the axis moves to another field.
    r.IntValue = Achse;
    r.BoolValue = Variable ? 1 : 0;
  }, {});
}
int32_t TZelvoControl::CommandRoutineSet(int32_t Konstante, int16_t Achse, int32_t Variable) {
  return RunByNumber(Konstante, [&](TZV_CommandPar& r) {
#if defined(ZELVO_BUILD32)
    (void)Achse;
#else
    // Only the low 8 bits are kept: axis 4 stays 4, but 300 would arrive as 44.
    r.Smallint = static_cast<int8_t>(Achse);
#endif
    r.IntValue = Variable;
  }, {});
}

int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, int32_t& Variable) {
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.IntValue; });
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, TIntArray4& Variable) {
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { std::memcpy(Variable.data(), r.IntArray, sizeof(r.IntArray)); });
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, TIntArray2& Variable) {
#if defined(ZELVO_BUILD32)
  (void)Variable;
  return RunByNumber(Konstante, {}, {});
#else
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { std::memcpy(Variable.data(), r.IntArray2, sizeof(r.IntArray2)); });
#endif
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, double& Variable) {
#if defined(ZELVO_BUILD32)
  // One value travels in Vec.x in the 32-bit record.
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.Vec.x; });
#else
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.SingleDouble; });
#endif
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, TDV4& Variable) {
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.Vec; });
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, bool& Variable) {
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.BoolValue != 0; });
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, TBOV4& Variable) {
#if defined(ZELVO_BUILD32)
  (void)Variable;
  return RunByNumber(Konstante, {}, {});
#else
  // InitCommandPar presets these entries to 1, so without a connection this get yields ones, not
  // zeros.
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { std::memcpy(Variable.data(), r.UsedAxis, sizeof(r.UsedAxis)); });
#endif
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, std::string& Variable) {
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.StrValue.Get(); });
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, int16_t Achse, int32_t& Variable) {
#if defined(ZELVO_BUILD32)
  (void)Achse;
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.IntValue; });
#else
  return RunByNumber(
      Konstante, [&](TZV_CommandPar& r) { r.Smallint = static_cast<int8_t>(Achse); },
      [&](const TZV_CommandPar& r) { Variable = r.IntValue; });
#endif
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, int16_t Achse, bool& Variable) {
#if defined(ZELVO_BUILD32)
  (void)Achse;
  return RunByNumber(Konstante, {}, [&](const TZV_CommandPar& r) { Variable = r.BoolValue != 0; });
#else
  // The axis travels in IntArray2[0] here and in the char overload, but in Smallint in the int32_t
  // one. A command's handler must read the field that its overload fills.
  return RunByNumber(
      Konstante, [&](TZV_CommandPar& r) { r.IntArray2[0] = Achse; },
      [&](const TZV_CommandPar& r) { Variable = r.BoolValue != 0; });
#endif
}
int32_t TZelvoControl::CommandRoutineGet(int32_t Konstante, int16_t Achse, char& Variable) {
#if defined(ZELVO_BUILD32)
  (void)Achse;
  (void)Variable;
  // Variable keeps the caller's value, whatever the result.
  return RunByNumber(Konstante, {}, {});
#else
  return RunByNumber(
      Konstante, [&](TZV_CommandPar& r) { r.IntArray2[0] = Achse; },
      [&](const TZV_CommandPar& r) { Variable = r.AnsiCharacter; });
#endif
}

int32_t TZelvoControl::SetManModeLinktoAxis(const TCharArray2& Value) {
  TZV_CommandPar r;
  InitCommandPar(r, ZVCmd::SetManModeLinktoAxis);
  zcimpl::RecordTexts texts{r};
  // Two characters of the 8-bit code page, one byte each ("?" for a
  // character it lacks).
  std::string link;
  for (char16_t c : Value) {
    const std::string one = platform::Utf8ToCp1252(platform::Utf16ToUtf8(std::u16string_view(&c, 1)));
    // Exactly one byte is added per element, so positions hold: if the first character has no
    // single-byte form and the second is Y, the link is "?Y", not "Y". The euro sign takes three
    // bytes in UTF-8 but one in the code page, so it passes.
    link += one.size() == 1 ? one : std::string("?");
  }
  SetAString(r, link);
  return ExecCmd(r);
}
