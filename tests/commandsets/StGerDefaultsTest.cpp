// Every operation of the base command set, driven from the operations table:
// each answers its default, writes outputs only where its default says so,
// and never touches the interface.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commandsets/zv_St_ger.h"
#include "interfaces/if_Ger.h"

// This file is left unoptimised: hundreds of generated checks cost the optimiser and
// its debug-info tracking a minute, and the checks gain nothing from it.
#pragma GCC optimize("O0")

namespace {

// An interface that counts every call a command set makes on it.
class CountingInterface : public TIFACE_GER {
 public:
  CountingInterface() : TIFACE_GER(nullptr) {}
  void Init(const std::string&, uint32_t) override { ++calls; }
  void Init(const std::string&, uint32_t, bool) override { ++calls; }
  void Reset() override { ++calls; }
  void SetAbortFlag(bool) override { ++calls; }
  int InQueLen() override { return ++calls, 0; }
  int OutQueLen() override { return ++calls, 0; }
  bool CheckState() override { return ++calls, true; }
  void ReadString(std::string&) override { ++calls; }
  void WriteString(const std::string&, bool) override { ++calls; }
  void WaitForPosCmd(std::string&) override { ++calls; }
  void InitWaitPosCmd() override { ++calls; }
  void ClearInputBuffer() override { ++calls; }
  void FlushBuffer(int) override { ++calls; }
  void SetThreadPriority(int) override { ++calls; }
  int SetOsziDataUser(TNotifyFct) override { return ++calls, 0; }
  int calls = 0;
};

// A buffer for the pointer argument (GetConfig fills BSize bytes of it).
unsigned char gBuffer[64];

// A value of each parameter type that no default produces, so an output that
// a default leaves alone is seen to keep it.
template <class T>
T Marker() {
  if constexpr (std::is_same_v<T, bool>) return true;
  else if constexpr (std::is_same_v<T, char>) return 'q';
  else if constexpr (std::is_same_v<T, void*>) return gBuffer;
  else if constexpr (std::is_same_v<T, TZelvoGer*>) return nullptr;
  else if constexpr (std::is_enum_v<T>) return static_cast<T>(1);
  else if constexpr (std::is_arithmetic_v<T>) return static_cast<T>(7);
  else if constexpr (std::is_same_v<T, std::string>) return "marker";
  else if constexpr (std::is_same_v<T, TDV4>) return MakeDV4(7, 7, 7, 7);
  else if constexpr (std::is_same_v<T, TDV8>) return TDV8{MakeDV4(7, 7, 7, 7), MakeDV4(7, 7, 7, 7)};
  else if constexpr (std::is_same_v<T, TBOV4>) return TBOV4{true, true, true, true};
  else if constexpr (std::is_same_v<T, TStrV4>) return TStrV4{"m", "m", "m", "m"};
  else if constexpr (std::is_same_v<T, TZV_ControlPars> || std::is_same_v<T, TZV_CalibPar>) {
    T record;
    std::memset(&record, 7, sizeof record);
    return record;
  } else {
    T value{};
    for (auto& v : value) v = 7;
    return value;
  }
}

template <class T>
bool SameValue(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, TZV_ControlPars> || std::is_same_v<T, TZV_CalibPar>)
    return std::memcmp(&a, &b, sizeof a) == 0;
  else
    return a == b;
}

enum class Kind { Zero, OutZero, RetTrue, RetChar0, RetAt4, Hand };

template <class Result>
bool IsDefault(Kind kind, const Result& r) {
  if constexpr (std::is_same_v<Result, bool>) {
    if (kind == Kind::RetTrue) return r;
  } else if constexpr (std::is_same_v<Result, char>) {
    if (kind == Kind::RetChar0) return r == '0';
  } else if constexpr (std::is_same_v<Result, std::string>) {
    if (kind == Kind::RetAt4) return r == "@@@@.";
  }
  return SameValue(r, Result{});
}

struct Outcome {
  int slot;
  const char* name;
  bool resultOk = true;
  bool outputsOk = true;
};

// Runs one operation and checks its result against its default; the result
// of a hand-written operation has tests of its own.
template <class Result, class Call>
void CheckResult(Outcome& out, Kind kind, Call call) {
  if constexpr (std::is_void_v<Result>) {
    call();
  } else {
    Result r = call();
    if (kind != Kind::Hand) out.resultOk = IsDefault(kind, r);
  }
}

// An output keeps the caller's marker unless the default zeroes outputs.
template <class Decl>
void CheckOutput(Outcome& out, Kind kind, const std::remove_cvref_t<Decl>& value) {
  using T = std::remove_cvref_t<Decl>;
  if constexpr (kStIsOutput<Decl>) {
    if (kind == Kind::Hand) return;
    if (!SameValue(value, kind == Kind::OutZero ? T{} : Marker<T>())) out.outputsOk = false;
  }
}

// One check per operation, each called with marker arguments.
#define ZV_T_ARG(T, n) std::remove_cvref_t<T> arg_##n = Marker<std::remove_cvref_t<T>>();
#define ZV_T_NAME(T, n) arg_##n
#define ZV_T_CHECK(T, n) CheckOutput<T>(o, kind, arg_##n);
#define ZV_ST_OP(Slot, Name, Result, Default, ...)                                         \
  Outcome CheckSlot##Slot(Tst_ger& st) {                                                   \
    ZV_PP_EACH(ZV_T_ARG, __VA_ARGS__)                                                      \
    Outcome o{Slot, #Name};                                                                \
    const Kind kind = Kind::Default;                                                       \
    CheckResult<Result>(o, kind, [&] { return st.Name(ZV_PP_MAP(ZV_T_NAME, __VA_ARGS__)); }); \
    ZV_PP_EACH(ZV_T_CHECK, __VA_ARGS__)                                                    \
    return o;                                                                              \
  }
#include "commandsets/StOps.def"

using SlotCheck = Outcome (*)(Tst_ger&);
const SlotCheck kSlotChecks[] = {
#define ZV_ST_OP(Slot, ...) &CheckSlot##Slot,
#include "commandsets/StOps.def"
};

std::vector<Outcome> CallEveryOperation(Tst_ger& st) {
  std::vector<Outcome> outcomes;
  for (SlotCheck check : kSlotChecks) outcomes.push_back(check(st));
  return outcomes;
}

TEST(StGerDefaults, EveryOperationAnswersItsDefaultWithoutTouchingTheInterface) {
  CountingInterface iface;
  Tst_ger st(nullptr);
  st.IFACE = &iface;
  st.InitStrg(4);

  std::vector<Outcome> outcomes = CallEveryOperation(st);

  ASSERT_EQ(outcomes.size(), static_cast<size_t>(kStOpCount - 1));  // every slot but the constructor
  for (const Outcome& o : outcomes) {
    EXPECT_TRUE(o.resultOk) << o.slot << " " << o.name << ": result is not the default";
    EXPECT_TRUE(o.outputsOk) << o.slot << " " << o.name << ": outputs not as the default says";
  }
  EXPECT_EQ(iface.calls, 0);
}

// The defaults other than "nothing, zero, empty", listed apart from the table
// so that a wrong row shows.
TEST(StGerDefaults, TheTableMarksExactlyTheseOperationsWithOtherDefaults) {
  std::map<std::string, std::set<StOp>> byKind;
#define ZV_ST_OP(Slot, Name, Result, Default, ...) byKind[#Default].insert(static_cast<StOp>(Slot));
#include "commandsets/StOps.def"

  using S = std::set<StOp>;
  const std::map<std::string, S> others = {
      {"OutZero",
       {StOp::GetTriggerPar, StOp::GetTrigger_TwoPar, StOp::GetSnapshotPar, StOp::GetActiveAxes, StOp::GetJoystickAxes,
        StOp::GetSwChange, StOp::GetSwitches, StOp::GetEingaenge2}},
      {"RetTrue", {StOp::AbortEnable, StOp::GetInvertDigOutSignal}},
      {"RetChar0",
       {StOp::GetManModeLinktoAxis, StOp::GetManModeLinktoAxisX, StOp::GetManModeLinktoAxisY,
        StOp::GetManModeLinktoAxisZ, StOp::GetManModeLinktoAxisA}},
      {"RetAt4", {StOp::GetStatusAxis, StOp::GetStatusLimit}},
      {"Hand",
       {StOp::InitStrg,
        StOp::InitTVRO,
        StOp::GetInitStrg,
        StOp::ExtToLi,
        StOp::LiToExt,
        StOp::ExtToLiStr,
        StOp::LiStrToExt,
        StOp::GetEncoderMask,
        StOp::SetFactorMode,
        StOp::SetESPolaritaet4,
        StOp::SetESAuswertung4,
        StOp::PosAbsSingleAxis,
        StOp::PosRelSingleAxis,
        StOp::PosAbsTVROSingleAxis,
        StOp::PosRelTVROSingleAxis,
        StOp::CalibrateEx,
        StOp::RMeasureEx,
        StOp::SetSpeedPoti,
        StOp::GetSpeedPoti,
        StOp::SetAutoStatus,
        StOp::GetAutoStatus,
        StOp::SetAnalogOutput,
        StOp::GetPosEx,
        StOp::SetDimensions,
        StOp::GetDimensions,
        StOp::CalculateFactorsAndNewPitch,
        StOp::GetConfig}},
  };
  size_t listed = 0;
  for (const auto& [kind, ops] : others) {
    EXPECT_EQ(byKind[kind], ops) << kind;
    listed += ops.size();
  }
  // Every operation (the constructor is no operation) not listed has Zero.
  EXPECT_EQ(byKind["Zero"].size(), static_cast<size_t>(kStOpCount - 1) - listed);
}

TEST(StGerDefaults, SlotNamesFollowTheTable) {
  EXPECT_EQ(StOpName(StOp::Create), "Create");
  EXPECT_EQ(StOpName(StOp::SetJoyRedCur), "SetJoyRedCur");
  EXPECT_EQ(StOpName(StOp::SetJoyRedCurAxis), "SetJoyRedCur");
  EXPECT_EQ(StOpName(StOp::ConfigMaxAxes), "ConfigMaxAxes");
  EXPECT_EQ(StOpName(static_cast<StOp>(kStOpCount)), "");
  EXPECT_EQ(static_cast<int>(StOp::CalculateFactorsAndNewPitch), 300);
}

}  // namespace
