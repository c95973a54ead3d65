/*
 * Turns a command record into the name and argument texts of one protocol line. ZVProtocolLine
 * looks up the command's table entry, lets AppendArg format the arguments its shape lists, one
 * after the other, and then lets SpecialArgs replace them, and sometimes the name, where IntValue
 * decides the form. AppendArg reads the record through one reader per value type. Nothing here
 * keeps state or changes the record, so the command thread can ask twice, before the handler for
 * the call line and after it for the result line.
 */
#include "execution/ZVProtocol.h"

#include <cmath>

#include "common/NumberText.h"
#include "execution/ZVHandlers.h"
#include "platform/TextCodec.h"

namespace {

std::string FloatText(double v) { return numtext::General(v); }

std::string BoolText(bool b) { return b ? "true" : "false"; }

// Texts and characters of the record are the controller's (or go to it):
// 8-bit code page text, shown as the characters they are.
std::string Shown(std::string_view bytes) { return platform::Cp1252ToUtf8(bytes); }

// Blanks and control characters at both ends go; what a controller sent
// back often ends in CR.
std::string Trimmed(std::string_view s) {
  // The casts matter where char is signed: bytes from 0x80 up would be negative there, count as
  // control characters and be cut off. A text of blanks alone ends with b equal to e and gives an
  // empty string.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The 32-bit record has only Vec, SingleAxis, IntValue, BoolValue, StrValue,
// IntArray and ByteArray; a field it lacks reads as zero or empty (only the
// commands that build lacks name one).
double FloatField(const TZV_CommandPar& r, TZVProtField f) {
  switch (f) {
    case TZVProtField::VecX: return r.Vec.x;
    case TZVProtField::VecY: return r.Vec.y;
    case TZVProtField::VecZ: return r.Vec.z;
    case TZVProtField::VecR: return r.Vec.r;
#if !defined(ZELVO_BUILD32)
    case TZVProtField::SingleDouble: return r.SingleDouble;
#endif
    // Leaves the switch, not the function: the range tests below still have to see the array
    // fields.
    default: break;
  }
#if !defined(ZELVO_BUILD32)
  if (f >= TZVProtField::Vec2_0 && f <= TZVProtField::Vec2_7) {
    // Relies on the enumerators being consecutive. Offset 5 gives half 5 / 4 = 1 and value 5 % 4 =
    // 1, so Vec2[1].y.
    const int i = static_cast<int>(f) - static_cast<int>(TZVProtField::Vec2_0);
    const TDV4 half = r.Vec2[i / 4];
    const double v[4] = {half.x, half.y, half.z, half.r};
    return v[i % 4];
  }
  if (f >= TZVProtField::Vec5_0 && f <= TZVProtField::Vec5_4)
    return r.Vec5[static_cast<int>(f) - static_cast<int>(TZVProtField::Vec5_0)];
#endif
  return 0.0;
}

int64_t IntField(const TZV_CommandPar& r, TZVProtField f) {
  switch (f) {
    case TZVProtField::SingleAxis: return r.SingleAxis;
    case TZVProtField::IntValue: return r.IntValue;
    case TZVProtField::BoolValue: return r.BoolValue;
    case TZVProtField::IntArray_0: return r.IntArray[0];
    case TZVProtField::IntArray_1: return r.IntArray[1];
    case TZVProtField::IntArray_2: return r.IntArray[2];
    case TZVProtField::IntArray_3: return r.IntArray[3];
    case TZVProtField::ByteArray_0: return r.ByteArray[0];
    case TZVProtField::ByteArray_1: return r.ByteArray[1];
#if !defined(ZELVO_BUILD32)
    case TZVProtField::Smallint: return r.Smallint;
    case TZVProtField::UInt: return r.UInt;
    case TZVProtField::IntArray2_0: return r.IntArray2[0];
    case TZVProtField::IntArray2_1: return r.IntArray2[1];
    case TZVProtField::UsedAxis_0: return r.UsedAxis[0];
    case TZVProtField::UsedAxis_1: return r.UsedAxis[1];
    case TZVProtField::UsedAxis_2: return r.UsedAxis[2];
    case TZVProtField::UsedAxis_3: return r.UsedAxis[3];
#endif
    default: return 0;
  }
}

// The bytes come back in the controller's code page; AppendArg converts them with Shown after its
// own tests and trimming.
std::string TextField(const TZV_CommandPar& r, TZVProtField f) {
  switch (f) {
    case TZVProtField::StrValue: return r.StrValue.Get();
    case TZVProtField::AString: return GetAString(r);
    case TZVProtField::StrV4_0: return GetStrV4(r, 0);
    case TZVProtField::StrV4_1: return GetStrV4(r, 1);
    case TZVProtField::StrV4_2: return GetStrV4(r, 2);
    case TZVProtField::StrV4_3: return GetStrV4(r, 3);
    default: return {};
  }
}

char CharField(const TZV_CommandPar& r, TZVProtField f) {
  switch (f) {
#if !defined(ZELVO_BUILD32)
    case TZVProtField::AnsiCharacter: return r.AnsiCharacter;
#endif
    case TZVProtField::AStringChar_0:
    case TZVProtField::AStringChar_1: {
      const std::string s = GetAString(r);
      const size_t i = f == TZVProtField::AStringChar_0 ? 0 : 1;
      // A text too short for its character shows it as a zero byte, as the
      // fixed-length character of the record would hold.
      return i < s.size() ? s[i] : '\0';
    }
    // Any other field gives the low byte of its integer, so 321 (0x141) becomes 'A'. In the 32-bit
    // build AnsiCharacter ends here too and reads as a zero byte.
    default: return static_cast<char>(IntField(r, f));
  }
}

// An output: "=" and the value on the result line; "=?" on the call line.
std::string Output(bool returnValues, std::string value) { return returnValues ? "=" + value : "=?"; }

// Each kind appends exactly one text, even where it holds several values, as the vector kinds do.
// AxisName, the vector kinds and IntPairOut read fixed record fields and ignore a.Field.
void AppendArg(const TZV_CommandPar& r, const TZVProtArg& a, bool returnValues, std::vector<std::string>& out) {
  switch (a.Kind) {
    case TZVProtKind::Int:
      out.push_back(numtext::Int(IntField(r, a.Field)));
      return;
    case TZVProtKind::Bool:
      // Integer fields count by their lowest byte.
      out.push_back(BoolText((IntField(r, a.Field) & 0xFF) != 0));
      return;
    case TZVProtKind::Char:
      out.push_back(Shown(std::string(1, CharField(r, a.Field))));
      return;
    case TZVProtKind::Float:
      out.push_back(FloatText(FloatField(r, a.Field)));
      return;
    case TZVProtKind::AxisName:
      out.push_back(AxisProtName(r.SingleAxis));
      return;
    case TZVProtKind::Text: {
      std::string t = TextField(r, a.Field);
      // "A=1" is "=?" on the call line and "A=1" on the result line. Unlike the text outputs, it
      // is not trimmed.
      out.push_back(!returnValues && t.find('=') != std::string::npos ? "=?" : Shown(t));
      return;
    }
    case TZVProtKind::Vector:
      out.push_back(FormatDV4Prot(r.Vec, false));
      return;
    case TZVProtKind::VectorOut:
      out.push_back(returnValues ? FormatDV4Prot(r.Vec, true) : "=?, =?, =?, =?");
      return;
    case TZVProtKind::IntOut:
      // The value is read and formatted on the call line as well; Output then drops it for "=?".
      out.push_back(Output(returnValues, numtext::Int(IntField(r, a.Field))));
      return;
    case TZVProtKind::TextOut:
      out.push_back(Output(returnValues, Shown(Trimmed(TextField(r, a.Field)))));
      return;
    case TZVProtKind::QuotedTextOut:
      // Trimmed before the quotes go on, so "OK" with a trailing CR is shown as ="OK" with the
      // closing quote right behind the text.
      out.push_back(Output(returnValues, "\"" + Shown(Trimmed(TextField(r, a.Field))) + "\""));
      return;
    case TZVProtKind::FloatOut:
      out.push_back(Output(returnValues, FloatText(FloatField(r, a.Field))));
      return;
    case TZVProtKind::IntPairOut:
      // One "=" stands for both numbers: 3 and 7 give "=3 7".
      out.push_back(Output(returnValues, numtext::Int(r.IntValue) + " " + numtext::Int(r.IntArray[0])));
      return;
  }
}

// The lines whose form follows IntValue.
void SpecialArgs(const TZV_CommandPar& r, TZVProtShape shape, TZVProtLine& line) {
  const int32_t v = r.IntValue;
  switch (shape) {
    case TZVProtShape::JoystickOnOff:
    case TZVProtShape::HandWheelOnOff: {
      const bool joystick = shape == TZVProtShape::JoystickOnOff;
      // Zero changes the operation's name and adds no arguments, so the joined line reads
      // "SetJoystickOff();".
      if (v == 0) {
        line.Name = joystick ? "SetJoystickOff" : "SetHandWheelOff";
        return;
      }
      line.Name = joystick ? "SetJoystickOn" : "SetHandWheelOn";
      // IntValue 1 gives false, false; 2 gives true, false; 4 gives true, true.
      line.Args = {BoolText(v != 1), BoolText(v == 4)};
      return;
    }
    case TZVProtShape::GetJoystick:
      // These texts carry no "=" and follow IntValue on both lines, so the call line shows what
      // the record holds before the handler runs. 6 gives "M" alone, 3 gives true, false, true,
      // false.
      if (v == 6)
        line.Args = {"M"};
      else
        line.Args = {BoolText(v > 0), BoolText(v == 6), BoolText(v >= 2), BoolText(v >= 4)};
      return;
    case TZVProtShape::GetHandWheel:
      // Here only zero is special: 2 gives true, true, false, and a negative value gives false
      // three times.
      if (v == 0)
        line.Args = {"Off"};
      else
        line.Args = {BoolText(v > 0), BoolText(v >= 2), BoolText(v >= 4)};
      return;
    default:
      return;
  }
}

}  // namespace

std::string FormatDV4Prot(const TDV4& v, bool mark) {
  std::string out;
  const double values[4] = {v.x, v.y, v.z, v.r};
  for (int i = 0; i < 4; ++i) {
    if (i) out += ", ";
    if (mark) out += '=';
    // Keeps tiny remainders and negative zero from showing up: -0.0000004 becomes "0". NaN fails
    // the comparison and goes to FloatText.
    out += std::fabs(values[i]) < 0.000001 ? std::string("0") : FloatText(values[i]);
  }
  return out;
}

std::string AxisProtName(int32_t axis) {
  static constexpr const char* kNames[] = {"XAxis", "YAxis", "ZAxis", "AAxis"};
  // The range test comes before the index. An unknown axis still takes its place in the argument
  // list, as an empty text.
  return axis >= 1 && axis <= 4 ? kNames[axis - 1] : "";
}

bool ZVProtocolLine(const TZV_CommandPar& rec, bool returnValues, TZVProtLine& line) {
  // Cleared before the lookup, so a reused line keeps no old arguments and is empty when the
  // result is false.
  line = {};
  const TZVCommandInfo* info = ZVCommandInfo(rec.Command);
  if (!info || info->Shape == TZVProtShape::NoLine) return false;
  // Name is only a view of the table's text, which must outlive the line.
  line.Name = info->ProtName;
  for (const TZVProtArg& a : ZVProtShapeArgs(info->Shape)) AppendArg(rec, a, returnValues, line.Args);
  // Has to come last, because it overwrites the name and arguments set above; shapes it does not
  // know stay as they are.
  SpecialArgs(rec, info->Shape, line);
  return true;
}

// Argument texts go in as they stand, without escaping. No arguments give "Name();". The name must
// stay in front, since WriteProtLine tests the joined line for a leading "Get".
std::string ZVJoinProtLine(std::string_view name, const std::vector<std::string>& args) {
  std::string line(name);
  line += '(';
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ", ";
    line += args[i];
  }
  line += ");";
  return line;
}
