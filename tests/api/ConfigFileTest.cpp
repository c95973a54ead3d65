// Configuration files of the controller object: the defaults an empty name
// gives, what a save writes, records that survive a save and a load in
// either encoding, values that do not fit their key, what a save keeps of
// the file, its backup, and failures that reach the caller.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OpTable.h"
#include "api/ZelvoControl.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/FaultyFileSystem.h"
#include "support/Planted.h"
#include "support/TempDir.h"

namespace {

using apitest::Show;
using testsupport::FaultyFileSystem;
using testsupport::TempDir;
using C = TZelvoControl;

// A field of a packed record, copied out.
template <class T, class Rec>
T Copied(const Rec& r, size_t offset) {
  // The bytes are copied because a field of a packed record may lie at an odd address, where a
  // reference or pointer to T must not be used. T has to be trivially copyable, and the offset
  // comes from offsetof on the same record type.
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&r) + offset, sizeof v);
  return v;
}

// Ends every line with CR LF, the last one too, so that the results of several calls can be joined
// into the exact bytes of a file.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// One axis section as a save writes it from the defaults.
std::string DefaultAxisSection(char letter) {
  // The four axes differ only in the letter of the section header. Real numbers are written with
  // four decimals, and a polarity is followed by padding and a bracketed text that belongs to the
  // value, so the blanks count in the comparison.
  return Lines({std::string("[Zelvo\\") + letter + "]",
                "Active=1",
                "Pitch=4.0000",
                "MotorCurrent=0.0000",
                "CurrentReduction=50",
                "EncoderPeriod=0.0000",
                "LinearEncoder=1",
                "SoftLimit=1",
                "LimitMin=0.0000",
                "LimitMax=0.0000",
                "LimitSw0Active=0",
                "LimitSw0Polarity=0            [High active]",
                "LimitSwRefActive=0",
                "LimitSwRefPolarity=0            [High active]",
                "LimitSwEndActive=0",
                "LimitSwEndPolarity=0            [High active]",
                "TVRMode=0",
                "FactorTVR=1.0000",
                "VCal=10.0000",
                "ACal=1.0000",
                "VMax=40.0000",
                "AMax=20.0000",
                "LinearMotor=0",
                "HomePos=0.0000",
                "Dimension=2",
                "Gear=1.0000",
                "Encoder=0",
                "EncoderRefSignal=0",
                "TargetWindow=1.0000",
                "ControllerMode=0",
                "ControllerSteps=1.0000",
                "ControllerFactor=1.0000",
                "DisplayVelUnit=0",
                "JoystickDir=1",
                "Accel=1.0000",
                "Vel=10.0000",
                "AxisDirection=0"});
}

// Gives all four axes the same value, which is enough for the defaults, where the axes do not
// differ.
std::string DV4Section(const std::string& name, const std::string& value) {
  return Lines({"[" + name + "]", "X=" + value, "Y=" + value, "Z=" + value, "A=" + value});
}

// The whole file a save of the defaults writes, in the 8-bit code page.
std::string DefaultFile() {
  // The text is compared as a whole, so a new key, a changed default or another order of sections
  // fails the test. Of the port keys only ComName and BaudRate appear, as the default interface
  // type 5 uses neither IOAdress nor CardIndex.
  return Lines({"[Zelvo]", "InterfaceType=5", "ComName=COM1", "BaudRate=9600", "ShowProt=0", "ShowCmdList=0",
                "ControllerCall=2", "ControllerTWDelay=2", "ControllerTimeout=0", "FactorMode=0", "CorrTbl=0",
                "DigitsX=4", "DigitsY=4", "DigitsZ=4", "DigitsA=4", "XYAxisComp=0", "Trigger=0", "TriggerAxis=1",
                "TriggerMode=0", "TriggerSignal=5", "TriggerDistance=1.0000", "Snapshot=0", "SnapshotHigh=0",
                "SnapshotAuto=0", "Protfile=0", "[Options]", "Demo=0", "CalibRMIfRequired=0"}) +
         DefaultAxisSection('X') + DefaultAxisSection('Y') + DefaultAxisSection('Z') + DefaultAxisSection('A') +
         DV4Section("Zelvo\\FactorPitch", "4.0000") +
         Lines({"[Zelvo\\CalibPar]", "CalibStep1=15", "CalibStep2=0", "CalibStep3=0", "CalibStep4=0", "RMStep1=15",
                "RMStep2=0", "RMStep3=0", "RMStep4=0", "CalDir1=0", "CalDir2=0", "CalDir3=0", "CalDir4=0"}) +
         DV4Section("Zelvo\\CalibPar\\CalibOffset", "0.0000") + DV4Section("Zelvo\\CalibPar\\RMOffset", "0.0000");
}

TEST(ConfigFile, AnEmptyNameGivesTheDefaultsWithoutTouchingAFile) {
  // The counting file system is put in place before the controller object is made, so that all
  // file access of the object goes through it.
  FaultyFileSystem files;
  platform::ScopedFileSystem scoped(files);
  C ctl(nullptr);
  // The counts are taken after the constructor has run. Only calls made by LoadConfig itself can
  // then make the later comparison fail.
  const int opens = files.Calls(FaultyFileSystem::Op::Open);
  const int stats = files.Calls(FaultyFileSystem::Op::StatPath);
  ctl.LoadConfig("");
  EXPECT_EQ(files.Calls(FaultyFileSystem::Op::Open), opens);
  EXPECT_EQ(files.Calls(FaultyFileSystem::Op::StatPath), stats);

  const TZV_ControlInitPar init = ctl.ControlInitParRead();
  // The unary plus turns a packed field into a plain value, since a packed field cannot be bound
  // to the references a function template may take. Show puts a colon after its first argument and
  // blanks between the others.
  EXPECT_EQ(Show(+init.Size, +init.InterfaceType, init.ComName.Get(), +init.BaudRate, +init.IOAddress,
                 +init.CardIndex, +init.ShowProt, +init.DemoMode),
            "174: 5 'COM1' 9600 832 0 0 0");
  const TZV_ControlPars pars = ctl.ControlParsRead();
  EXPECT_EQ(+pars.Size, 1221);
  for (const TZV_AxisPar& a : pars.AxisPars) {
    EXPECT_EQ(Show(+a.Size, +a.VMax, +a.AMax, +a.Vel, +a.Pitch, int32_t{a.Dimension}), "217: 40 20 10 4 2");
  }
  const TZV_CalibPar calib = ctl.CalibParRead();
  // The two arrays go through Copied, because unary plus works for numbers only. Both default to
  // one step of 15 followed by three unused zeros.
  EXPECT_EQ(Show(+calib.Size, Copied<TIntArray4>(calib, offsetof(TZV_CalibPar, CalibrateSteps)),
                 Copied<TIntArray4>(calib, offsetof(TZV_CalibPar, RMeasureSteps))),
            "116: 15 0 0 0 15 0 0 0");
}

TEST(ConfigFile, ASaveOfTheDefaultsWritesEverySectionAndKeyInItsOrder) {
  TempDir dir;
  C ctl(nullptr);
  ctl.LoadConfig("");
  // The directory is new, so this save creates the file. A backup could only come from an earlier
  // file, and there is none.
  ctl.SaveConfig((dir / "axes.ini").string());
  EXPECT_EQ(TempDir::Read(dir / "axes.ini"), DefaultFile());
  EXPECT_FALSE(std::filesystem::exists(dir / "axes_bak.ini")) << "nothing to back up";
}

// Every field a file carries, each with a value of its own.
void FillRecords(C& ctl, const std::string& corrTblFN) {
  // The braces set every byte to zero. That matters because the round trip compares whole records,
  // including fields that are not assigned here.
  TZV_ControlInitPar init{};
  init.Size = kControlInitParSize;
  init.InterfaceType = 1;
  init.ComName.Set("/dev/ttyUSB0");
  init.BaudRate = 115200;
  init.IOAddress = 832;  // not written for a serial port; loads as the default
  // The switches are set to -1 and not to 1. As the records are compared byte by byte after a
  // load, a set switch has to come back as -1 as well.
  init.ShowProt = -1;
  init.ShowCmdList = -1;
  init.DemoMode = -1;
  ctl.ControlInitParWrite(init);

  TZV_ControlPars p{};
  p.Size = sizeof(TZV_ControlPars);
  // The numbers mostly depend on the axis index, so that a section read into the wrong axis shows
  // up: Pitch becomes 1.25, 2.25, 3.25 and 4.25. No value has more than four decimals, the
  // precision a save writes; a finer one would not load back to the same bytes.
  for (int i = 0; i < 4; ++i) {
    TZV_AxisPar& a = p.AxisPars[i];
    a.Size = sizeof(TZV_AxisPar);
    a.Active = i % 2 == 0;
    a.Pitch = 1.25 + i;
    a.MotorCurrent = 0.5 + i;
    a.CurrentReduction = 30 + i;
    a.EncoderPeriod = std::array{0.001, 0.002, 0.5, 0.25}[static_cast<size_t>(i)];
    a.LinearEncoder = i % 2 == 1;
    a.LimitMin = -10.5 - i;
    a.LimitMax = 1234567.5 + i;
    a.SoftLimit = i % 3;
    // Bit 0 of the index drives this switch and bit 1 the next one. Axes 0 to 3 thus cover
    // off/off, on/off, off/on and on/on.
    a.LimSw0 = {(i & 1) != 0, static_cast<TZV_LimitSwitchPolarity>(i & 1)};
    a.LimSwRef = {((i >> 1) & 1) != 0, static_cast<TZV_LimitSwitchPolarity>((i >> 1) & 1)};
    // The last axis takes 7, a number other than the 0 and 1 that a save labels as high and low
    // active. It has to survive the round trip as a number.
    a.LimSwEnd = {true, i == 3 ? static_cast<TZV_LimitSwitchPolarity>(7) : lspLow};
    a.TVRMode = i;
    a.FactorTVR = 2.5;
    a.VCal = 12.5;
    a.ACal = 0.75;
    a.VMax = 35 + i;
    a.AMax = 18.5;
    a.LinearMotor = true;
    a.HomePos = -3.125;
    // The four axes take the unit codes 1 to 4. Every value here must be one that a load accepts,
    // because a code outside the range, such as 6, is read as the default.
    a.Dimension = static_cast<TZV_Dimension>(i + 1);
    a.Gear = 1.5;
    a.Encoder = i != 2;
    a.EncoderRefSignal = true;
    a.TargetWindow = 0.05;
    a.ControllerMode = i;
    a.ControllerSteps = 3;
    a.ControllerFactor = 0.8;
    // Gives 0, 1, 2 and 0 again, which are codes a load accepts; 3 would be replaced by the
    // default.
    a.DisplayVelUnit = static_cast<TZV_DisplayVelUnit>(i % 3);
    a.JoystickDir = -1;
    a.Accel = 2.5;
    a.Vel = 12.34;
    a.AxisDirection = i % 2;
  }
  p.ControllerCall = 7;
  p.ControllerTWDelay = 9;
  p.ControllerTimeout = 1500;
  p.FactorMode = true;
  p.FactorPitch = MakeDV4(1, 2, 3, 4.5);
  p.CorrTbl = true;
  // The name comes from the caller because the characters it may contain depend on the encoding
  // the file ends up in.
  p.CorrTblFN.Set(corrTblFN);
  p.Digits = {1, 2, 3, 6};
  p.XYAxisComp = 1;
  p.Trigger = 2;
  p.TriggerAxis = 3;
  p.TriggerMode = 1;
  p.TriggerSignal = 4;
  p.TriggerDistance = 0.5;
  p.Snapshot = true;
  p.SnapshotHigh = true;
  p.SnapshotAuto = false;
  ctl.ControlParsWrite(p);

  TZV_CalibPar calib{};
  calib.Size = sizeof(TZV_CalibPar);
  calib.CalibrateSteps = {1, 2, 3, 4};
  calib.RMeasureSteps = {5, 6, 7, 8};
  calib.CalDir = {0, 1, 0, 1};
  calib.CalibOffset = MakeDV4(0.5, -1, 2, 3);
  calib.RMOffset = MakeDV4(-0.25, 0, 1, 7);
  ctl.CalibParWrite(calib);
  // This switch is in none of the three records, so it is set by its own call and the round trip
  // has to check it separately.
  ctl.SetCalibRMIfRequired(true);
}

template <class Rec>
bool SameBytes(const Rec& a, const Rec& b) {
  // Compares every byte, including the fields that no key of the file carries. Those must
  // therefore hold the same value in the saved record and in a freshly loaded one, as IOAddress
  // does with 832.
  return std::memcmp(&a, &b, sizeof(Rec)) == 0;
}

// What is on disk before the save, which save runs, and the encoding it
// leaves: the 8-bit code page, except that the wide save keeps a file that
// was Unicode so.
struct RoundTrip {
  const char* name;
  // Raw bytes, written to disk unchanged, so a byte order mark or UTF-16 text has to be part of
  // the string already.
  std::string before;  // empty: no file yet
  bool wide;
  std::string corrTblFN;  // UTF-8
  bool utf16After;
};

TEST(ConfigFile, ASavedFileLoadsBackToTheSameRecordsInEitherEncoding) {
  const std::string unicodeComment = "; Tisch \xCE\xA9\r\n";  // a character the code page lacks
  // The table names follow the encoding after the save. Cases that end in the 8-bit code page use
  // an accented e, which that page has, and the others an Omega, which would be lost there. The
  // last case shows that the narrow save turns a UTF-16 file into an 8-bit one.
  const RoundTrip cases[] = {
      {"new file, SaveConfig", "", false, "/data/Tabelle \xC3\xA9.txt", false},
      {"new file, SaveConfigW", "", true, "/data/Tabelle \xC3\xA9.txt", false},
      {"UTF-16 file, SaveConfigW", platform::Utf8ToUtf16LeBytes(unicodeComment), true,
       "/data/\xCE\xA9-Tisch.txt", true},
      {"UTF-8 file, SaveConfigW", "\xEF\xBB\xBF" + unicodeComment, true, "/data/\xCE\xA9-Tisch.txt", true},
      {"8-bit file, SaveConfigW", "; Tisch\r\n", true, "/data/Tabelle \xC3\xA9.txt", false},
      {"UTF-16 file, SaveConfig", platform::Utf8ToUtf16LeBytes("; Tisch\r\n"), false,
       "/data/Tabelle \xC3\xA9.txt", false},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = (dir / "stage.ini").string();
    if (!c.before.empty()) dir.Write("stage.ini", c.before);
    C saved(nullptr);
    FillRecords(saved, c.corrTblFN);
    if (c.wide)
      saved.SaveConfigW(platform::Utf8ToUtf16(file));
    else
      saved.SaveConfig(file);
    const std::string bytes = TempDir::Read(file);
    // FF FE is the byte order mark of little-endian UTF-16. Its absence is checked as well, since
    // the flag is false for the 8-bit results.
    EXPECT_EQ(bytes.starts_with("\xFF\xFE"), c.utf16After);

    // A second object does the loading, so equal records can only come from the file and not from
    // what the first object still holds.
    C loaded(nullptr);
    loaded.LoadConfig(file);
    EXPECT_TRUE(SameBytes(loaded.ControlInitParRead(), saved.ControlInitParRead()));
    EXPECT_TRUE(SameBytes(loaded.ControlParsRead(), saved.ControlParsRead()));
    EXPECT_TRUE(SameBytes(loaded.CalibParRead(), saved.CalibParRead()));
    EXPECT_TRUE(loaded.CalibRMIfRequired());
    EXPECT_EQ(loaded.ControlParsRead().CorrTblFN.Get(), c.corrTblFN);

    // What was loaded saves to the same file again: nothing changes on disk.
    loaded.SaveConfig((dir / "again.ini").string());
    // The second file is always new. It can match the first only if that one was new too and
    // 8-bit, because a comment or a Unicode encoding of the earlier file is not carried over to
    // another name.
    if (!c.utf16After && c.before.empty()) {
      EXPECT_EQ(TempDir::Read(dir / "again.ini"), bytes);
    }
  }
}

// A record field as text, for the table below.
using Field = std::function<std::string(C&)>;
// The helpers wrap a getter of one field into a function of the controller. The record is read
// when the case is checked, after the load, and the getter returns a string, so nothing refers to
// the temporary record afterwards.
Field AxisX(std::function<std::string(const TZV_AxisPar&)> f) {
  return [f](C& c) { return f(c.ControlParsRead().AxisPars[0]); };
}
Field Pars(std::function<std::string(const TZV_ControlPars&)> f) {
  return [f](C& c) { return f(c.ControlParsRead()); };
}
Field Init(std::function<std::string(const TZV_ControlInitPar&)> f) {
  return [f](C& c) { return f(c.ControlInitParRead()); };
}
// V and N take their argument by value, which copies the packed field before it is formatted.
std::string V(double v) { return apitest::ShowValue(v); }
std::string N(int64_t v) { return numtext::Int(v); }

struct ValueCase {
  const char* name;
  std::string file;
  Field field;
  std::string expected;
};

TEST(ConfigFile, AValueThatDoesNotFitItsKeyReadsAsTheDefault) {
  // The port name field takes 32 characters, so a name of 40 is expected to be cut to its first 32
  // and not to be replaced by the default.
  const std::string longName(40, 'p');
  std::string longPath;
  // The expected size of 254 is 127 whole characters of two bytes. A cut at 255 would leave half a
  // character at the end.
  for (int i = 0; i < 200; ++i) longPath += "\xC3\xA9";  // 400 bytes of two-byte characters
  // Most cases set one key and expect either the parsed value or the default. A number is never
  // partly used: TriggerAxis=2.5 gives the default 1, not 2. A value too large is not wrapped:
  // polarity 300 gives 0, not 44. Names of sections and keys match in any case. An indented header
  // opens no section, so in the last case VMax does not reach axis X, which keeps 40.
  const ValueCase cases[] = {
      {"decimals with a point", "[Zelvo\\X]\r\nFactorTVR=2.5000\r\n", AxisX([](auto& a) { return V(a.FactorTVR); }),
       "2.5"},
      {"decimals with a comma", "[Zelvo\\X]\r\nFactorTVR=2,5\r\n", AxisX([](auto& a) { return V(a.FactorTVR); }),
       "2.5"},
      {"a short number", "[Zelvo]\r\nTriggerDistance=0.5\r\n", Pars([](auto& p) { return V(p.TriggerDistance); }),
       "0.5"},
      {"no number", "[Zelvo\\X]\r\nPitch=fast\r\n", AxisX([](auto& a) { return V(a.Pitch); }), "4"},
      {"a number too large", "[Zelvo\\X]\r\nVMax=1e999\r\n", AxisX([](auto& a) { return V(a.VMax); }), "40"},
      {"not a number", "[Zelvo\\X]\r\nVel=NAN\r\n", AxisX([](auto& a) { return V(a.Vel); }), "10"},
      {"a missing key", "[Zelvo\\X]\r\nPitch=2\r\n", AxisX([](auto& a) { return V(a.AMax); }), "20"},
      {"hexadecimal", "[Zelvo]\r\nBaudRate=0x2580\r\n", Init([](auto& i) { return N(i.BaudRate); }), "9600"},
      {"an integer too large", "[Zelvo]\r\nBaudRate=99999999999\r\n", Init([](auto& i) { return N(i.BaudRate); }),
       "9600"},
      {"an integer with decimals", "[Zelvo]\r\nTriggerAxis=2.5\r\n", Pars([](auto& p) { return N(p.TriggerAxis); }),
       "1"},
      {"a port address", "[Zelvo]\r\nIOAdress=0x3F8\r\n", Init([](auto& i) { return N(i.IOAddress); }), "1016"},
      {"a negative port address", "[Zelvo]\r\nIOAdress=-5\r\n", Init([](auto& i) { return N(i.IOAddress); }),
       "832"},
      {"a Boolean word", "[Zelvo\\X]\r\nActive=nein\r\n", AxisX([](auto& a) { return N(a.Active); }), "0"},
      {"no Boolean word", "[Zelvo\\X]\r\nActive=maybe\r\n", AxisX([](auto& a) { return N(a.Active); }), "1"},
      {"polarity as saved", "[Zelvo\\X]\r\nLimitSw0Polarity=1            [Low active]\r\n",
       AxisX([](auto& a) { return N(a.LimSw0.Polarity); }), "1"},
      {"polarity by a word", "[Zelvo\\X]\r\nLimitSw0Polarity=low\r\n",
       AxisX([](auto& a) { return N(a.LimSw0.Polarity); }), "0"},
      {"polarity of another number", "[Zelvo\\X]\r\nLimitSwRefPolarity=2\r\n",
       AxisX([](auto& a) { return N(a.LimSwRef.Polarity); }), "2"},
      {"polarity beyond a byte", "[Zelvo\\X]\r\nLimitSwRefPolarity=300\r\n",
       AxisX([](auto& a) { return N(a.LimSwRef.Polarity); }), "0"},
      {"negative polarity", "[Zelvo\\X]\r\nLimitSwEndPolarity=-1\r\n",
       AxisX([](auto& a) { return N(a.LimSwEnd.Polarity); }), "0"},
      {"the last unit code", "[Zelvo\\X]\r\nDimension=5\r\n", AxisX([](auto& a) { return N(a.Dimension); }), "5"},
      {"no unit code", "[Zelvo\\X]\r\nDimension=6\r\n", AxisX([](auto& a) { return N(a.Dimension); }), "2"},
      {"a unit code beyond a byte", "[Zelvo\\X]\r\nDimension=258\r\n", AxisX([](auto& a) { return N(a.Dimension); }),
       "2"},
      {"no velocity display code", "[Zelvo\\X]\r\nDisplayVelUnit=3\r\n",
       AxisX([](auto& a) { return N(a.DisplayVelUnit); }), "0"},
      {"a long port name", "[Zelvo]\r\nComName=" + longName + "\r\n", Init([](auto& i) { return i.ComName.Get(); }),
       longName.substr(0, 32)},
      {"a port name in the code page", "[Zelvo]\r\nComName=COM\xC3\xA9\r\n",
       Init([](auto& i) { return i.ComName.Get(); }), "COM\xE9"},
      {"a long table name", "[Zelvo]\r\nCorrTblFN=" + longPath + "\r\n",
       Pars([](auto& p) { return N(p.CorrTblFN.Get().size()); }), "254"},
      {"a section of another case", "[zelvo\\x]\r\nvmax=12\r\n", AxisX([](auto& a) { return V(a.VMax); }), "12"},
      {"an indented section header", "[Zelvo\\Y]\r\n  [Zelvo\\X]\r\nVMax=12\r\n",
       AxisX([](auto& a) { return V(a.VMax); }), "40"},
  };
  TempDir dir;
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // UTF-8 behind its mark, so that the file's own characters are clear.
    const std::string file = dir.Write("values.ini", "\xEF\xBB\xBF" + c.file).string();
    // Each case loads into a new object, so a value from the case before cannot pass for the
    // expected one. The file itself is simply overwritten.
    C ctl(nullptr);
    ctl.LoadConfig(file);
    EXPECT_EQ(c.field(ctl), c.expected);
  }
}

TEST(ConfigFile, ALoadKeepsTheFieldsNoKeyNamesAndTheResultsOfTheLastConnect) {
  TempDir dir;
  C ctl(nullptr);
  TZV_ControlPars p = ctl.ControlParsRead();
  // The records of a new object have size 0, so the size is filled in before the record is written
  // back. The same holds for the init record below.
  p.Size = sizeof(p);
  p.AxisPars[1].MRPeak = 3.5;
  ctl.ControlParsWrite(p);
  TZV_ControlInitPar init = ctl.ControlInitParRead();
  init.Size = kControlInitParSize;
  init.Axes = 3;
  init.VersionStr.Set("ZV4 1.46");
  init.ErrorCode = 4007;
  ctl.ControlInitParWrite(init);

  // The file names a single key. Everything else that has a key falls back to its default, while
  // MRPeak, the axis count, the version and the error code have no key and must come through
  // unchanged.
  ctl.LoadConfig(dir.Write("a.ini", "[Zelvo]\r\nInterfaceType=1\r\n").string());
  EXPECT_EQ(+ctl.ControlParsRead().AxisPars[1].MRPeak, 3.5);
  const TZV_ControlInitPar after = ctl.ControlInitParRead();
  EXPECT_EQ(Show(+after.InterfaceType, +after.Axes, after.VersionStr.Get(), +after.ErrorCode), "1: 3 'ZV4 1.46' 4007");
}

TEST(ConfigFile, ASaveKeepsWhatElseTheFileHoldsAndWritesOnlyThePortOfItsInterface) {
  TempDir dir;
  // The file mixes keys the save knows with a comment before the first section, an unknown key,
  // lines starting with an exclamation mark and a foreign section. The save has to keep all of
  // these.
  const std::string file =
      dir.Write("card.ini", Lines({"; made by hand", "[Zelvo]", "ComName=COM3", "BaudRate=19200", "Mine=yes",
                                   "!autostatus 1", "[Notes]", "Text=keep", "!dim 2 2 2 2"}))
          .string();
  C ctl(nullptr);
  ctl.LoadConfig(file);
  TZV_ControlInitPar init = ctl.ControlInitParRead();
  // Type 6 is addressed by a card index. The save adds CardIndex and leaves the ComName and
  // BaudRate lines in place, as they were already in the file.
  init.InterfaceType = 6;
  init.CardIndex = 2;
  ctl.ControlInitParWrite(init);
  ctl.SaveConfig(file);
  const std::string text = TempDir::Read(file);
  // The leading comment moves below a header of its own. Existing keys keep their place, and keys
  // the section lacked follow its last line, here after "!autostatus 1".
  EXPECT_TRUE(text.starts_with(Lines({"[\"Leading comments must be written like this\"]", "; made by hand",
                                      "[Zelvo]", "ComName=COM3", "BaudRate=19200", "Mine=yes", "!autostatus 1",
                                      "InterfaceType=6", "CardIndex=2", "ShowProt=0"}))) << text;
  // A section the file lacked, such as Options, comes after all existing ones, so Notes and its
  // lines stay together in front of it.
  EXPECT_NE(text.find(Lines({"[Notes]", "Text=keep", "!dim 2 2 2 2", "[Options]"})), std::string::npos) << text;
  EXPECT_EQ(text.find("IOAdress"), std::string::npos);
}

TEST(ConfigFile, TheFirstChangingSaveMakesTheBackupAndLaterOnesKeepIt) {
  TempDir dir;
  const std::string file = (dir / "stage.ini").string();
  C ctl(nullptr);
  ctl.LoadConfig("");
  ctl.SaveConfig(file);
  const std::string first = TempDir::Read(file);

  ctl.SaveConfig(file);  // nothing changed: neither the file nor a backup is written
  EXPECT_FALSE(std::filesystem::exists(dir / "stage_bak.ini"));

  // The same copy of the record is changed and written twice, so the second and third save differ
  // from the one before only in the velocity of axis X.
  TZV_ControlPars p = ctl.ControlParsRead();
  p.AxisPars[0].Vel = 5;
  ctl.ControlParsWrite(p);
  ctl.SaveConfig(file);
  EXPECT_EQ(TempDir::Read(dir / "stage_bak.ini"), first);
  const std::string second = TempDir::Read(file);
  EXPECT_NE(second.find("Vel=5.0000"), std::string::npos);

  // A save that renewed the backup would now put the file with Vel=5 there. The comparison with
  // the first file rules that out.
  p.AxisPars[0].Vel = 6;
  ctl.ControlParsWrite(p);
  ctl.SaveConfig(file);
  EXPECT_EQ(TempDir::Read(dir / "stage_bak.ini"), first) << "the oldest backup stays";
  EXPECT_NE(TempDir::Read(file).find("Vel=6.0000"), std::string::npos);
}

// A save that fails raises, leaves the file as it was, and writes nothing
// later either.
TEST(ConfigFile, ASaveThatFailsRaisesAndLeavesTheFile) {
  struct Case {
    const char* name;
    // The fault is applied after the load and just before the save, so the load still succeeds. It
    // gets the controller too, because one case spoils a record and not the file system.
    std::function<void(C&, FaultyFileSystem&)> fault;
  };
  const Case cases[] = {
      {"the disk is full", [](C&, FaultyFileSystem& fs) { fs.FailAt(FaultyFileSystem::Op::Write, 1, ENOSPC, true); }},
      {"the rename is refused",
       [](C&, FaultyFileSystem& fs) { fs.FailAt(FaultyFileSystem::Op::Rename, 1, EACCES, true, "stage.ini"); }},
      // Written after the axis sections, whose change is then pending.
      {"a table name with a line break",
       [](C& c, FaultyFileSystem&) {
         TZV_ControlPars p = c.ControlParsRead();
         // Written as it stands, this name would end its own line and add a second section header
         // to the file. The save has to refuse it.
         p.CorrTblFN.Set("table.txt\r\n[Zelvo]");
         c.ControlParsWrite(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string before = Lines({"[Zelvo]", "InterfaceType=1", "ComName=COM2"});
    const std::string file = dir.Write("stage.ini", before).string();
    {
      // The block ends before the file is read again. Anything the destructor of ctl might still
      // write would therefore show up in the comparison.
      FaultyFileSystem files;
      platform::ScopedFileSystem scoped(files);
      C ctl(nullptr);
      ctl.LoadConfig(file);
      TZV_ControlPars p = ctl.ControlParsRead();
      p.AxisPars[0].Vel = 5;
      ctl.ControlParsWrite(p);
      c.fault(ctl, files);
      EXPECT_THROW(ctl.SaveConfig(file), std::exception);
      // The second attempt uses the same object and the other save call. The first failure must
      // not drop the change and let this one appear to succeed.
      EXPECT_THROW(ctl.SaveConfigW(platform::Utf8ToUtf16(file)), std::exception);
    }
    EXPECT_EQ(TempDir::Read(file), before);
  }
  TempDir dir;
  C ctl(nullptr);
  EXPECT_THROW(ctl.SaveConfig((dir / "no-folder" / "stage.ini").string()), std::exception);
  // An empty name asks a load for the defaults, but for a save it names no file and is an error.
  EXPECT_THROW(ctl.SaveConfig(""), std::exception);
}

// Something at the file's name that cannot be read: nothing is taken from it
// and nothing is saved over it.
TEST(ConfigFile, AFileThatCannotBeReadRaisesBeforeAnyRecordChanges) {
  // Opening a FIFO for reading normally waits for a writer, so this case also shows that the load
  // comes back at all.
  for (const testsupport::PlantKind kind : {testsupport::PlantKind::Fifo, testsupport::PlantKind::Folder}) {
    SCOPED_TRACE(testsupport::PlantName(kind));
    TempDir dir;
    testsupport::Planted planted(kind, dir / "stage.ini");
    C ctl(nullptr);
    EXPECT_THROW(ctl.LoadConfig((dir / "stage.ini").string()), std::exception);
    // A successful load sets the sizes to 174 and 1221. Zero in both shows that the records are
    // still those of a new object.
    EXPECT_EQ(+ctl.ControlInitParRead().Size, 0);
    EXPECT_EQ(+ctl.ControlParsRead().Size, 0);
    EXPECT_THROW(ctl.SaveConfig((dir / "stage.ini").string()), std::exception);
  }
}

}  // namespace
