// Where the 32-bit library behaves otherwise than the 64-bit one: each row
// makes one call and holds both builds' answers; this program is built in
// both builds and checks the column of the build it belongs to.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BuildLibrary.h"
#include "api/ZelvoControl.h"
#include "commandsets/LanguageTexts.h"
#include "commandsets/St_ZlvPP.h"
#include "commandsets/ZlvIprFixture.h"
#include "common/ZvInterfaces.h"
#include "common/ZvTypes.h"
#include "execution/RecordingThread.h"
#include "execution/ZVCmds.h"
#include "execution/ZVHandlers.h"
#include "support/RecordingCommandSet.h"
#include "support/ScriptedInterface.h"

namespace {

using buildtest::kBuild32;
using Lines = std::vector<std::string>;

template <class T>
const T& Of(const T& of64, const T& of32) {
  return kBuild32 ? of32 : of64;
}

// ---------------------------------------------------------------------------
// The interpreter command set on the wire: what goes out, and the error.

struct WireRow {
  const char* name;
  std::function<void(testsupport::ScriptedInterface&)> script;
  std::function<void(Tst_ZelvoIPR&)> call;
  Lines sent64, sent32;
  int32_t error64, error32;  // the EZVCmdError's code, 4017 a refused value, 0 none
};

int32_t Outcome(const std::function<void(Tst_ZelvoIPR&)>& call, Tst_ZelvoIPR& st) {
  try {
    call(st);
  } catch (const EZVCmdError& e) {
    return e.ErrorCode;
  } catch (const EWrongParaValue&) {
    return kZvErrWrongParaValue;
  }
  return 0;
}

// A four-axis controller whose automatic status is already 1, fresh for
// each row.
struct Wire {
  Wire() {
    st.IFACE = &io;
    st.AnzAchsen = 4;
    st.AutoStatus = 1;
  }
  testsupport::ScriptedInterface io;
  ipr_test::Probe st;
};

class Interpreter : public ipr_test::IprTest {};

TEST(InterpreterWire, SendsWhatItsBuildSends) {
  auto calibrated = [](testsupport::ScriptedInterface& io) {
    io.OnSend("?axis\r", {"1 1 1 1\r"});
    io.OnSend("!cal\r", {"AAAA.\r"});
    io.OnSend("!cal y\r", {"@A@@.\r"});
    io.OnSend("!rm\r", {"DDDD.\r"});
  };
  const WireRow rows[] = {
      {"the trigger is on or off", {}, [](Tst_ZelvoIPR& s) { s.SetTrigger(2); },
       {"!trig 2\r"}, {"!trig 1\r"}, 0, 0},
      {"a trigger value above the limit", {}, [](Tst_ZelvoIPR& s) { s.SetTrigger(3); },
       {}, {"!trig 1\r"}, kZvErrWrongParaValue, 0},
      {"the trigger count belongs to every interpreter controller", {},
       [](Tst_ZelvoIPR& s) { s.SetTrigCount(123456789); }, {}, {"!trigcount 123456789\r"}, 0, 0},
      {"calibration of all axes without asking for the active ones", calibrated,
       [](Tst_ZelvoIPR& s) { s.Calibrate(false); }, {"?axis\r", "!cal\r"}, {"!cal\r"}, 0, 0},
      {"range measurement of all axes", calibrated, [](Tst_ZelvoIPR& s) { s.RMeasure(false); },
       {"?axis\r", "!rm\r"}, {"!rm\r"}, 0, 0},
      {"calibration of one axis", calibrated, [](Tst_ZelvoIPR& s) { s.CalibrateEx(2); },
       {"!cal y\r"}, {"!cal y\r"}, 0, 0},
      {"calibration of two axes", calibrated, [](Tst_ZelvoIPR& s) { s.CalibrateEx(3); },
       {"?axis\r", "!axis 1 1 0 0\r", "!cal\r", "!axis 1 1 1 1\r"}, {}, 0, 0},
      {"a second calibration reply without the letter", [](testsupport::ScriptedInterface& io) {
         io.OnSend("!cal\r", {"@@@@.\r", "@@@@.\r"});
         io.OnSend("?axis\r", {"1 1 1 1\r"});
       },
       [](Tst_ZelvoIPR& s) {
         try {
           s.Calibrate(false);
         } catch (const EReadIFACE& e) {
           throw EZVCmdError(e.what(), kZvErrRead);
         }
       },
       {"?axis\r", "!cal\r"}, {"!cal\r"}, kZvErrRead, kZvErrRead},
  };
  for (const WireRow& row : rows) {
    SCOPED_TRACE(row.name);
    Wire w;
    if (row.script) row.script(w.io);
    EXPECT_EQ(Outcome(row.call, w.st), Of(row.error64, row.error32));
    EXPECT_EQ(w.io.Sent(), Of(row.sent64, row.sent32));
  }
}

TEST_F(Interpreter, TheJoystickLetterHasItsBuildsText) {
  try {
    st.CheckStatusLetter("J");
    FAIL() << "no error";
  } catch (const EZVCmdError& e) {
    EXPECT_EQ(e.ErrorCode, kZvErrJoystickOn);
    EXPECT_EQ(std::string(e.what()), Of<std::string>("Kein Verfahrbefehl möglich, da Joystick eingeschaltet!!",
                                                     "Kein Move-Befehl möglich, da Joystick an!!"));
  }
}

// Unit code 5: nanometres in the 64-bit build, inches in the 32-bit build.
TEST_F(Interpreter, UnitCodeFive) {
  st.Pitch = MakeDV4(1, 1, 2, 1);
  st.Tst_ger::SetDimensions(static_cast<TZV_Dimension>(5), suMillimeter, static_cast<TZV_Dimension>(5), suUM);
  TDV4 newPitch{};
  st.CalculateFactorsAndNewPitch(newPitch);
  EXPECT_DOUBLE_EQ(st.Factor.x, Of(1e-6, 25.4));
  EXPECT_DOUBLE_EQ(st.Factor.y, 1.0);
  EXPECT_DOUBLE_EQ(st.Factor.z, Of(1e-6, 25.4));
  EXPECT_DOUBLE_EQ(st.Factor.r, 1.0);
  EXPECT_EQ(DimensionUnitStr(5), Of<std::string>("[nm]", "[in.]"));
  EXPECT_EQ(DimensionUnitStr(2), "[mm]");
  EXPECT_EQ(static_cast<int>(pub::ZVX_UNIT_Grad), 3);
}

// The extended command set's trigger parameters.
TEST(ExtendedSet, TriggerParametersWithOrWithoutTheDistance) {
  testsupport::ScriptedInterface io;
  TSt_ZelvoPP st(nullptr);
  st.IFACE = &io;
  st.AnzAchsen = 4;
  st.AutoStatus = 1;
  st.SetTriggerPar(2, 1, 3, 0.5);
  const Lines common = {"!triga y\r", "!trigm 1\r", "!trigs 3\r"};
  Lines with = common;
  with.push_back("!trigd 0.5000\r");
  EXPECT_EQ(io.Sent(), Of(with, common));
}

// ---------------------------------------------------------------------------
// The command thread.

class CommandThread : public ::testing::Test, protected zvtest::RecordingThread {};

TEST_F(CommandThread, TakesOnlyRecordsOfItsBuildsSize) {
  struct Row {
    int32_t size, code64, code32;
  };
  for (const Row& row : {Row{532, 0, 4001}, Row{336, 4001, 0}}) {
    TZV_CommandPar r = zvtest::Cmd(ZVCmd::GetPitch);
    r.Size = row.size;
    EXPECT_EQ(Exec(r), Of(row.code64, row.code32)) << row.size;
  }
}

TEST_F(CommandThread, ARefusedValueHasNoCodeOfItsOwnInThe32BitBuild) {
  device->strg.SetAction(StOp::SetDelay, [] { throw EWrongParaValue(""); });
  TZV_CommandPar r = zvtest::Cmd(ZVCmd::SetDelay, 5);
  EXPECT_EQ(Exec(r), Of(4017, 4003));
}

// An interface's asynchronous line: the 64-bit build hands it to the
// translation of asynchronous errors (here none), the 32-bit build has no
// such kind and protocols it as a line of the interface.
TEST_F(CommandThread, AnAsynchronousInterfaceLine) {
  log->GetProtList();
  log->SetTranslateAsyncErrorStringList([](const std::vector<std::string>& in, std::vector<std::string>& out) {
    for (const std::string& l : in) out.push_back("translated: " + l);
    return 0;
  });
  thread->OnIfaceProt(kProtAsync, "Err 12 limit");
  const auto prot = log->GetProtList();
  ASSERT_EQ(prot.size(), 1u);
  // A 32-bit line carries its time stamp in front.
  EXPECT_TRUE(prot[0].ends_with(Of<std::string>("translated: Err 12 limit", "    In   Err 12 limit"))) << prot[0];
}

TEST(CommandTable, MoveSequencesAndTheNestedList) {
  EXPECT_EQ(ZVCommandInfo(186) != nullptr, !kBuild32);
  EXPECT_EQ((ZVCommandClasses(186) & zvcmdclass::NotNested) != 0, !kBuild32);
  for (int32_t n : {1, 2, 3, 4, 15, 28, 29, 33, 34, 46, 94, 157, 158, 407})
    EXPECT_NE(ZVCommandClasses(n) & zvcmdclass::NotNested, 0) << n;
  // Commands whose arguments have no field in the smaller record do not
  // exist in the 32-bit build: they do nothing there.
  EXPECT_EQ(ZVCommandInfo(ZVCmd::SetRoomVel) != nullptr, !kBuild32);
  EXPECT_EQ(ZVCommandInfo(ZVCmd::GetSpeed) != nullptr, !kBuild32);
  EXPECT_NE(ZVCommandInfo(ZVCmd::GetConfig), nullptr);
}

// ---------------------------------------------------------------------------
// The controller object over a recording command set.

// Connected over the given interface type, as the given controller type.
struct Recorded {
  Recorded(int32_t interfaceType, int32_t controlType) {
    strg = pending.get();
    // The step stays with the object: it reaches only members, never this
    // constructor's locals.
    ctl.SetConnectStep([this, controlType](TZelvoCommThread&, TZV_ControlInitPar& par) -> std::shared_ptr<TZVCommDevice> {
      par.Axes = 4;
      par.ControlType = controlType;
      return std::make_shared<TZVStrgDevice>(std::unique_ptr<Tst_ger>(pending.release()),
                                             std::make_unique<TIFACE_GER>(nullptr));
    });
    TZV_ControlInitPar par{};
    par.Size = kControlInitParSize;
    par.InterfaceType = interfaceType;
    ctl.ConnectEx(par);
    EXPECT_EQ(par.ErrorCode, 0);
    strg->ClearCalls();
  }
  ~Recorded() { ctl.DisconnectB(); }

  std::unique_ptr<RecordingCommandSet> pending = std::make_unique<RecordingCommandSet>();
  TZelvoControl ctl{nullptr};
  RecordingCommandSet* strg = nullptr;
};

// The stored maximum velocity holds a single axis's velocity back, except
// where each build lets it go: the 64-bit build for the extended command
// set's controller types, the 32-bit build on the data-block interface.
TEST(ControllerObject, SingleAxisVelocityAgainstTheStoredMaximum) {
  struct Row {
    int32_t interfaceType, controlType;
    double sent64, sent32;
  };
  for (const Row& row : {Row{5, 2, 40, 100}, Row{1, 8, 100, 40}, Row{1, 2, 40, 40}, Row{5, 9, 100, 100}}) {
    SCOPED_TRACE(testing::Message() << "interface " << row.interfaceType << ", controller " << row.controlType);
    Recorded r(row.interfaceType, row.controlType);
    TZV_ControlPars pars = r.ctl.ControlParsRead();
    pars.Size = static_cast<int32_t>(sizeof(TZV_ControlPars));
    pars.AxisPars[1].VMax = 40;
    r.ctl.ControlParsWrite(pars);
    EXPECT_EQ(r.ctl.SetVelSingleAxis(2, 100), 0);
    const auto calls = r.strg->CallsTo(StOp::SetVelSingleAxis);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Arg<double>(1), Of(row.sent64, row.sent32));
  }
}

// The trigger is a number in the 64-bit build and on or off in the 32-bit
// build, from the controller object down to the command set.
TEST(ControllerObject, TheTriggerTravelsAsItsBuildsType) {
  Recorded r(1, 2);
  EXPECT_EQ(r.ctl.SetTrigger(2), 0);
  const auto calls = r.strg->CallsTo(StOp::SetTrigger);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].IntArg(0), Of<int64_t>(2, 1));
  r.strg->SetResult(StOp::GetTrigger, static_cast<TZVTrigger>(2));
  int32_t value = 0;
  EXPECT_EQ(r.ctl.GetTrigger(value), 0);
  EXPECT_EQ(value, Of(2, 1));
}

// A limit reply without values: the 64-bit build reports it, the 32-bit
// build gives the command's own result.
TEST(ControllerObject, LimitsWithoutValues) {
  Recorded r(5, 9);
  r.strg->SetResult(StOp::GetLimit, int32_t{4032});
  r.strg->SetOutput(StOp::GetLimit, 1, -2.5);
  r.strg->SetOutput(StOp::GetLimit, 2, 7.0);
  double lo = 0, hi = 0;
  EXPECT_EQ(r.ctl.GetLimit(1, lo, hi), Of(4032, 0));
  EXPECT_EQ(lo, -2.5);
  EXPECT_EQ(hi, 7.0);
}

// ---------------------------------------------------------------------------
// Through the exports, as a host meets them.

// The simple connect puts its number into the card index only for a card
// this build has: the 64-bit build looks for card 832 (no machine has one)
// and fails; the 32-bit build has no such interface.
TEST(Exports, ThePciCardDriverIsNotInThe32BitBuild) {
  const TZVInterfaceRow* row = ZVInterfaceRow(6);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Build, Of(TZVIfaceBuild::Served, TZVIfaceBuild::NotBuilt));
  buildtest::Library lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  int32_t index = 0;
  ASSERT_EQ(ZVX(lib, CreateZVID)(&index), 0);
  const int32_t result = ZVX(lib, ConnectSimple)(index, 6, "", 832, 0);
  if (kBuild32)
    EXPECT_EQ(result, 4004);
  else
    EXPECT_NE(result, 0);
  pub::TZV_ControlInitPar par{};
  ASSERT_EQ(ZVX(lib, GetCtrlInitPar)(index, &par), 0);
  EXPECT_EQ(+par.InterfaceType, 6);
  EXPECT_EQ(+par.CardIndex, Of(832, 0));
  EXPECT_EQ(+par.BaudRate, 0);
  EXPECT_EQ(+par.IOAddress, 0u);
  int32_t connected = -1;
  EXPECT_EQ(ZVX(lib, GetConnected)(index, &connected), 0);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(ZVX(lib, FreeZVID)(index), 0);
}

}  // namespace
