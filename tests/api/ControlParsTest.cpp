// Parameter records sent to the controller: the whole set in its order with
// the velocities scaled, one group of it, the controller command lines of a
// configuration file instead, and a step that fails part way.  At the
// command set (recording), and through the exports on the simulated
// controller, whose lines they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ExportRows.h"
#include "OpTable.h"
#include "common/Exceptions.h"
#include "execution/ZVLog.h"
#include "interfaces/if_Ger.h"
#include "support/TempDir.h"

namespace control_pars_test {

using apitest::kX;
using testsupport::TempDir;

// Each line gets its own CR LF, the last one too, so the text can be written to a file as it is.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The tests on this fixture compare call sequences as text: Varied() builds a record, Use() puts
// it into ctl together with the results of a connect, and TakeCalls() turns what strg recorded
// into strings such as "SetGear(1 1 1 1)".
class ControlParsRecorded : public apitest::RecordedControl {
 protected:
  // Every call the command set received since the last look.
  std::vector<std::string> TakeCalls() {
    // The calls are rendered before the record is cleared. The clearing is what lets a test send
    // twice and compare each sending by itself.
    std::vector<std::string> shown;
    for (const StCall& call : strg->Calls()) shown.push_back(ShowCall(call));
    strg->ClearCalls();
    return shown;
  }
  // As apitest::ShowCall, with the units of the axes too.
  static std::string ShowCall(const StCall& call) {
    // The qualification is needed: a plain ShowCall here would find this member and call itself
    // without end. Only SetDimensions is spelled out here, its arguments joined by blanks, as in
    // "SetDimensions(2 2 2 1)".
    if (call.Op != StOp::SetDimensions) return apitest::ShowCall(call);
    std::string s = "SetDimensions(";
    for (size_t i = 0; i < call.Args.size(); ++i) s += (i ? " " : "") + numtext::Int(call.IntArg(i));
    return s + ")";
  }
  // The records the sending starts from, and what the connect found out.
  void Use(const TZV_ControlPars& pars, int32_t interfaceType, int32_t encoders, bool snapshot, bool trigger) {
    // Read, change and write back, so that the fields not named here keep the values they had. The
    // two switches are stored as -1 for on and 0 for off.
    TZV_ControlInitPar init = ctl->ControlInitParRead();
    init.InterfaceType = interfaceType;
    init.Encoder = encoders;
    init.Snapshot = snapshot ? -1 : 0;
    init.TriggerOut = trigger ? -1 : 0;
    ctl->ControlInitParWrite(init);
    ctl->ControlParsWrite(pars);
  }
  // The defaults with something of every kind switched on.
  TZV_ControlPars Varied() {
    // The changes go into a local copy, and the axis references below point into that copy.
    // Nothing reaches ctl until a test hands the result to Use(). Each value set here shows up in
    // kVariedCalls, so a change here needs the matching change there.
    ctl->LoadConfig("");
    TZV_ControlPars p = ctl->ControlParsRead();
    TZV_AxisPar& x = p.AxisPars[0];
    x.Vel = 0.25;
    x.Encoder = true;
    x.EncoderPeriod = 0.5;
    x.EncoderRefSignal = true;
    // Three kinds of soft limit occur in this record. X with 2 gives both SetLimit(1, -5, 100) and
    // SetLimitControl(1, 1); Y and Z, left at their default, give only SetLimitControl with 1; A
    // with 0 gives SetLimitControl(4, 0).
    x.SoftLimit = 2;
    x.LimitMin = -5;
    x.LimitMax = 100;
    // The switch calls carry three places per axis, X's first. This switch is place 1: its 1 in
    // SetESAuswertung4 is the "on", its 0 in SetESPolaritaet4 the low polarity.
    x.LimSw0 = {true, lspLow};
    x.TVRMode = 1;
    x.FactorTVR = 2.5;
    // Given in percent and sent as a fraction: 30 goes out as 0.3 in SetReduction, beside the 0.5
    // of the axes left alone.
    x.CurrentReduction = 30;
    x.ControllerMode = 3;
    TZV_AxisPar& y = p.AxisPars[1];
    // Being off only takes Y out of the axis mask: X 1, Z 4 and A 8 make the 13 of SetActiveAxes.
    // Its velocity and its limit switch below are still sent.
    y.Active = false;
    y.Vel = 3.25;
    // Y's places in the switch calls are 4 to 6, and the end switch is the last of them, so the
    // sixth value of SetESAuswertung4 becomes 1.
    y.LimSwEnd = {true, lspHigh};
    TZV_AxisPar& z = p.AxisPars[2];
    z.Vel = 0.125;
    // Z gets a regulator mode but no Encoder switch, while A below gets both. With the encoder
    // mask 5 the mode of Z is sent and that of A becomes 0, which shows that the controller's
    // answer decides and not the record.
    z.ControllerMode = 4;
    TZV_AxisPar& a = p.AxisPars[3];
    a.SoftLimit = 0;
    a.Encoder = true;
    a.ControllerMode = 2;
    // The one axis with another unit, so that the last value of SetDimensions is 1 where the
    // others are 2.
    a.Dimension = suUM;
    p.CorrTbl = true;
    p.CorrTblFN.Set("corr.txt");
    p.FactorMode = true;
    p.Trigger = 2;
    p.Snapshot = true;
    p.SnapshotHigh = true;
    return p;
  }
};

// Everything the varied record switches on, in the order the controller
// takes it.
const std::vector<std::string> kVariedCalls = {
    "SetAutoStatus(1)",
    "SetActiveAxes(13)",  // Y is off
    // One decimal and a factor: 0.25 is 2.5 x 0.1, 3.25 is 32.5 x 0.1, 0.125 is 12.5 x 0.01.
    "SetVel(2.5 32.5 12.5 10)",
    "SetVelFac(0.1 0.1 0.01 1)",
    "SetAccel(1 1 1 1)",
    "SetDimensions(2 2 2 1)",
    "SetFactorMode(1, 4 4 4 4)",
    "SetPitch(4 4 4 4)",
    "SetGear(1 1 1 1)",
    "SetAxisDirection(0 0 0 0)",
    "SetCorrTblOn('corr.txt')",
    "SetXYAxisComp(0)",
    "SetMotorCurrent(0 0 0 0)",
    "SetReduction(0.3 0.5 0.5 0.5)",
    "SetLimit(1, -5, 100)",  // only X keeps its limits itself
    "SetLimitControl(1, 1)",
    "SetLimitControl(2, 1)",
    "SetLimitControl(3, 1)",
    "SetLimitControl(4, 0)",
    "SetAutoLimitAfterCalibRM(1)",
    // The switches per axis: X's first, Y's last one active; X's first low.
    "SetESAuswertung4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0)",
    "SetESPolaritaet4(0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)",
    "SetFactorTVR(2.5 1 1 1)",
    "SetTVRMode(1 0 0 0)",
    "SetActiveAxes(13)",
    "SetEncoderActive(9)",  // X and A
    "SetEncoderPeriod(0.5 0 0 0)",
    "SetEncoderRefSignal(1 0 0 0)",
    "SetTargetWindow(1 1 1 1)",
    "SetControllerCall(2)",
    "SetControllerSteps(1 1 1 1)",
    "SetControllerFactor(1 1 1 1)",
    "SetControllerTWDelay(2)",
    "SetControllerTimeout(0)",
    "GetEncoderMask()",
    "SetController(3 0 4 0)",  // the axes the controller has encoders for: X and Z
    "SetTriggerPar(1, 0, 5, 1)",
    "SetTrigger(2)",
    "SetSnapshotPar(1, 0)",
    "SetSnapshot(1)",
    "SetJoystickDir(1 1 1 1)",
};

TEST_F(ControlParsRecorded, TheWholeSetReachesTheCommandSetInItsOrder) {
  Use(Varied(), 1, 2, true, true);
  // The mask has one bit per axis: 5 is 1 for X plus 4 for Z. It turns the modes 3, 0, 4, 2 of the
  // record into SetController(3 0 4 0).
  strg->SetResult(StOp::GetEncoderMask, int32_t{5});
  EXPECT_EQ(ctl->SetControlParsEx(0), 0);
  EXPECT_EQ(TakeCalls(), kVariedCalls);
}

// With interface type 5 the velocities are not split into value and factor, so SetVelFac drops out
// and SetAccel moves up to index 3. The size is asserted first because the checks index into the
// list.
TEST_F(ControlParsRecorded, TheBlockInterfaceTakesTheVelocitiesAsTheyAre) {
  Use(Varied(), 5, 2, true, true);
  EXPECT_EQ(ctl->SetControlParsEx(0), 0);
  const std::vector<std::string> calls = TakeCalls();
  ASSERT_GT(calls.size(), 3u);
  EXPECT_EQ(calls[2], "SetVel(0.25 3.25 0.125 10)");
  EXPECT_EQ(calls[3], "SetAccel(1 1 1 1)") << "no velocity factors";
}

// Axes beyond those of the controller get zeros, and no per-axis command.
TEST_F(ControlParsRecorded, OnlyTheControllersAxesCarryValues) {
  // With two axes the mask 13 shrinks to 1: Z and A fall away and Y is switched off in the record.
  // Y still has its velocity in the call, 32.5, while the places of Z and A hold 0.
  ctl->AxesWrite(2);
  Use(Varied(), 1, 2, true, true);
  EXPECT_EQ(ctl->SetControlParsEx(0), 0);
  const std::vector<std::string> calls = TakeCalls();
  ASSERT_GT(calls.size(), 3u);
  EXPECT_EQ(calls[1], "SetActiveAxes(1)");
  EXPECT_EQ(calls[2], "SetVel(2.5 32.5 0 0)");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetLimitControl(3, 1)"), 0);
}

// One sending of a group: the flag, what the connect is made to have found, and the complete list
// of calls expected. An empty list means that no call at all may be made, and the result is 0 even
// then.
struct GroupCase {
  const char* name;
  int32_t flags;
  int32_t encoders;  // what the connect found
  bool snapshot, trigger;
  std::vector<std::string> calls;
};

TEST_F(ControlParsRecorded, OneGroupIsSentByItsFlagWhenTheControllerHasIt) {
  // Indexes 28 up to but not including 36 are the eight calls from SetTargetWindow to
  // SetController. A call added to or taken from kVariedCalls before them shifts this range, which
  // then has to move along.
  const std::vector<std::string> controllerGroup(kVariedCalls.begin() + 28, kVariedCalls.begin() + 36);
  // The flag is compared as a whole and not bit by bit: 3 is 1 + 2, yet it sends neither the
  // controller group nor the snapshot group. In the cases where a group is left out, the connect
  // results for other groups are switched on, to show that each group depends on its own.
  const GroupCase cases[] = {
      {"controller group", 1, 2, false, false, controllerGroup},
      {"controller group without encoders", 1, 0, true, true, {}},
      {"snapshot group", 2, 0, true, false, {"SetSnapshotPar(1, 0)", "SetSnapshot(1)"}},
      {"snapshot group without snapshot", 2, 2, false, true, {}},
      {"trigger group", 4, 0, false, true, {"SetTriggerPar(1, 0, 5, 1)", "SetTrigger(2)"}},
      {"trigger group without trigger output", 4, 2, true, false, {}},
      {"two flags", 3, 2, true, true, {}},
      {"an unknown flag", 8, 2, true, true, {}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Use(Varied(), 1, c.encoders, c.snapshot, c.trigger);
    strg->SetResult(StOp::GetEncoderMask, int32_t{5});
    // All cases share one fixture, so whatever was recorded before this point is thrown away and
    // only the calls of this sending are compared.
    TakeCalls();
    EXPECT_EQ(ctl->SetControlParsEx(c.flags), 0);
    EXPECT_EQ(TakeCalls(), c.calls);
  }
}

// Every step still runs; the result is the first step that failed, where
// the whole set used to answer 0 whatever happened.
TEST_F(ControlParsRecorded, AStepThatFailsPartWayIsTheResultAndTheRestStillGoesOut) {
  Use(Varied(), 1, 2, true, true);
  strg->SetResult(StOp::GetEncoderMask, int32_t{5});
  // The two failures carry different codes, so the result tells which one won: the exception from
  // SetPitch becomes 4017, and the later one from SetJoystickDir, with its 4011, must not replace
  // it. The full list is still expected because a call is recorded even when its action throws.
  strg->SetAction(StOp::SetPitch, [] { throw EWrongParaValue("pitch refused"); });
  strg->SetAction(StOp::SetJoystickDir, [] { throw EZVCmdError("joystick switched on by hand", 4011); });
  EXPECT_EQ(ctl->SetControlParsEx(0), 4017);
  EXPECT_EQ(TakeCalls(), kVariedCalls);
}

// Without the controller's answer which axes have encoders, no regulator is
// switched.
TEST_F(ControlParsRecorded, AFailedEncoderQuerySwitchesNoRegulator) {
  // Snapshot and trigger are off and only group 1 is sent, so the query can be the last call.
  // SetController would follow it and needs its answer, which makes it the one step that does not
  // go out after a failure.
  Use(Varied(), 1, 2, false, false);
  strg->SetAction(StOp::GetEncoderMask, [] { throw EWrongParaValue("no answer"); });
  EXPECT_EQ(ctl->SetControlParsEx(1), 4017);
  const std::vector<std::string> calls = TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "GetEncoderMask()");
}

TEST_F(ControlParsRecorded, AFailedAxisConfigurationStopsTheCommandLines) {
  TempDir dir;
  // Three lines, because two are too few to be sent in place of the record. The middle one has no
  // number and is passed over without a call and without an error, so the result stays 0.
  ctl->LoadConfig(dir.Write("lines.ini", Lines({"!configmaxaxis 2", "!configmaxaxis x", "!configmaxaxis 3"})).string());
  EXPECT_EQ(ctl->SetControlPars(), 0);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ConfigMaxAxes(2)", "ConfigMaxAxes(3)"})) << "x is no number";

  // The lines stay loaded after a sending, so the same file is sent again without loading it. Now
  // the first line fails and the sending ends there: ConfigMaxAxes(3) is missing from the calls.
  strg->SetAction(StOp::ConfigMaxAxes, [] { throw EWrongParaValue("too many axes"); });
  EXPECT_EQ(ctl->SetControlPars(), 4017);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"ConfigMaxAxes(2)"});
}

TEST_F(ControlParsRecorded, TheFilesLogSwitchTurnsTheLogFileOn) {
  TempDir dir;
  ctl->Initialize(dir.path().string());
  // The file with 0 comes first, so that the true at the end can only stem from the second file.
  ctl->LoadConfig(dir.Write("off.ini", Lines({"[Zelvo]", "Protfile=0"})).string());
  EXPECT_EQ(ctl->SetControlParsEx(0), 0);
  EXPECT_FALSE(ctl->Log().WriteLogText());
  ctl->LoadConfig(dir.Write("on.ini", Lines({"[Zelvo]", "Protfile=1"})).string());
  EXPECT_EQ(ctl->SetControlParsEx(0), 0);
  EXPECT_TRUE(ctl->Log().WriteLogText());
  // ctl belongs to the fixture and outlives dir, so the log is switched off again before the
  // temporary directory goes out of scope.
  ctl->SetWriteLogText(0);
}

// A control made without a command set. Flag 3 matches no group, so it answers 0 here as well: the
// missing connection only counts once there is something to send. The three lines loaded last take
// the other way, through the command lines, which has to answer 4006 too.
TEST(ControlPars, WithoutAConnectionEveryWayAnswers4006) {
  TempDir dir;
  TZelvoControl ctl(nullptr);
  ctl.LoadConfig("");
  EXPECT_EQ(ctl.SetControlParsEx(0), 4006);
  EXPECT_EQ(ctl.SetControlPars(), 4006);
  EXPECT_EQ(ctl.SetControlParsEx(3), 0) << "nothing to send";
  ctl.LoadConfig(dir.Write("lines.ini", Lines({"!a 1", "!b 2", "!c 3"})).string());
  EXPECT_EQ(ctl.SetControlPars(), 4006);
}

// Through the exports, on the simulated controller.
using ControlParsExportSim = apitest::ExportSim;

TEST_F(ControlParsExportSim, AWholeRecordFromAFileSendsTheseLines) {
  TempDir dir;
  // The file gives encoders to X and Y, the controller reports X and A. Therefore "!encmask 1 1 0
  // 0" follows the file, while "!ctr 1 0 0 3" follows the answer to "?enc": Y's mode 2 is dropped
  // and A's mode 3 is sent.
  server->SetStored("enc", "1 0 0 1");  // the controller's encoders: X and A
  const std::string file =
      dir.Write("stage.ini", Lines({"[Zelvo]", "InterfaceType=1", "[Zelvo\\X]", "Encoder=1", "SoftLimit=2",
                                    "LimitMin=-5", "LimitMax=100", "Vel=0.25", "ControllerMode=1", "[Zelvo\\Y]",
                                    "Active=0", "Encoder=1", "ControllerMode=2", "[Zelvo\\A]", "ControllerMode=3"}))
          .string();
  ASSERT_EQ(pub::ZVX_LoadConfig(kX, file.c_str()), 0);
  EXPECT_EQ(pub::ZVX_SetControlPars(kX), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "!axis 1 0 1 1",
                        "!vel 2.5 10 10 10",
                        "!velfac 0.1 1 1 1",
                        "!accel 1 1 1 1",
                        "!dim 2 2 2 2",
                        "?err",
                        "!pitch 4 4 4 4",
                        "!gear 1 1 1 1",
                        "!axisdir 0 0 0 0",
                        "!xycomp 0",
                        "!cur 0 0 0 0",
                        "!reduction 0.5 0.5 0.5 0.5",
                        "!lim x -5 100",
                        "!limctr x 1",
                        "!limctr y 1",
                        "!limctr z 1",
                        "!limctr a 1",
                        "!nosetlimit 1 0 0 0",
                        "!swact x 0 0 0",
                        "!swact y 0 0 0",
                        "!swact z 0 0 0",
                        "!swact a 0 0 0",
                        "!swpol x 1 1 1",
                        "!swpol y 1 1 1",
                        "!swpol z 1 1 1",
                        "!swpol a 1 1 1",
                        "!tvr 0 0 0 0",
                        "!axis 1 0 1 1",
                        "!encmask 1 1 0 0",
                        "!encperiod x 0",
                        "!encperiod y 0",
                        "!encperiod z 0",
                        "!encperiod a 0",
                        "!encref 0 0 0 0",
                        "!twi 1 1 1 1",
                        "!ctrc 2",
                        "!ctrs 1 1 1 1",
                        "!ctrf 1 1 1 1",
                        "!ctrd 2",
                        "!ctrt 0",
                        "?enc",
                        "!ctr 1 0 0 3",
                        "!joydir 1 1 1 1",
                    }));

  // The eight lines of the controller group, the same as near the end of the whole set. "?enc" is
  // asked anew for this sending.
  EXPECT_EQ(pub::ZVX_SetControlParsEx(kX, 1), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!twi 1 1 1 1", "!ctrc 2", "!ctrs 1 1 1 1", "!ctrf 1 1 1 1", "!ctrd 2",
                                              "!ctrt 0", "?enc", "!ctr 1 0 0 3"}));
  EXPECT_EQ(pub::ZVX_SetControlParsEx(kX, 3), 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{});
}

TEST_F(ControlParsExportSim, TheFilesCommandLinesGoOutInsteadOfTheRecord) {
  TempDir dir;
  server->SetStored("valid", "1 1 1 1");  // its check is done
  // Command lines are taken wherever they stand: before the first section, inside [Zelvo] and
  // inside [Notes]. They go out in the order of the file.
  const std::string file =
      dir.Write("lines.ini", Lines({"!lim y -10 150.5", "[Zelvo]", " !joyspeed 1 2", "!joyspeed 2 1.5",
                                    "!configmaxaxis 3", "[Notes]", "!valid x 1", "!joyspeed 3 2.5"}))
          .string();
  ASSERT_EQ(pub::ZVX_LoadConfig(kX, file.c_str()), 0);
  EXPECT_EQ(pub::ZVX_SetControlPars(kX), 0);
  // A blank before "!" makes no command line; the axis configuration is a
  // command of its own (not one of this controller's); the check's query
  // ends with CR LF, so its LF leads the next line.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!lim y -10 150.5", "!joyspeed 2 1.5", "!valid x 1", "?valid x",
                                              "\n!joyspeed 3 2.5"}));
}

TEST_F(ControlParsExportSim, TwoCommandLinesAreTooFewAndTheRecordGoesOut) {
  TempDir dir;
  // The file holds both a record and two command lines. The lines are then ignored altogether:
  // none is sent ahead of the record, whose last line is the joystick direction.
  const std::string file =
      dir.Write("two.ini", Lines({"[Zelvo]", "InterfaceType=1", "!joyspeed 2 1.5", "!joyspeed 3 2.5"})).string();
  ASSERT_EQ(pub::ZVX_LoadConfig(kX, file.c_str()), 0);
  EXPECT_EQ(pub::ZVX_SetControlPars(kX), 0);
  const std::vector<std::string> sent = Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "!joyspeed 2 1.5"), 0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "!joydir 1 1 1 1");
}

TEST_F(ControlParsExportSim, ALineThatFailsIsTheResultAndTheNextStillGoesOut) {
  TempDir dir;
  // 12 characters and 300 digits make 312. The line still counts as one of the three that choose
  // the command lines over the record, but it is never sent. Unlike a failed axis configuration,
  // it does not stop the lines after it.
  const std::string tooLong = "!joyspeed 1 " + std::string(300, '1');
  const std::string file =
      dir.Write("lines.ini", Lines({"!joyspeed 2 1.5", tooLong, "!joyspeed 3 2.5"})).string();
  ASSERT_EQ(pub::ZVX_LoadConfig(kX, file.c_str()), 0);
  EXPECT_EQ(pub::ZVX_SetControlPars(kX), 4017) << "longer than a command record carries";
  EXPECT_EQ(Sent(), (std::vector<std::string>{"!joyspeed 2 1.5", "!joyspeed 3 2.5"}));
}

using ControlParsExportNotConnected = apitest::ExportLibrary;

// The same answers through the exports, with kX not connected. The number 0 in place of kX gives
// -1, which keeps it apart from the 4006 of a missing connection.
TEST_F(ControlParsExportNotConnected, BothExportsAnswer4006) {
  EXPECT_EQ(pub::ZVX_SetControlPars(kX), 4006);
  EXPECT_EQ(pub::ZVX_SetControlParsEx(kX, 0), 4006);
  EXPECT_EQ(pub::ZVX_SetControlParsEx(kX, 3), 0);
  EXPECT_EQ(pub::ZVX_SetControlPars(0), -1);
}

}  // namespace control_pars_test
