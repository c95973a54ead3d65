// The common definitions: the global data object with the settings file
// "Kontu5.ini" beside the host program and an optional numbered-text file
// with its hint file, and the message pump the device interfaces call while
// they wait.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/IniFile.h"
#include "common/VStdDef.h"

// Handles the messages waiting for the calling thread, at most N + 1; the
// same routine as PumpMessages, under the name the device interfaces use.
void PumpPendingMessages(uint32_t N);

// The file names the global data object reads.
inline constexpr std::string_view kGlobalIniName = "Kontu5.ini";

class T_GD {
 public:
  // Reads "Kontu5.ini" from the host program's folder when it is there.
  T_GD();
  // The same for the settings file in folder (which ends with "/").
  explicit T_GD(std::string folder);
  ~T_GD();
  T_GD(const T_GD&) = delete;
  T_GD& operator=(const T_GD&) = delete;

  const std::string& TextFilename() const { return fTextfilename; }
  // Opens the numbered-text file of that name and its hint file, the same
  // name with the extension ".hnt".
  void SetTextFilename(std::string aTextFileName);

  // The text of the entry (escapes expanded); "???" when it is missing or
  // there is no text file.
  std::string GetTXTString(std::string_view KeyWord, std::int32_t KeyNumber);
  // The entry, or the entry's own name when missing; "???" without a text
  // file.
  std::string GetTXTString(std::string_view KeyWord, std::string_view Entry);
  std::string GetTXTString(std::string_view KeyWord, std::string_view Entry, std::string_view Default);
  std::string GetTXTString(std::string_view KeyWord, const char* Entry) {
    return GetTXTString(KeyWord, std::string_view(Entry));
  }
  // Message ID of section "Msg".
  std::string GetMsgStr(std::int32_t ID);
  // The setting equals Check, ASCII letters compared in upper case.
  bool CheckiniBool(std::string_view Header, std::string_view indentifier, std::string_view Default,
                    std::string_view Check);
  std::string GetIniString(std::string_view Header, std::string_view indentifier, std::string_view Default);
  void ReadTxtSectionValues(std::string_view Section, std::vector<std::string>& Strings);
  void ReadHntSectionValues(std::string_view Section, std::vector<std::string>& Strings);

  std::int32_t MaxAxes = 4;
  std::unique_ptr<TMyIniFile> IniFile;
  std::int32_t SendPars = 0;
  bool ShowHint = true;
  std::string HelpFilename;
  std::string IniFilename;
  TCharBuffer500 CharBuffer{};
  TCharBuffer500 CharBuffer1{};
  TCharBuffer500 CharBuffer2{};
  std::vector<std::string> KStrings;
  std::string CommonParName;
  std::string exepath;

 private:
  // Guards the text and hint file objects, which SetTextFilename replaces.
  std::mutex textLock_;
  std::shared_ptr<TMyIniFile> TextFileHndl;
  std::shared_ptr<TMyIniFile> HintFileHndl;
  std::string fTextfilename;
};

// The one global data object: made when the library is loaded, freed when it
// is unloaded; null before and after.
extern T_GD* GlobalData;
// Set to "KonT4" before the object is made; nothing reads it.
extern std::string_view GDCommonParName;

// Makes GlobalData (nothing when it exists); never raises.
void CreateGlobalData();
// Frees GlobalData; never raises.
void FreeGlobalData();
