// Every operation of the base command set, driven from the operations table:
// each answers its default, writes outputs only where its default says so,
// and never touches the interface.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "commandsets/zv_St_ger.h"
#include "interfaces/if_Ger.h"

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
  std::string name;
  bool resultOk = true;
  bool outputsOk = true;
};

// Calls one operation with marker arguments and checks its result and
// outputs against its default.  Hand-written operations are only called
// here; their results have tests of their own.
template <class Result, class... Decl, class Call>
Outcome Check(int slot, const char* name, Kind kind, Call call) {
  Outcome out{slot, name};
  std::tuple<std::remove_cvref_t<Decl>...> args{Marker<std::remove_cvref_t<Decl>>()...};
  auto invoke = [&] { return std::apply(call, args); };
  if constexpr (std::is_void_v<Result>) {
    invoke();
  } else {
    Result r = invoke();
    if (kind != Kind::Hand) out.resultOk = IsDefault(kind, r);
  }
  if (kind == Kind::Hand) return out;
  auto checkOne = [&](auto typeTag, auto& value) {
    using D = typename decltype(typeTag)::type;
    using T = std::remove_cvref_t<D>;
    if (kStIsOutput<D>) {
      const T expected = kind == Kind::OutZero ? T{} : Marker<T>();
      if (!SameValue(value, expected)) out.outputsOk = false;
    }
  };
  std::apply([&](auto&... v) { (checkOne(std::type_identity<Decl>{}, v), ...); }, args);
  return out;
}

std::vector<Outcome> CallEveryOperation(Tst_ger& st) {
  std::vector<Outcome> outcomes;
#define ZV_ST_OP(Slot, Name, Result, Default, ...)                                    \
  outcomes.push_back(Check<Result ZV_ST_COMMA_TYPES(__VA_ARGS__)>(                     \
      Slot, #Name, Kind::Default,                                                      \
      [&](auto&... a) -> Result { return st.Name(a...); }));
#include "commandsets/StOps.def"
  return outcomes;
}

TEST(StGerDefaults, EveryOperationAnswersItsDefaultWithoutTouchingTheInterface) {
  CountingInterface iface;
  Tst_ger st(nullptr);
  st.IFACE = &iface;
  st.InitStrg(4);

  std::vector<Outcome> outcomes = CallEveryOperation(st);

  ASSERT_EQ(outcomes.size(), 623u);  // every slot but the constructor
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
  EXPECT_EQ(byKind["OutZero"], (S{StOp::GetTriggerPar, StOp::GetTrigger_TwoPar, StOp::GetSnapshotPar,
                                  StOp::GetActiveAxes, StOp::GetJoystickAxes, StOp::GetSwChange,
                                  StOp::GetSwitches, StOp::GetEingaenge2}));
  EXPECT_EQ(byKind["RetTrue"], (S{StOp::AbortEnable, StOp::GetInvertDigOutSignal}));
  EXPECT_EQ(byKind["RetChar0"],
            (S{StOp::GetManModeLinktoAxis, StOp::GetManModeLinktoAxisX, StOp::GetManModeLinktoAxisY,
               StOp::GetManModeLinktoAxisZ, StOp::GetManModeLinktoAxisA}));
  EXPECT_EQ(byKind["RetAt4"], (S{StOp::GetStatusAxis, StOp::GetStatusLimit}));
  EXPECT_EQ(byKind["Hand"],
            (S{StOp::InitStrg, StOp::InitTVRO, StOp::GetInitStrg, StOp::ExtToLi, StOp::LiToExt,
               StOp::ExtToLiStr, StOp::LiStrToExt, StOp::GetEncoderMask, StOp::SetFactorMode,
               StOp::SetESPolaritaet4, StOp::SetESAuswertung4, StOp::PosAbsSingleAxis,
               StOp::PosRelSingleAxis, StOp::PosAbsTVROSingleAxis, StOp::PosRelTVROSingleAxis,
               StOp::CalibrateEx, StOp::RMeasureEx, StOp::SetSpeedPoti, StOp::GetSpeedPoti,
               StOp::SetAutoStatus, StOp::GetAutoStatus, StOp::SetAnalogOutput, StOp::GetPosEx,
               StOp::SetDimensions, StOp::GetDimensions, StOp::CalculateFactorsAndNewPitch,
               StOp::GetConfig}));
  EXPECT_EQ(byKind["Zero"].size(), 623u - 8 - 2 - 5 - 2 - 27);
}

TEST(StGerDefaults, SlotNamesFollowTheTable) {
  EXPECT_EQ(StOpName(StOp::Create), "Create");
  EXPECT_EQ(StOpName(StOp::SetJoyRedCur), "SetJoyRedCur");
  EXPECT_EQ(StOpName(StOp::SetJoyRedCurAxis), "SetJoyRedCur");
  EXPECT_EQ(StOpName(StOp::ConfigMaxAxes), "ConfigMaxAxes");
  EXPECT_EQ(StOpName(static_cast<StOp>(624)), "");
  EXPECT_EQ(static_cast<int>(StOp::CalculateFactorsAndNewPitch), 300);
}

}  // namespace
