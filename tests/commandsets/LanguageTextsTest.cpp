// The language texts: built-in defaults, the language file in its encodings,
// when a selection reads the file, and switches while other threads look
// texts up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "commandsets/LanguageTexts.h"
#include "common/Exceptions.h"
#include "common/ZvErrors.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"
#include "support/TempDir.h"

namespace {

class LanguageTexts : public ::testing::Test {
 protected:
  void SetUp() override { FreeLanguageFiles(); }
  void TearDown() override { FreeLanguageFiles(); }

  // Writes the file of a language code in the test's folder (UTF-8 text,
  // stored as the bytes of the given encoding).
  enum class Encoding { Utf8Bom, Utf16Le, Utf16Be, CodePage, Plain };
  void WriteFile(const std::string& code, const std::string& utf8,
                 Encoding enc = Encoding::Plain) const {
    std::string bytes;
    switch (enc) {
      case Encoding::Utf8Bom: bytes = std::string(platform::kUtf8Bom) + utf8; break;
      case Encoding::Utf16Le: bytes = platform::Utf8ToUtf16LeBytes(utf8); break;
      case Encoding::Utf16Be: {
        bytes = platform::Utf8ToUtf16LeBytes(utf8);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        break;
      }
      case Encoding::CodePage: bytes = platform::Utf8ToCp1252(utf8); break;
      case Encoding::Plain: bytes = utf8; break;
    }
    dir.Write("Zelvo4" + code + ".txt", bytes);
  }
  void Select(const std::string& code) const { LoadLanguageFileIn(dir.path().string(), code); }

  testsupport::TempDir dir;
};

const char kEnglish[] =
    "; English texts\r\n"
    "[Zelvo]\r\n"
    "2=Error:\r\n"
    "  10 =  Joystick is on, no move!!  \r\n"
    "20=\r\n"
    "-3=minus three\r\n"
    "02=leading zero\r\n"
    "\r\n"
    "[errors]\r\n"
    "27=Emergency stop\r\n"
    "99=only in Errors\r\n"
    "[Other]\r\n"
    "5=not a section we read\r\n";

TEST_F(LanguageTexts, WithoutASelectionEveryLookUpGivesItsDefault) {
  EXPECT_EQ(GetLanguageText(2, "Fehler:"), "Fehler:");
  EXPECT_EQ(GetLanguageErrorText(27, ControllerErrorDefault(27)), "Not-STOP");
  EXPECT_EQ(GetLanguageText(ltAbortWarning), "Warnung: Befehl abgebrochen (EAbort)");
  EXPECT_EQ(LanguageFileName(), "");
}

TEST_F(LanguageTexts, TheSelectedFileReplacesTheNumbersItHolds) {
  WriteFile("ENG", kEnglish);
  Select("ENG");
  struct Case {
    TLanguageSection section;
    int32_t n;
    const char* expected;
  };
  const Case cases[] = {
      {TLanguageSection::Zelvo, 2, "Error:"},
      {TLanguageSection::Zelvo, 10, "Joystick is on, no move!!"},  // key and text trimmed
      {TLanguageSection::Zelvo, 20, ""},                           // present but empty
      {TLanguageSection::Zelvo, -3, "minus three"},
      {TLanguageSection::Zelvo, 11, "default"},                    // not in the file
      {TLanguageSection::Zelvo, 27, "default"},                    // only in Errors
      {TLanguageSection::Zelvo, 5, "default"},                     // only in another section
      {TLanguageSection::Errors, 27, "Emergency stop"},            // section name in any case
      {TLanguageSection::Errors, 99, "only in Errors"},
      {TLanguageSection::Errors, 2, "default"},                    // only in Zelvo
  };
  for (const Case& c : cases) {
    std::string got = c.section == TLanguageSection::Zelvo ? GetLanguageText(c.n, "default")
                                                           : GetLanguageErrorText(c.n, "default");
    EXPECT_EQ(got, c.expected) << int(c.section) << " " << c.n;
  }
  // "02" is not how the number 2 is written, so it never shadows "2=".
  EXPECT_EQ(GetLanguageText(ltError), "Error:");
}

// The text column of the error table: language texts follow the selected
// file, fixed texts do not, codes without a text of their own give none.
TEST_F(LanguageTexts, AnErrorCodeGivesTheTextOfItsRow) {
  WriteFile("ENG", kEnglish);
  Select("ENG");
  struct Case {
    int32_t code;
    const char* expected;
  };
  const Case cases[] = {
      {kZvErrJoystickOn, "Joystick is on, no move!!"},  // "Zelvo" 10 from the file
      {kZvErrStatusStop, "Emergency stop"},             // "Errors" 27 from the file
      {kZvErrMoveTimeout, "Regler-Timeout bei Move-Befehl!!"},
      {kZvErrStatusJoystickWhileMove, "Joystick lässt sich nicht einschalten, da move aktiv"},
      {kZvErrJoystickByHand, "Joystick manuell eingeschaltet!!"},
      {kZvErrNotConnected, "Fehler: Keine Verbindung zur Steuerung !!"},
      {kZvErrRead, ""},
      {4010, ""},  // no such code
  };
  for (const Case& c : cases) EXPECT_EQ(ZvErrorText(c.code), c.expected) << c.code;
}

TEST_F(LanguageTexts, FilesAreReadInTheirEncoding) {
  const std::string text = "[Zelvo]\r\n31=Alles löschen – ok\r\n";
  struct Case {
    Encoding enc;
    const char* expected;
  };
  const Case cases[] = {
      {Encoding::Utf16Le, "Alles löschen – ok"},
      {Encoding::Utf16Be, "Alles löschen – ok"},
      {Encoding::Utf8Bom, "Alles löschen – ok"},
      {Encoding::CodePage, "Alles löschen – ok"},  // ö = 0xF6, – = 0x96 in the code page
      // UTF-8 without a mark is read as the code page, as the Windows library reads it
      {Encoding::Plain, "Alles lÃ¶schen â€“ ok"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string code = "L" + std::to_string(i++);
    WriteFile(code, text, c.enc);
    Select(code);
    EXPECT_EQ(GetLanguageText(31, "x"), c.expected) << code;
  }
}

TEST_F(LanguageTexts, AMissingFileKeepsTheDefaults) {
  Select("XYZ");
  EXPECT_EQ(GetLanguageText(2, "Fehler:"), "Fehler:");
  EXPECT_EQ(LanguageFileName(), dir.path().string() + "/Zelvo4XYZ.txt");
}

TEST_F(LanguageTexts, TheCodeIsLookedUpWithoutRegardToCase) {
  WriteFile("ENG", kEnglish);
  Select("eng");
  EXPECT_EQ(GetLanguageText(2, "Fehler:"), "Error:");
  EXPECT_EQ(LanguageFileName(), dir.path().string() + "/Zelvo4eng.txt");
}

TEST_F(LanguageTexts, ALinkedFileIsReadThroughItsLink) {
  testsupport::TempDir elsewhere;
  auto target = elsewhere.Write("english.txt", "[Zelvo]\n2=linked\n");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "Zelvo4ENG.txt").c_str()), 0);
  Select("ENG");
  EXPECT_EQ(GetLanguageText(2, "Fehler:"), "linked");
}

TEST_F(LanguageTexts, ASelectionReadsTheFileOnlyWhenTheNameChanges) {
  WriteFile("ENG", "[Zelvo]\n2=first\n");
  WriteFile("GER", "[Zelvo]\n2=German\n");
  Select("ENG");
  WriteFile("ENG", "[Zelvo]\n2=second\n");
  Select("ENG");  // same name: not read again
  EXPECT_EQ(GetLanguageText(2, "d"), "first");

  Select("GER");
  EXPECT_EQ(GetLanguageText(2, "d"), "German");
  Select("ENG");  // another name before: read anew
  EXPECT_EQ(GetLanguageText(2, "d"), "second");

  WriteFile("ENG", "[Zelvo]\n2=third\n");
  Select("eng");  // the name differs in case: a new object, same file
  EXPECT_EQ(GetLanguageText(2, "d"), "third");
}

TEST_F(LanguageTexts, AFileThatCannotBeReadThrowsAndKeepsThePreviousSelection) {
  WriteFile("ENG", kEnglish);
  Select("ENG");
  ASSERT_EQ(::mkdir((dir / "Zelvo4BAD.txt").c_str(), 0700), 0);  // exists, not a file
  EXPECT_THROW(Select("BAD"), Exception);
  EXPECT_EQ(GetLanguageText(2, "Fehler:"), "Error:");
  EXPECT_EQ(LanguageFileName(), dir.path().string() + "/Zelvo4BAD.txt");
}

TEST_F(LanguageTexts, ACodeCannotReachOutsideTheFolder) {
  testsupport::TempDir outside;
  outside.Write("secret.txt", "[Zelvo]\n2=leaked\n");
  ASSERT_EQ(::mkdir((dir / "Zelvo4x").c_str(), 0700), 0);
  std::string up = "x/../../" + outside.path().filename().string() + "/secret";
  Select(up);
  EXPECT_EQ(GetLanguageText(2, "Fehler:"), "Fehler:");
  Select(std::string("ENG\0/", 5));
  EXPECT_EQ(GetLanguageText(2, "Fehler:"), "Fehler:");
}

TEST_F(LanguageTexts, ControllerErrorDefaultsCoverOneToThirtyTwo) {
  EXPECT_EQ(ControllerErrorDefault(1), "Angegebene Achse nicht vorhanden");
  EXPECT_EQ(ControllerErrorDefault(22),
            "Es darf kein Kalibrieren, Tischhubmessen oder Joystickbetrieb durchgeführt "
            "werden.(Tür offen oder Einrichtbetrieb)");
  EXPECT_EQ(ControllerErrorDefault(32), "Vektor außerhalb des Verfahrbereiches");
  EXPECT_EQ(ControllerErrorDefault(0), "");
  EXPECT_EQ(ControllerErrorDefault(33), "");
  EXPECT_EQ(ControllerErrorDefault(-1), "");
}

// Readers never lock; a switch must never free a text a reader still uses.
// Under ThreadSanitizer this also shows the switch is race-free.
TEST_F(LanguageTexts, SwitchingWhileOtherThreadsLookUpIsSafe) {
  WriteFile("AAA", "[Zelvo]\n2=text A\n[Errors]\n5=error A\n");
  WriteFile("BBB", "[Zelvo]\n2=text B\n[Errors]\n5=error B\n");
  Select("AAA");

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        std::string z = GetLanguageText(2, "default");
        std::string e = GetLanguageErrorText(5, "default");
        if ((z != "text A" && z != "text B") || (e != "error A" && e != "error B")) ++bad;
        ++reads;
      }
    });
  // Switch only once the readers run, and keep them reading throughout.
  while (reads.load() < 100) std::this_thread::yield();
  for (int i = 0; i < 300; ++i) Select(i % 2 ? "AAA" : "BBB");
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
