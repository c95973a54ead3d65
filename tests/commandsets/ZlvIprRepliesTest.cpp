// What comes back: controller replies and the values or errors the parsers
// and status checks make of them.
#include <cmath>
#include <functional>
#include <variant>

#include "ZlvIprFixture.h"
#include "commandsets/LanguageTexts.h"

namespace ipr_test {
namespace {

// What a parse gives: a value (as a printed text for comparison) or an
// exception class.
struct ReplyCase {
  const char* name;
  std::string query;  // the line the parser must send
  std::string reply;  // "" with noReply: nothing arrives
  // Receives the fixture's Probe, so a case can set fields such as AnzOutAchsen or Factor before
  // it queries.
  std::function<std::string(Probe&)> parse;
  std::string expected;  // the printed value, or "!" + exception class name
  bool noReply = false;
};

// gtest finds this by argument-dependent lookup and prints the case name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Takes any range of integers, so the fixed four-value arrays and the lists of varying length
// share one printed form: values parted by single blanks, an empty range giving "".
std::string Ints(const auto& a) {
  std::string s;
  for (auto v : a) s += (s.empty() ? "" : " ") + numtext::Int(v);
  return s;
}
std::string Doubles(const TDV4& v) {
  std::string s;
  for (double d : v.a1) s += (s.empty() ? "" : " ") + numtext::General(d);
  return s;
}
std::string Bools(const TBOV4& v) {
  std::string s;
  // Written without blanks, so "1 0 True false" is expected as "1010".
  for (ByteBool b : v) s += b ? '1' : '0';
  return s;
}

class IprReplies : public IprTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(IprReplies, ParseTo) {
  const ReplyCase& c = GetParam();
  // A case with noReply scripts nothing, so the read runs into its time-out and the parser raises
  // EReadIFACE. An empty reply text could not express this, since it would still be an answer.
  if (!c.noReply) io.OnSend(c.query, {c.reply});
  // An unusual value, so the check of the reads below proves that the parser passed toRead on to
  // the interface.
  st.toRead = 1234;
  std::string got;
  try {
    got = c.parse(st);
  } catch (const Exception& e) {
    // Turning the exception into text lets one comparison cover values and errors. What does not
    // derive from Exception is not caught and fails the test.
    got = std::string("!") + e.ClassName();
  }
  EXPECT_EQ(got, c.expected);
  // An assert, because front() on an empty list would be undefined.
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(Sent().front(), c.query);
  for (const auto& r : io.Reads()) EXPECT_EQ(r.timeoutMs, 1234u);
}

using P = Probe;
// The lambda's parameter must be called p, since the expressions in the table use that name. An
// expression with a comma of its own needs a second pair of parentheses, as in the QueryDigit
// cases, or the preprocessor would see two arguments.
#define INT(expr) [](P& p) { return numtext::Int(expr); }
#define DBL(expr) [](P& p) { return numtext::General(expr); }

// Some expected values need working out. A leading $ marks hexadecimal: $1F is 31. The integer
// vector drops everything but digits and a minus sign, so "12.5" becomes 125, and it leaves off
// the last character, normally the \r, so a bare "17" gives 1. QueryDoubleBits takes the integer
// as the bit pattern of an IEEE double: $3FF0000000000000 is 1. In the input mask the first
// character is bit 0, so characters 0, 2 and 15 give 1 + 4 + 32768 = 32773. QueryDigFkt turns 17
// into extended number 1.
INSTANTIATE_TEST_SUITE_P(
    Parsers, IprReplies,
    ::testing::Values(
        ReplyCase{"IntKeepsItsSign", "?delay\r", " -7 \r", INT(p.QueryInt("delay")), "-7"},
        ReplyCase{"IntHexadecimal", "?delay\r", "$1F\r", INT(p.QueryInt("delay")), "31"},
        ReplyCase{"IntEmpty", "?delay\r", "\r", INT(p.QueryInt("delay")), "!EConvertError"},
        ReplyCase{"IntGarbage", "?delay\r", "12a\r", INT(p.QueryInt("delay")), "!EConvertError"},
        ReplyCase{"IntErrReply", "?delay\r", "ERR 4\r", INT(p.QueryInt("delay")), "!EConvertError"},
        ReplyCase{"IntNoReply", "?delay\r", "", INT(p.QueryInt("delay")), "!EReadIFACE", true},
        ReplyCase{"Double", "?bpztf\r", "1.5\r", DBL(p.QueryDouble("bpztf")), "1.5"},
        ReplyCase{"DoubleCommaIsNoSeparator", "?bpztf\r", "1,5\r", DBL(p.QueryDouble("bpztf")),
                  "!EConvertError"},
        ReplyCase{"FirstDoubleOfNothing", "?ctrf\r", "\r", DBL(p.QueryFirstDouble("ctrf")), "0"},
        ReplyCase{"FirstDoubleWithCommasAnyCase", "?Ctrf\r", "2,5\r", DBL(p.QueryFirstDouble("Ctrf")), "2"},
        ReplyCase{"Vector", "?cur\r", "1 2.5 -3 4\r", [](P& p) { return Doubles(p.QueryVector("cur")); },
                  "1 2.5 -3 4"},
        ReplyCase{"VectorTooFewWordsGivesZeros", "?cur\r", "1  2\r",
                  [](P& p) { return Doubles(p.QueryVector("cur")); }, "1 2 0 0"},
        ReplyCase{"VectorCommaIsAConversionError", "?cur\r", "1,5 2,5\r",
                  [](P& p) { return Doubles(p.QueryVector("cur")); }, "!EConvertError"},
        ReplyCase{"VectorCommasOfCtrsAreBlanks", "?ctrs\r", "1,5 2,5\r",
                  [](P& p) { return Doubles(p.QueryVector("ctrs")); }, "1 5 2 5"},
        ReplyCase{"VectorTvrOutputs", "?tvrov\r", "7 8 9 10\r",
                  [](P& p) {
                    // Only as many words as there are outputs are taken: 7 and 8 are kept, 9 and
                    // 10 are ignored and the last two fields are zero.
                    p.AnzOutAchsen = 2;
                    return Doubles(p.QueryVectorTVRO("tvrov"));
                  },
                  "7 8 0 0"},
        ReplyCase{"IntVectorKeepsTheMinusSign", "?tvr\r", "1 -1 0 1\r",
                  [](P& p) { return Ints(p.QueryIntVector("tvr")); }, "1 -1 0 1"},
        ReplyCase{"IntVectorKeepsOnlyDigits", "?tvr\r", "12.5 x3 ab 4\r",
                  [](P& p) { return Ints(p.QueryIntVector("tvr")); }, "125 3 0 4"},
        ReplyCase{"IntVectorStopsAtFour", "?tvr\r", "1 2 3 4 5 6\r",
                  [](P& p) { return Ints(p.QueryIntVector("tvr")); }, "1 2 3 4"},
        ReplyCase{"IntVectorEmptyLine", "?tvr\r", "\r", [](P& p) { return Ints(p.QueryIntVector("tvr")); },
                  "0 0 0 0"},
        ReplyCase{"IntVectorNeverTakesTheLastCharacter", "?tvr\r", "17",
                  [](P& p) { return Ints(p.QueryIntVector("tvr")); }, "1 0 0 0"},
        ReplyCase{"IntVectorSmallestInteger", "?tvr\r", "-2147483648\r",
                  [](P& p) { return Ints(p.QueryIntVector("tvr")); }, "-2147483648 0 0 0"},
        ReplyCase{"IntVectorBeyond32Bits", "?tvr\r", "1 99999999999999999999999\r",
                  [](P& p) { return Ints(p.QueryIntVector("tvr")); }, "!EConvertError"},
        ReplyCase{"IntListRunsOfBlanksAndTabs", "?gst\r", "5  \t -6 7\r",
                  [](P& p) { return Ints(p.QueryIntList("gst")); }, "5 -6"},
        ReplyCase{"BoolVector", "?k\r", "1 0 True false\r", [](P& p) { return Bools(p.QueryBoolVector("k")); },
                  "1010"},
        ReplyCase{"BoolVectorTooFewWords", "?k\r", "1 0\r", [](P& p) { return Bools(p.QueryBoolVector("k")); },
                  "!EConvertError"},
        // QueryDigit leaves the read time-out as it finds it.
        ReplyCase{"DigitIsTheFirstCharacter", "?k\r", "7xyz\r",
                  INT((p.IFACE->ReadWaitTimeRS232 = 1234, p.QueryDigit("k"))), "7"},
        ReplyCase{"DigitOfAnEmptyLine", "?k\r", "\r",
                  INT((p.IFACE->ReadWaitTimeRS232 = 1234, p.QueryDigit("k"))), "!EConvertError"},
        ReplyCase{"DoubleBitsHexadecimal", "?oszitriglevel\r", "$3FF0000000000000\r",
                  DBL(p.QueryDoubleBits("oszitriglevel")), "1"},
        ReplyCase{"DoubleBitsDecimal", "?oszitriglevel\r", "-4611686018427387904\r",
                  DBL(p.QueryDoubleBits("oszitriglevel")), "-2"},
        ReplyCase{"DoubleBitsGarbage", "?oszitriglevel\r", "1.0\r", DBL(p.QueryDoubleBits("oszitriglevel")),
                  "!EConvertError"},
        ReplyCase{"DigFktExtended", "?edigfkt 1  3\r", " 4 x \r",
                  [](P& p) { return p.QueryDigFkt(17, " 3\r"); }, "4 x"},
        ReplyCase{"DigInMaskFirstCharacterIsBitZero", "?digin\r", " 1010000000000003\r",
                  INT(p.QueryDigInMask(false)), "32773"},
        ReplyCase{"DigInMaskExtendedRestIgnored", "?edigin\r", "0100000000000000xyz\r",
                  INT(p.QueryDigInMask(true)), "2"},
        ReplyCase{"DigInMaskTooShort", "?digin\r", "101000000000000\r", INT(p.QueryDigInMask(false)),
                  "!EConvertError"},
        ReplyCase{"DigInMaskNotADigit", "?digin\r", "10100000000000x0\r", INT(p.QueryDigInMask(false)),
                  "!EConvertError"},
        ReplyCase{"ErrorNumber", "?err\r", "-3\r", INT(p.GetError()), "-3"},
        ReplyCase{"StatusAxisTrimmed", "?statusaxis\r", " @@M@. \r", [](P& p) { return p.GetStatusAxis(); },
                  "@@M@."},
        ReplyCase{"StatusTvrAsRead", "?tvrostatus\r", "@@.\r", [](P& p) { return p.GetStatusTVRO(); },
                  "@@.\r"},
        ReplyCase{"PositionsScaled", "?pos\r", "1 2 3 4\r",
                  [](P& p) {
                    // The reply is divided by the factor of its axis: y reads 2 / 2 = 1, and the
                    // other axes are unchanged.
                    p.Factor.y = 2;
                    return Doubles(p.GetPos());
                  },
                  "1 1 3 4"},
        ReplyCase{"PositionsTooFewWords", "?pos\r", "1 2 3\r", [](P& p) { return Doubles(p.GetPos()); },
                  "!EConvertError"},
        ReplyCase{"PositionOfOneAxis", "?pos z\r", "12.5\r", DBL(p.GetPosSingleAxis(3)), "12.5"},
        ReplyCase{"JoystickByHandIsSix", "?joy\r", "M\r", INT(p.GetJoystick()), "6"},
        ReplyCase{"StatusOk", "?status\r", "OK\r", [](P& p) { return p.GetStatus(); }, "OK\r"},
        ReplyCase{"StatusOkLowerCase", "?status\r", "ok\r", [](P& p) { return p.GetStatus(); }, "ok\r"},
        ReplyCase{"StatusNotOk", "?status\r", "BUSY\r", [](P& p) { return p.GetStatus(); }, "!EReadIFACE"},
        ReplyCase{"StatusOtherError", "?status\r", "OK ERR 5\r", [](P& p) { return p.GetStatus(); },
                  "!EReadIFACE"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef INT
#undef DBL

// Status letters and error replies: the error code each gives, "" for none.
struct CheckCase {
  const char* name;
  std::function<void(Probe&)> check;
  // 0 expects that no EZVCmdError is raised, matching the start value of code in the test body.
  int32_t code;
  std::string message;  // checked when not empty
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class IprChecks : public IprTest, public ::testing::WithParamInterface<CheckCase> {
 protected:
  // The expected messages are the built-in texts, so a language file loaded earlier must not
  // replace them.
  void SetUp() override { FreeLanguageFiles(); }
};

TEST_P(IprChecks, RaiseTheirCode) {
  const CheckCase& c = GetParam();
  // Both replies are scripted for each case, but only some ask for them: the letter F leads to
  // ?err and gives 4100 + 4 = 4104, and GetStatus reads the ERR 27 and gives 4127.
  io.OnSend("?err\r", {"4\r"});
  io.OnSend("?status\r", {"ERR 27 OK\r"});
  int32_t code = 0;
  std::string message;
  try {
    c.check(st);
  } catch (const EZVCmdError& e) {
    code = e.ErrorCode;
    message = e.Message();
  }
  EXPECT_EQ(code, c.code);
  if (!c.message.empty()) {
    EXPECT_EQ(message, c.message);
  }
}

// CheckStatusLetter goes by priority: "TJS" gives the joystick code although T stands first.
// CheckPosReply goes axis by axis, so in "@TJ@." the T of the second axis wins. It looks only at
// letters before the dot and skips a line that has none. In CheckAxisLetters bit 0 is the first
// axis: 0b1011 leaves out the S of the third, 0b0100 selects it.
INSTANTIATE_TEST_SUITE_P(
    Letters, IprChecks,
    ::testing::Values(
        CheckCase{"JoystickFirst", [](Probe& p) { p.CheckStatusLetter("TJS"); }, 4012,
                  "Kein Verfahrbefehl möglich, da Joystick eingeschaltet!!"},
        CheckCase{"ControllerTimeout", [](Probe& p) { p.CheckStatusLetter("T"); }, 4013, ""},
        CheckCase{"LimitSwitch", [](Probe& p) { p.CheckStatusLetter("S"); }, 4015, ""},
        CheckCase{"CalibrationError", [](Probe& p) { p.CheckStatusLetter("E"); }, 4014, ""},
        CheckCase{"ControllerErrorAsksForItsNumber", [](Probe& p) { p.CheckStatusLetter("F"); }, 4104,
                  "Zelvo-Fehlermeldung:  "},
        CheckCase{"RestLettersPass", [](Probe& p) { p.CheckStatusLetter("@ADMxyz"); }, 0, ""},
        CheckCase{"PosReplyChecksEveryAxis", [](Probe& p) { p.CheckPosReply("@@S@."); }, 4015, ""},
        CheckCase{"PosReplyInAxisOrder", [](Probe& p) { p.CheckPosReply("@TJ@."); }, 4013, ""},
        CheckCase{"PosReplyAfterTheDotIsNotChecked", [](Probe& p) { p.CheckPosReply("@@@@.SSSS"); }, 0, ""},
        CheckCase{"StatusLineWithoutDotIsNotChecked", [](Probe& p) { p.CheckPosReply("SSSS"); }, 0, ""},
        CheckCase{"AxisLettersOnlyOfTheMask", [](Probe& p) { p.CheckAxisLetters("@@S@.", 0b1011); }, 0, ""},
        CheckCase{"AxisLettersOfTheMask", [](Probe& p) { p.CheckAxisLetters("@@S@.", 0b0100); }, 4015, ""},
        CheckCase{"AxisLettersHighMaskBits", [](Probe& p) { p.CheckAxisLetters(std::string(40, 'T') + ".", -1); },
                  4013, ""},
        CheckCase{"StatusStopActive", [](Probe& p) { p.GetStatus(); }, 4127, "Stop aktiv!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IprTest, StatusErrorRepliesByNumber) {
  FreeLanguageFiles();
  // The word ERR is found in either case and outranks an OK in the same line. The code is again
  // 4100 plus the number. Not every number is treated so: "OK ERR 5" in the table above ends in
  // EReadIFACE.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"err 31\r", 4131}, {"ERR 32\r", 4132}, {"OK ERR 27\r", 4127}};
  for (const auto& [reply, code] : cases) {
    // The reply is queued without being tied to a line, so the next read takes it whatever was
    // sent.
    io.PushReply(reply);
    try {
      st.GetStatus();
      ADD_FAILURE() << reply;
    } catch (const EZVCmdError& e) {
      EXPECT_EQ(e.ErrorCode, code) << reply;
    }
  }
}

TEST_F(IprTest, StatusWithoutOkNamesTheReply) {
  io.PushReply("BUSY\r");
  try {
    st.GetStatus();
    FAIL();
  } catch (const EReadIFACE& e) {
    // The reply is quoted as it was read, with its \r still inside the quotation marks.
    EXPECT_EQ(e.Message(), "No ?status message: \"BUSY\r\" !!");
  }
}

// Controller errors 11, 12, 14, 27 and 32 have their own built-in texts.
TEST_F(IprTest, ControllerErrorWithItsOwnText) {
  FreeLanguageFiles();
  io.OnSend("?err\r", {"12\r"});
  try {
    st.CheckStatusLetter("F");
    FAIL();
  } catch (const EZVCmdError& e) {
    EXPECT_EQ(e.ErrorCode, 4112);
    // The text table is indexed by the controller's own number, 12, while the exception carries
    // 4100 + 12 = 4112.
    EXPECT_EQ(e.Message(), ControllerErrorTexts[12]);
  }
}

TEST(IprScans, RestMaskReadsOneLetterPerAxis) {
  // Bit 0 is the first axis. @, a and D count as rest and M does not, which gives 0b0111. Axes
  // without a letter in a short or empty reply count as not at rest, and an axis count above four
  // is cut to four, so nine axes still give 0b1111.
  EXPECT_EQ(Tst_ZelvoIPR::RestMask("@aDM.", 4), 0b0111);
  EXPECT_EQ(Tst_ZelvoIPR::RestMask("@@", 4), 0b0011);
  EXPECT_EQ(Tst_ZelvoIPR::RestMask("", 4), 0);
  EXPECT_EQ(Tst_ZelvoIPR::RestMask("@@@@@@@@", 9), 0b1111);
  EXPECT_TRUE(Tst_ZelvoIPR::ReplyHasLetter("@@A@.", 'A'));
  EXPECT_FALSE(Tst_ZelvoIPR::ReplyHasLetter("AA.", 'A'));
}

}  // namespace
}  // namespace ipr_test
