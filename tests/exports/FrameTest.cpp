// The exported functions inside one process: index check, controller
// table, argument and output mapping, text buffers, connection records.
// Results of operations that other groups still build may be 4003; the
// checks here hold either way.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "PublicApi.h"
#include "api/Zelvo4U.h"
#include "common/ConvRoutines.h"

namespace {

using namespace pub;

// Calls the exports in-process and checks what surrounds an operation: the index check that
// answers -1 before anything is touched, the table that creates an object at the first use of an
// index, and the copying of records, numbers and texts in and out. Outputs are filled with marker
// values beforehand, so that a skipped write can be told from a written zero. The tests need no
// hardware: an index is left unconnected, connected in demo mode, or pointed at a port that does
// not exist.
constexpr double kUntouched = -123.25;
// Neither 0 nor -1, the two values a flag output takes in these tests, so a flag that was written
// never looks untouched.
constexpr int32_t kUntouchedInt = 0x5A5A5A5A;

class Exports : public ::testing::Test {
 protected:
  void SetUp() override { Zelvo4Startup(); }
  void TearDown() override { Zelvo4Shutdown(); }
  // Valid only between startup and shutdown, which means inside a test body. It reaches the table
  // directly, because an export called with a free index would create the object the test wants to
  // find absent.
  static TZelvo4Library& Library() { return *Zelvo4Current(); }

  // A record that connects without a port. It is zeroed first so that the fields not named here,
  // ErrorCode among them, start at 0, and Size must be the record's own or the connect is refused.
  static TZV_ControlInitPar DemoRecord() {
    TZV_ControlInitPar par;
    std::memset(&par, 0, sizeof(par));
    par.Size = sizeof(par);
    par.InterfaceType = 1;
    par.DemoMode = 1;
    std::memcpy(par.ComName.Chars, "COM1", 4);
    // The text has no terminating zero; Length alone says where it ends.
    par.ComName.Length = 4;
    return par;
  }
};

// A plain TEST without the fixture, since the comma has to be set before the startup that must
// override it.
TEST(Startup, NumberFormatUsesAPointWhateverWasSetBefore) {
  SetDecimalSeparator(',');
  Zelvo4Startup();
  EXPECT_EQ(DecimalSeparator(), '.');
  Zelvo4Shutdown();
}

TEST_F(Exports, IndexOutsideOneToThirtyTwoCallsNothingAndWritesNothing) {
  // The two extremes catch a check that does arithmetic first: INT_MIN minus 1 would overflow
  // before any comparison.
  for (int32_t index : {0, 33, -5, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    double x = kUntouched, y = kUntouched, z = kUntouched, a = kUntouched;
    EXPECT_EQ(ZVX_MoveAbs(index, 1, 2, 3, 4, 1), -1);
    EXPECT_EQ(ZVX_GetPos(index, &x, &y, &z, &a), -1);
    EXPECT_EQ(ZVX_SetTrigger_Two(index, 1), -1);
    EXPECT_EQ(x, kUntouched);
    EXPECT_EQ(a, kUntouched);
    int32_t flag = kUntouchedInt;
    EXPECT_EQ(ZVX_GetConnected(index, &flag), -1);
    EXPECT_EQ(flag, kUntouchedInt);
    char text[8] = "ABCDEFG";
    EXPECT_EQ(ZVX_GetAPIVersion(index, text, 7), -1);
    EXPECT_STREQ(text, "ABCDEFG");
    TZV_ControlInitPar par = DemoRecord();
    EXPECT_EQ(ZVX_ConnectEx(index, &par), -1);
    EXPECT_EQ(+par.ErrorCode, 0);
    EXPECT_EQ(ZVX_Disconnect(index), -1);
  }
  // A refused index must not create anything either: all 32 slots are still empty and no GUI
  // thread was started.
  for (int32_t k = 1; k <= kZelvoControls; ++k) EXPECT_EQ(Library().Controls().Slot(k), nullptr);
  EXPECT_EQ(Library().GUIHandler(), nullptr);
}

TEST_F(Exports, CreateHandsOutAllThirtyTwoIndexesInTurn) {
  for (int32_t expected = 1; expected <= 32; ++expected) {
    int32_t index = -7;
    ASSERT_EQ(ZVX_CreateZVID(&index), 0);
    EXPECT_EQ(index, expected);
  }
  int32_t index = -7;
  EXPECT_EQ(ZVX_CreateZVID(&index), -1);
  // A full table writes 0 over the -7. As 0 is outside the valid range, a caller that ignores the
  // result gets -1 from its next call too.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ZVX_CreateZVID(nullptr), -1);
}

TEST_F(Exports, AFreedIndexIsHandedOutAgain) {
  int32_t index = 0;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ZVX_CreateZVID(&index), 0);
  EXPECT_EQ(ZVX_FreeZVID(5), 0);
  EXPECT_EQ(Library().Controls().Slot(5), nullptr);
  // With 1 to 10 handed out and 5 freed, the lowest free index comes next, not 11.
  ASSERT_EQ(ZVX_CreateZVID(&index), 0);
  EXPECT_EQ(index, 5);
  for (int32_t outside : {0, 33, -1}) EXPECT_EQ(ZVX_FreeZVID(outside), -1);
  EXPECT_EQ(ZVX_FreeZVID(20), 0) << "an empty slot in range";
}

TEST_F(Exports, FirstCallWithAnIndexCreatesItsObjectAndTheGuiThread) {
  int32_t connected = kUntouchedInt;
  // A mere query is enough to create the object, here in the last slot.
  EXPECT_EQ(ZVX_GetConnected(32, &connected), 0);
  EXPECT_EQ(connected, 0);
  EXPECT_NE(Library().Controls().Slot(32), nullptr);
  EXPECT_NE(Library().GUIHandler(), nullptr);

  int32_t index = 0;
  // Slot 32 is taken already, so 31 creates fill the table from 1 upwards and the next one fails.
  for (int32_t expected = 1; expected <= 31; ++expected) {
    ASSERT_EQ(ZVX_CreateZVID(&index), 0);
    EXPECT_EQ(index, expected);
  }
  EXPECT_EQ(ZVX_CreateZVID(&index), -1);
}

TEST_F(Exports, FreeingTheLastIndexEndsTheGuiThreadAndTheNextCreateStartsOne) {
  int32_t index = 0;
  ASSERT_EQ(ZVX_CreateZVID(&index), 0);
  ASSERT_EQ(ZVX_CreateZVID(&index), 0);
  EXPECT_EQ(ZVX_FreeZVID(1), 0);
  // Index 2 is still in use, so the thread has to survive the first free.
  EXPECT_NE(Library().GUIHandler(), nullptr);
  EXPECT_EQ(ZVX_FreeZVID(2), 0);
  EXPECT_EQ(Library().GUIHandler(), nullptr);
  ASSERT_EQ(ZVX_CreateZVID(&index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_NE(Library().GUIHandler(), nullptr);
}

TEST_F(Exports, FreeingAConnectedIndexDisconnectsIt) {
  TZV_ControlInitPar par = DemoRecord();
  ASSERT_EQ(ZVX_ConnectEx(3, &par), 0);
  int32_t connected = 0;
  ASSERT_EQ(ZVX_GetConnected(3, &connected), 0);
  // A true flag comes out as -1, not as 1.
  EXPECT_EQ(connected, -1);
  EXPECT_EQ(ZVX_FreeZVID(3), 0);
  EXPECT_EQ(Library().Controls().Slot(3), nullptr);
  // The slot was just seen empty, so this query creates a second object at index 3; the order of
  // the two checks matters.
  EXPECT_EQ(ZVX_GetConnected(3, &connected), 0);
  EXPECT_EQ(connected, 0) << "a new object starts unconnected";
}

// Outputs on a controller that is not connected: the record's presets, with
// the zero-on-failure families zeroed whatever the operation left.
TEST_F(Exports, OutputsOfAFailedCommand) {
  double x = kUntouched, y = kUntouched, z = kUntouched, a = kUntouched;
  EXPECT_EQ(ZVX_GetMotorCurrent(7, &x, &y, &z, &a), 4006);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(a, 0.0);

  // Filled again because the call before left zeros, which would hide an output that GetPos failed
  // to write.
  x = y = z = a = kUntouched;
  EXPECT_NE(ZVX_GetPos(7, &x, &y, &z, &a), 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(z, 0.0);
  EXPECT_EQ(a, 0.0);

  int32_t b[4] = {kUntouchedInt, kUntouchedInt, kUntouchedInt, kUntouchedInt};
  EXPECT_EQ(ZVX_GetJoyRedCur(7, &b[0], &b[1], &b[2], &b[3]), 4006);
  for (int32_t flag : b) EXPECT_EQ(flag, -1) << "the record's preset: all four flags true";

  // Only the low byte is cleared: 0x2FF becomes 0x200, while an output written as a whole integer
  // would give 0.
  int32_t poscon = 0x2FF;
  EXPECT_EQ(ZVX_GetPoscon(7, &poscon), 4006);
  EXPECT_EQ(poscon, 0x200) << "one byte written, the rest as it was";

  EXPECT_EQ(ZVX_GetMotorIITCheck(7, nullptr, nullptr, nullptr, nullptr), 4006) << "null outputs are skipped";
}

TEST_F(Exports, TextBufferTakesAtMostMaxLenCharactersAndAZero) {
  char full[64];
  ASSERT_EQ(ZVX_GetAPIVersion(1, full, 63), 0);
  const std::string version = full;
  // Ensures that the limit of 3 below really cuts the text.
  ASSERT_GE(version.size(), 4u);

  struct Case {
    int32_t maxLen;
    size_t copied;
  };
  // MaxLen does not count the closing zero, so a caller needs MaxLen + 1 characters: a limit of 3
  // writes four and a limit of 0 still writes one. The buffer of 66 leaves room to look one place
  // behind the zero even for a 63-character text.
  for (const Case& c : {Case{3, 3}, Case{0, 0}, Case{1, 1}, Case{63, version.size()}}) {
    SCOPED_TRACE(c.maxLen);
    char buffer[66];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(ZVX_GetAPIVersion(1, buffer, c.maxLen), 0);
    EXPECT_EQ(std::string(buffer, c.copied), version.substr(0, c.copied));
    EXPECT_EQ(buffer[c.copied], '\0');
    EXPECT_EQ(buffer[c.copied + 1], '#') << "nothing written after the zero";
  }
  char untouched[4] = "xyz";
  EXPECT_EQ(ZVX_GetAPIVersion(1, untouched, -1), 0);
  EXPECT_STREQ(untouched, "xyz") << "negative MaxLen: nothing written";
  EXPECT_EQ(ZVX_GetAPIVersion(1, nullptr, 10), 0);

  char16_t wide[8];
  // Fills by bytes, so each 16-bit character reads 0x5555 until it is written.
  std::memset(wide, 0x55, sizeof(wide));
  EXPECT_EQ(ZVX_GetAPIVersionW(1, wide, 3), 0);
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(version.begin(), version.begin() + 3));
  EXPECT_EQ(wide[3], u'\0');
  EXPECT_EQ(wide[4], 0x5555);

  char status[8] = "status";
  EXPECT_NE(ZVX_GetStatus(1, status, 7), 0);
  EXPECT_STREQ(status, "") << "a failed result leaves the empty text";
}

TEST_F(Exports, ConnectionRecordOfWrongSizeIsRefused) {
  TZV_ControlInitPar par = DemoRecord();
  par.Size = 173;
  TZV_ControlInitPar before = par;
  EXPECT_EQ(ZVX_ConnectEx(1, &par), -1);
  // Compares the whole record, so not even ErrorCode may be written on a refusal.
  EXPECT_EQ(std::memcmp(&par, &before, sizeof(par)), 0);
  EXPECT_EQ(ZVX_ConnectEx(1, nullptr), -1);

  TZV_ControlInitParW w;
  std::memset(&w, 0, sizeof(w));
  // This is the size of the byte-text record; the UTF-16 one is accepted only with 268.
  w.Size = 174;
  w.DemoMode = 1;
  EXPECT_EQ(ZVX_ConnectExW(1, &w), -1);
  EXPECT_EQ(+w.ErrorCode, 0);
  EXPECT_EQ(ZVX_ConnectExW(1, nullptr), -1);
  int32_t connected = 0;
  // DemoMode was set in the UTF-16 record, so a connect that ignored the size would have succeeded
  // and shown here.
  ZVX_GetConnected(1, &connected);
  EXPECT_EQ(connected, 0);
}

TEST_F(Exports, ConnectInDemoModeByRecord) {
  TZV_ControlInitPar par = DemoRecord();
  ASSERT_EQ(ZVX_ConnectEx(2, &par), 0);
  EXPECT_EQ(+par.ErrorCode, 0);
  int32_t connected = 0, axes = 0;
  EXPECT_EQ(ZVX_GetConnected(2, &connected), 0);
  EXPECT_EQ(connected, -1);
  EXPECT_EQ(ZVX_GetAxes(2, &axes), 0);
  // The connect writes what it found back into the caller's record, so both ways of asking must
  // agree.
  EXPECT_EQ(axes, +par.Axes);
  EXPECT_EQ(ZVX_Disconnect(2), 0);
  EXPECT_EQ(ZVX_GetConnected(2, &connected), 0);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(ZVX_Connect(2), 0) << "again with the record the object kept";
}

TEST_F(Exports, ConnectInDemoModeByUtf16Record) {
  TZV_ControlInitParW w;
  std::memset(&w, 0, sizeof(w));
  w.Size = 268;
  w.InterfaceType = 1;
  w.BaudRate = 9600;
  w.DemoMode = 1;
  const std::u16string name = u"COM1";
  std::memcpy(w.ComName, name.data(), name.size() * 2);
  ASSERT_EQ(ZVX_ConnectExW(4, &w), 0);
  EXPECT_EQ(+w.ErrorCode, 0);
  EXPECT_EQ(+w.Size, 268) << "inputs are not written";
  EXPECT_EQ(+w.BaudRate, 9600);

  TZV_ControlInitPar par;
  // Reads the same object through the byte-text record, which shows that the UTF-16 connect stored
  // its name converted and that both forms report the same version and axes.
  ASSERT_EQ(ZVX_GetCtrlInitPar(4, &par), 0);
  EXPECT_EQ(std::string(par.ComName.Chars, par.ComName.Length), "COM1");
  const std::string version(par.VersionStr.Chars, par.VersionStr.Length);
  // Zeroed and one character longer than needed, so that the text ends even when the record's
  // field is full.
  char16_t versionW[65] = {};
  std::memcpy(versionW, w.VersionStr, sizeof(w.VersionStr));
  EXPECT_EQ(std::u16string(versionW), std::u16string(version.begin(), version.end()));
  EXPECT_EQ(+w.Axes, +par.Axes);
}

TEST_F(Exports, ConnectSimplePutsTheValueIntoTheFieldOfItsInterfaceType) {
  struct Case {
    int32_t type;
    uint32_t baud, io;
    int32_t card;
  };
  // The one value 832 lands in BaudRate for types 1, 11 and 5, in IOAddress for 3, in CardIndex
  // for 6 and 4, and nowhere for 2. As every row reuses index 9, the zeros also prove that no
  // value of the row before stays behind.
  const Case cases[] = {{1, 832, 0, 0}, {11, 832, 0, 0}, {5, 832, 0, 0}, {3, 0, 832, 0},
                        {6, 0, 0, 832}, {4, 0, 0, 832}, {2, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // No such port, card or interface: the connect fails, the record stays.
    EXPECT_NE(ZVX_ConnectSimple(9, c.type, "/nonexistent/zelvo-port", 832, 0), 0);
    TZV_ControlInitPar par;
    ASSERT_EQ(ZVX_GetCtrlInitPar(9, &par), 0);
    EXPECT_EQ(+par.Size, 174);
    EXPECT_EQ(+par.InterfaceType, c.type);
    EXPECT_EQ(static_cast<uint32_t>(+par.BaudRate), c.baud);
    EXPECT_EQ(+par.IOAddress, c.io);
    EXPECT_EQ(+par.CardIndex, c.card);
  }
}

TEST_F(Exports, ConnectSimpleKeepsThirtyTwoCharactersOfThePortName) {
  // 13 characters of folder and 27 of name make 40, eight more than the record keeps.
  const std::string name = "/nonexistent/" + std::string(27, 'p');
  ASSERT_EQ(name.size(), 40u);
  EXPECT_NE(ZVX_ConnectSimple(9, 1, name.c_str(), 9600, 0), 0);
  TZV_ControlInitPar par;
  ASSERT_EQ(ZVX_GetCtrlInitPar(9, &par), 0);
  EXPECT_EQ(std::string(par.ComName.Chars, par.ComName.Length), name.substr(0, 32));

  // Each of these letters takes two bytes in UTF-8, so the name grows to 13 + 54 = 67 bytes and
  // the limit counts bytes, not characters. After the folder 19 bytes remain, an odd number, so
  // only the plain start of the name is compared.
  const std::u16string wide = u"/nonexistent/" + std::u16string(27, u'\u00e9');
  EXPECT_NE(ZVX_ConnectSimpleW(9, 1, wide.c_str(), 9600, 0), 0);
  ASSERT_EQ(ZVX_GetCtrlInitPar(9, &par), 0);
  EXPECT_EQ(+par.ComName.Length, 32) << "32 bytes of UTF-8";
  EXPECT_EQ(std::string(par.ComName.Chars, 13), "/nonexistent/");
  EXPECT_EQ(ZVX_ConnectSimple(9, 1, nullptr, 9600, 0) == 0, false);
}

TEST_F(Exports, RecordsAreTakenOnlyAtTheirOwnSize) {
  TZV_ControlPars pars;
  std::memset(&pars, 0, sizeof(pars));
  pars.Size = 1221;
  pars.ControllerTimeout = 777;
  EXPECT_EQ(ZVX_SetCtrlPars(1, &pars), 0);
  // One byte short: the set still answers 0, and only reading the record back shows that 777
  // stayed and 1 was not taken.
  pars.Size = 1220;
  pars.ControllerTimeout = 1;
  EXPECT_EQ(ZVX_SetCtrlPars(1, &pars), 0);
  TZV_ControlPars back;
  EXPECT_EQ(ZVX_GetCtrlPars(1, &back), 0);
  EXPECT_EQ(+back.ControllerTimeout, 777);

  TZV_CalibPar calib;
  std::memset(&calib, 0, sizeof(calib));
  calib.Size = 116;
  calib.RMOffset.r = 2.5;
  EXPECT_EQ(ZVX_SetCalibPar(1, &calib), 0);
  TZV_CalibPar calibBack;
  EXPECT_EQ(ZVX_GetCalibPar(1, &calibBack), 0);
  EXPECT_EQ(+calibBack.RMOffset.r, 2.5);

  EXPECT_EQ(ZVX_SetAxes(1, 3), 0);
  int32_t axes = 0;
  EXPECT_EQ(ZVX_GetAxes(1, &axes), 0);
  EXPECT_EQ(axes, 3);

  // The plus turns each lambda into a plain function pointer; without it every lambda has its own
  // type and the list could not be deduced.
  for (auto* call : {+[] { return ZVX_SetCtrlPars(1, nullptr); }, +[] { return ZVX_GetCtrlPars(1, nullptr); },
                     +[] { return ZVX_SetCtrlInitPar(1, nullptr); }, +[] { return ZVX_GetCalibPar(1, nullptr); },
                     +[] { return ZVX_GetAxes(1, nullptr); }}) {
    EXPECT_EQ(call(), 0);
  }
}

TEST_F(Exports, ResultsFixedByTheExportedFunction) {
  // The arguments 5 and 9 both give 5, so the result is a code and not the argument handed back.
  EXPECT_EQ(ZVX_ValidConfig(1, 5), 5);
  EXPECT_EQ(ZVX_ValidPar(1, 9), 5);
  EXPECT_EQ(ZVX_ValidConfig(1, 2), 0) << "not connected, still 0";
  EXPECT_EQ(ZVX_ValidPar(1, -1), 0);

  // Index 1 is not connected here. These calls answer 0 all the same, unlike the queries that
  // answer 4006.
  EXPECT_EQ(ZVX_SetMainWnd(1, 42), 0);
  EXPECT_EQ(ZVX_EnableCommandRetry(1, 1), 0);
  EXPECT_EQ(ZVX_SetCommandTimeout(1, 100, 200, 300), 0);
  EXPECT_EQ(ZVX_SetProcessMessagesProc(1, nullptr), 0);
  EXPECT_EQ(ZVX_Disconnect(1), 0);

  double v[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(ZVX_GetEncoder2RefDeviation(1, &v[0], &v[1], &v[2], &v[3]), 4003);
  // Not one of the families zeroed on failure: the markers must survive the 4003.
  for (double d : v) EXPECT_EQ(d, kUntouched);
  EXPECT_EQ(ZVX_SetEncoder2RefDeviation(1, 1, 2, 3, 4), 4003);
}

TEST_F(Exports, SendStringCopiesTheReplyOnlyWhenAskedTo) {
  char reply[16] = "untouched";
  // The fifth argument asks for the reply. With 0 the buffer is left alone even though the command
  // fails; with 1 the same failure empties it.
  const int32_t result = ZVX_SendString(1, "  ?pos  ", reply, 15, 0, 100);
  EXPECT_NE(result, 0);
  EXPECT_STREQ(reply, "untouched");
  EXPECT_NE(ZVX_SendString(1, "?pos", reply, 15, 1, 100), 0);
  EXPECT_STREQ(reply, "") << "a failed command leaves the empty text";
  EXPECT_NE(ZVX_SendString(1, nullptr, nullptr, 15, 1, 100), 0);
  char16_t wide[4] = u"abc";
  EXPECT_NE(ZVX_SendStringW(1, u"?pos", wide, 3, 0, 100), 0);
  EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST_F(Exports, TranslateErrMsgFillsAUtf16Buffer) {
  char16_t out[32];
  // The number before the tab is the message's kind, and only the text behind the tab is copied.
  EXPECT_EQ(ZVX_TranslateErrMsg(1, u"99\tmotor hot", out, 31), 0);
  EXPECT_EQ(std::u16string(out), u"motor hot");
  std::memset(out, 0x55, sizeof(out));
  EXPECT_EQ(ZVX_TranslateErrMsg(1, u"99\tmotor hot", out, 5), 0);
  EXPECT_EQ(std::u16string(out), u"motor");
  // With a limit of 5, "motor" fills places 0 to 4 and the zero place 5, so place 6 must keep its
  // filling.
  EXPECT_EQ(out[6], 0x5555);
  EXPECT_EQ(ZVX_TranslateErrMsg(1, nullptr, out, 31), 0);
  EXPECT_EQ(std::u16string(out), u"");
  EXPECT_EQ(ZVX_TranslateErrMsg(1, u"x\ty", nullptr, 31), 4003) << "a kind that is no number";
}

// A text reference that holds a text the library never handed out is not
// freed (AddressSanitizer would catch the free of this stack buffer).
TEST_F(Exports, TextReferencesReplaceOnlyTheirOwnTexts) {
  char foreign[] = "host text";
  char* feedback = foreign;
  ZVX_MoveAbsV(1, 1, 2, 3, 4, &feedback);
  EXPECT_NE(feedback, foreign);
  EXPECT_STREQ(foreign, "host text");
  // The reference no longer points at the stack text but at what the first call left in it, so
  // this call covers the replacing of such a text.
  ZVX_SetAutoKomm(1, &feedback);
  ZVX_SetAutoKomm(1, nullptr);
  EXPECT_EQ(ZVX_SetDigInStatus(0, 1, &feedback), -1);
}

}  // namespace
