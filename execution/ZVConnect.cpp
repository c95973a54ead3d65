#include "execution/ZVConnect.h"

#include <span>

#include "commandsets/LanguageTexts.h"
#include "commandsets/St_Cvl.h"
#include "commandsets/St_CvlIpr.h"
#include "commandsets/St_Demo.h"
#include "commandsets/St_ZlvPCI.h"
#include "commandsets/St_ZlvPP.h"
#include "commandsets/St_servo.h"
#include "commandsets/St_zelvo.h"
#include "commandsets/St_zlvpc.h"
#include "commandsets/st_ZlvIpr.h"
#include "commandsets/st_krm.h"
#include "common/BuildProfile.h"
#include "common/NumberText.h"
#include "common/ZvInterfaces.h"
#include "execution/ZVConnectSteps.h"
#include "interfaces/If_PP.h"
#include "interfaces/KrmUVocab.h"
#include "interfaces/if_PCI64t.h"
#include "interfaces/if_RS232t.h"
#include "platform/Clock.h"
#include "platform/Notice.h"
#if defined(ZELVO_BUILD32)
#include "interfaces/if_DPRAM.h"
#include "interfaces/if_PCIt.h"
#endif

namespace {

constexpr const char* kLateVersionText = "The controller answers later than the version query waits";

std::string BoolText(int32_t v) { return v != 0 ? "true" : "false"; }

std::vector<std::string> SerialArgs(const TZV_ControlInitPar& par) {
  return {numtext::Int(par.InterfaceType), "\"" + par.ComName.Get() + "\"", numtext::Int(par.BaudRate),
          BoolText(par.ShowProt)};
}

// Bits bit .. bit + width - 1 of the details value; one bit as a flag.
int32_t DetailBits(int32_t details, int bit, int width) {
  const int32_t bits = (details >> bit) & ((1 << width) - 1);
  return width == 1 ? (bits != 0 ? -1 : 0) : bits;
}

// The capability fields from the details value; a controller without a
// details reply gets one encoder and every flag set.
void SetCapabilities(TZV_ControlInitPar& par, const std::string& details, int32_t value) {
  const bool legacy = details.empty();
#define ZV_DET_FIELD(Field, Bit, Width, Legacy) par.Field = legacy ? (Legacy) : DetailBits(value, Bit, Width);
#include "execution/ZVDetails.def"
}

// The interface object of a served type's class, started from the fields
// of the record the class reads: one specialisation per class below.  A
// Served row whose class has none stops the build here, instead of
// starting the class from fields it does not read.
template <class>
inline constexpr bool kHasMakeInterface = false;
template <class Class>
std::unique_ptr<TIFACE_GER> MakeInterface(const TZV_ControlInitPar&, TZelvoGer*) {
  static_assert(kHasMakeInterface<Class>,
                "a Served row of Zelvo64Interfaces.def names a class without its MakeInterface<Class> "
                "specialisation: add one in execution/ZVConnect.cpp, beside the others");
  return nullptr;
}

// A card: the card number is the record's card index.
template <class Card>
std::unique_ptr<TIFACE_GER> MakeCard(const TZV_ControlInitPar& par, TZelvoGer* control) {
  auto iface = std::make_unique<Card>(control);
  iface->Init("", static_cast<uint32_t>(par.CardIndex));
  return iface;
}

template <>
std::unique_ptr<TIFACE_GER> MakeInterface<TIFACE_RS232T>(const TZV_ControlInitPar& par, TZelvoGer* control) {
  auto iface = std::make_unique<TIFACE_RS232T>(control);
  iface->Init(par.ComName.Get(), static_cast<uint32_t>(par.BaudRate), par.InterfaceType == kZvIfaceSerialRtsCts);
  return iface;
}

template <>
std::unique_ptr<TIFACE_GER> MakeInterface<TIFACE_PP>(const TZV_ControlInitPar& par, TZelvoGer* control) {
  auto iface = std::make_unique<TIFACE_PP>(control);
  iface->Init(par.ComName.Get(), static_cast<uint32_t>(par.BaudRate));
  return iface;
}

#if defined(ZELVO_BUILD32)
// The ISA card at the record's I/O address.
template <>
std::unique_ptr<TIFACE_GER> MakeInterface<TIFACE_DPRAM>(const TZV_ControlInitPar& par, TZelvoGer* control) {
  auto iface = std::make_unique<TIFACE_DPRAM>(control);
  iface->Init("", par.IOAddress);
  return iface;
}

// The driver kit's PCI card.
template <>
std::unique_ptr<TIFACE_GER> MakeInterface<TIFACE_PCIT>(const TZV_ControlInitPar& par, TZelvoGer* control) {
  return MakeCard<TIFACE_PCIT>(par, control);
}
#else
// The card driver's PCI card.
template <>
std::unique_ptr<TIFACE_GER> MakeInterface<TIFACE_PCI64T>(const TZV_ControlInitPar& par, TZelvoGer* control) {
  return MakeCard<TIFACE_PCI64T>(par, control);
}
#endif

}  // namespace

std::unique_ptr<TIFACE_GER> ZVCreateInterface(const TZV_ControlInitPar& par, TZelvoGer* control) {
  // A case for each served row; refused and unbuilt types make nothing.
#define ZV_IFACE_CASE_Served(Number, Class) \
  case Number:                              \
    return MakeInterface<Class>(par, control);
#define ZV_IFACE_CASE_Refused(line) ZV_IFACE_NO_CASE
#define ZV_IFACE_CASE_NotBuilt(Number, Class)
#define ZV_IFACE_NO_CASE(Number, Class)
#define ZVX_INTERFACE(Number, Name, Field, Class, Build, Description) ZV_IFACE_CASE_##Build(Number, Class)
  switch (par.InterfaceType) {
#include "Zelvo64Interfaces.def"
    default:
      return nullptr;
  }
#undef ZVX_INTERFACE
#undef ZV_IFACE_CASE_Served
#undef ZV_IFACE_CASE_Refused
#undef ZV_IFACE_CASE_NotBuilt
#undef ZV_IFACE_NO_CASE
}

namespace zvconnect {

bool CallArgs(const TZV_ControlInitPar& par, std::vector<std::string>& args) {
  const TZVInterfaceRow* row = ZVInterfaceRow(par.InterfaceType);
  if (!row || row->Build == TZVIfaceBuild::NotBuilt) return false;
  switch (row->Field) {
    case TZVIfaceField::BaudRate:
      args = SerialArgs(par);
      return true;
    case TZVIfaceField::IOAddress:
      args = {numtext::Int(par.InterfaceType), "\"\"", "0x" + numtext::Hex(par.IOAddress, 4), BoolText(par.ShowProt)};
      return true;
    case TZVIfaceField::CardIndex:
      args = {numtext::Int(par.InterfaceType), "\"\"", numtext::Int(par.CardIndex), BoolText(par.ShowProt)};
      return true;
  }
  return false;
}

std::string ErrorPrefix() { return GetLanguageText(2, "Fehler:"); }

void ConnectDemo(TZVConnectHost& host, TZV_ControlInitPar& par, TZVConnected& out) {
  host.ConnectLog().AddErrorStr("*** Demo-Modus aktiviert !! ***");
  host.ConnectLog().AddErrorStr("Kontura/Zelvo-API: Demo-Modus aktiviert !!");
  // The message box of a library thread: a notice that holds nobody up.
  platform::ShowNotice("Kontura/Zelvo-API", "Demo-Modus aktiviert !!");
  out.Iface = std::make_unique<TIFACE_GER>(host.ConnectControl());
  out.Strg = std::make_unique<Tst_Demo>(host.ConnectControl());
  out.Strg->IFACE = out.Iface.get();
  out.Strg->InitStrg(4);
  par.NewCmds = -1;
  par.ControlType = 2;
}

bool StartInterface(TZVConnectHost& host, TZV_ControlInitPar& par, const TZVIfaceFactory& factory,
                    TZVConnected& out) {
  out.Iface = factory ? factory(par, host.ConnectControl()) : ZVCreateInterface(par, host.ConnectControl());
  if (!out.Iface) {
    par.ErrorCode = kZvErrIfaceType;
    return false;
  }
  // Before the interface starts: nothing of the host is called ungated.
  out.Iface->SetCallGate(host.ConnectCallGate());
  out.Iface->SetOnAddProtStr(host.ConnectIfaceProt());
  return true;
}

// The handshake asks and reads with kind: what a reply that does not come
// in time leaves owed.
void Ask(TIFACE_GER& iface, const std::string& line, uint32_t waitMs, std::string& reply, TReplyKind kind) {
  iface.WriteString(line, false);
  iface.ReadWaitTimeRS232 = waitMs;
  iface.ReadReply(reply, kind);
}

// A version query's reply where another answer belongs: the controller
// answers slower than the handshake waits, and what it still sends would
// answer later calls.  The connect fails rather than guess.
void RefuseLateVersion(const std::string& reply) {
  if (reply.starts_with("Vers:")) throw EReadIFACE(kLateVersionText);
}

void AskDetails(TIFACE_GER& iface, uint32_t waitMs, std::string& details) {
  Ask(iface, "?det\r", waitMs, details);
  if (!details.empty() && details.back() == '\r') details.pop_back();
}

void LegacyQuery(TIFACE_GER& iface, uint32_t waitMs, std::string& reply, std::string& details) {
  Ask(iface, krmu::ActionLine(krmu::Version) + krmu::ReplyLine(), waitMs, reply);
  if (reply.find("ERR") != std::string::npos) throw EReadIFACE("");
  details.clear();
}

void Identify(TZVConnectHost& host, TZV_ControlInitPar& par, TZVConnected& out) {
  std::string reply, details;
  QueryVersion(host, *out.Iface, par, reply, details);
  int32_t value = 0;
  if (!numtext::TryParseInt(details, value)) value = 0;
  out.Strg = ChooseModel(host, *out.Iface, par, reply, value);
  SetCapabilities(par, details, value);
}

void StartFailed(TZVConnectHost& host, TZV_ControlInitPar& par, const std::exception& e) {
  host.ConnectLog().AddErrorStr(ErrorPrefix() + " " + e.what() + " (" + ExceptionClassName(e) + ")");
  // A port that would not open: the system's reason on a line of its own.
  if (auto* device = dynamic_cast<const EInitIFACEDevice*>(&e)) host.ConnectLog().AddErrorStr(device->Reason());
  par.ErrorCode = kZvErrIfaceStart;
}

void Finish(TZVConnectHost& host, TZV_ControlInitPar& par, TZVConnected& out) {
  if (auto* serial = dynamic_cast<TIFACE_RS232T*>(out.Iface.get())) out.Close = [serial] { serial->ClosehCommFile(); };
  if (auto* card = dynamic_cast<TPciMailboxIface*>(out.Iface.get())) out.Close = [card] { card->CloseCard(); };
  par.Axes = out.Strg->AnzAchsen;
  out.Strg->SetResolution(0);
  host.ConnectProtLine("ConnectSimple", SerialArgs(par), true);
}

}  // namespace zvconnect

// ---------------------------------------------------------------------------
// The model choice: the command set a version reply names.

namespace {

// The command sets a version reply can choose: the interpreter set with its
// PCI card and Corvale variants, the extended PP set and the legacy sets.
enum class SetKind { ZelvoIPR, ZelvoPP, ZelvoPCI, ZelvoLegacy, CorvaleIpr, CorvaleLegacy, ZelvoServo, ZelvoPC, Krm };

struct ModelRow {
  std::string_view code;
  SetKind newSet;       // with the interpreter version query answered
  SetKind legacySet;    // with only the legacy query answered
  int32_t controlType;  // PP and PE: 8 when the reply holds "PP", else 9; ZV: 6 with four axes, else 2
  int32_t tvrOutputs;   // with bit 15 of the details value
};

constexpr ModelRow kModelRows64[] = {
    {"PP", SetKind::ZelvoPP, SetKind::ZelvoPP, 8, 0},
    {"PE", SetKind::ZelvoPP, SetKind::ZelvoPP, 9, 0},
    {"ZP", SetKind::ZelvoPCI, SetKind::ZelvoLegacy, 2, 2},
    {"ZV", SetKind::ZelvoIPR, SetKind::ZelvoLegacy, 6, 3},
    {"CV", SetKind::CorvaleIpr, SetKind::CorvaleLegacy, 4, 3},
    {"ZD", SetKind::ZelvoIPR, SetKind::ZelvoServo, 5, 0},
};
// The 32-bit build has no Corvale interpreter set and no TVR outputs on a
// Corvale controller.
constexpr ModelRow kModelRows32[] = {
    {"PP", SetKind::ZelvoPP, SetKind::ZelvoPP, 8, 0},
    {"PE", SetKind::ZelvoPP, SetKind::ZelvoPP, 9, 0},
    {"ZP", SetKind::ZelvoPCI, SetKind::ZelvoLegacy, 2, 2},
    {"ZV", SetKind::ZelvoIPR, SetKind::ZelvoLegacy, 6, 3},
    {"CV", SetKind::ZelvoIPR, SetKind::CorvaleLegacy, 4, 0},
    {"ZD", SetKind::ZelvoIPR, SetKind::ZelvoServo, 5, 0},
};

// How each build reads a version reply.
struct ModelChoice {
  std::span<const ModelRow> rows;
  // The 32-bit build finds a model code anywhere in the reply; the 64-bit
  // one at its start (after "ERR" and "Vers:"), in a reply of 3 to 15
  // characters.
  bool codeAnywhere;
  // A reply that names no model and no PC controller: the oldest command
  // sets in the 32-bit build (a long reply the legacy set, else the U set),
  // a failed connect in the 64-bit one.
  bool oldestSets;
  // The error text of a reply without an axis count.
  std::string_view noAxisCount;
};
constexpr ModelChoice kModelChoice64{kModelRows64, false, false, ""};
constexpr ModelChoice kModelChoice32{kModelRows32, true, true, "No axis count in the version reply"};
constexpr const ModelChoice& kModelChoice = kBuild.build32 ? kModelChoice32 : kModelChoice64;

bool HasCode(std::string_view text, std::string_view code) {
  return kModelChoice.codeAnywhere ? text.find(code) != std::string_view::npos : text.starts_with(code);
}

// The digit at index of the text as the command set's axis count: a
// controller that names none of 1 to 4 cannot be driven with four-axis
// vectors, so the connect fails instead.
uint8_t AxisDigit(std::string_view text, size_t index) {
  if (index >= text.size() || text[index] < '1' || text[index] > '4')
    throw EReadIFACE(std::string(kModelChoice.noAxisCount));
  return static_cast<uint8_t>(text[index] - '0');
}

std::unique_ptr<Tst_ger> CreateCommandSet(SetKind kind, TZelvoGer* control) {
  switch (kind) {
    case SetKind::ZelvoIPR:
      return std::make_unique<Tst_ZelvoIPR>(control);
    case SetKind::ZelvoPCI:
      return std::make_unique<TSt_ZelvoPCI>(control);
    case SetKind::CorvaleIpr:
      return std::make_unique<Tst_CorvaleIpr>(control);
    case SetKind::ZelvoLegacy:
      return std::make_unique<Tst_ZELVO>(control);
    case SetKind::CorvaleLegacy:
      return std::make_unique<Tst_CORVALE>(control);
    case SetKind::ZelvoServo:
      return std::make_unique<Tst_ZelvoServo>(control);
    case SetKind::ZelvoPC:
      return std::make_unique<Tst_ZELVOPC>(control);
    case SetKind::ZelvoPP:
      return std::make_unique<TSt_ZelvoPP>(control);
    case SetKind::Krm:
      return std::make_unique<Tst_krm>(control);
  }
  return nullptr;
}

#define ZV_DET_MODEL(Name, Bit) constexpr int kDetBit##Name = Bit;
#include "execution/ZVDetails.def"

}  // namespace

namespace zvconnect {

// Keeps the version text, finds the model code in the reply and builds the
// command set of the model over iface with the axis count the reply names.
std::unique_ptr<Tst_ger> ChooseModel(TZVConnectHost& host, TIFACE_GER& iface, TZV_ControlInitPar& par,
                                     const std::string& replyRead, int32_t detailValue) {
  par.VersionStr.Set(replyRead);
  std::string_view reply = replyRead;
  if (!kModelChoice.codeAnywhere && reply.starts_with("ERR")) reply.remove_prefix(3);
  if (reply.starts_with("Vers:")) reply.remove_prefix(5);
  if (!kModelChoice.codeAnywhere && (reply.size() < 3 || reply.size() > 15)) throw EReadIFACE("");

  const ModelRow* row = nullptr;
  for (const ModelRow& r : kModelChoice.rows)
    if (HasCode(reply, r.code)) {
      row = &r;
      break;
    }
  SetKind kind;
  uint8_t axes;
  int32_t controlType;
  if (row) {
    kind = par.NewCmds != 0 ? row->newSet : row->legacySet;
    axes = AxisDigit(reply, 2);
    controlType = row->controlType;
  } else {
    const size_t colon = reply.find(':');
    const std::string_view rest = colon == std::string_view::npos ? reply : reply.substr(colon + 1);
    if (HasCode(rest, "PC")) {
      kind = SetKind::ZelvoPC;
      axes = AxisDigit(rest, 10);
      controlType = 3;
    } else if (!kModelChoice.oldestSets) {
      throw EReadIFACE("");
    } else if (rest.size() > 6) {
      kind = SetKind::ZelvoLegacy;
      axes = AxisDigit(rest, 10);
      controlType = 2;
    } else {
      kind = SetKind::Krm;
      axes = rest.find("--") != std::string_view::npos ? 2 : 3;
      controlType = 1;
    }
  }
  std::unique_ptr<Tst_ger> strg = CreateCommandSet(kind, host.ConnectControl());
  if (!strg) throw EReadIFACE("");
  strg->IFACE = &iface;
  strg->InitStrg(axes);
  const int32_t got = strg->GetInitStrg();
  if (got < 1 || got > 4) throw EReadIFACE(std::string(kModelChoice.noAxisCount));

  if (row && (row->code == "PP" || row->code == "PE"))
    controlType = reply.find("PP") != std::string_view::npos ? 8 : 9;
  else if (row && row->code == "ZV")
    controlType = strg->AnzAchsen == 4 ? 6 : 2;
  par.ControlType = controlType;
  if (row && row->tvrOutputs != 0 && ((detailValue >> kDetBitTVROutputs) & 1))
    strg->InitTVRO(static_cast<uint8_t>(row->tvrOutputs));
  return strg;
}

}  // namespace zvconnect

// The 32-bit build has a version query of its own (ConnectDevice32.cpp).
#if !defined(ZELVO_BUILD32)

namespace {

constexpr std::string_view kCR = "\r";
constexpr int kVersionTries = 3;
constexpr uint32_t kReplyWaitMs = 1000;
// After a try that ran out of time, the line is quiet this long before the
// next question goes out: well inside the time between two tries, so that
// a later try's late reply falls inside that question's read.
constexpr uint32_t kQuietMs = kReplyWaitMs * 2 / 5;
constexpr int kReadyTests = 5;
constexpr uint32_t kReadyPauseMs = 10;
// A controller that keeps sending lines of 49 characters or more before
// their CR restarts the version cycle; the caller's start bound would end it
// anyway, this ends it without that wait.
constexpr int kVersionCycles = 10;

// One "?ver" try: true when a reply was read that is no position status line.
// A try owes nothing: the next asks the same, and a late reply to this one
// answers it as well.  timedOut: the try ran out of time, so its reply may
// still come.
bool VersionTry(TZVConnectHost& host, TIFACE_GER& iface, std::string& reply, bool& timedOut) {
  try {
    zvconnect::Ask(iface, "?ver\r", kReplyWaitMs, reply, TReplyKind::Probe);
  } catch (...) {
    // No reply in time, or a line error: this try failed, and the caller
    // makes the next one.
    timedOut = true;
    return false;
  }
  if (!TZelvoCommThread::IsNoPosStatusLine(reply)) {
    // A status line of an earlier move was still waiting: a plain note, not
    // a call line.
    host.ConnectLog().AddProtStr(GetLanguageText(6, "Synchronizing interface"));
    iface.ClearInputBuffer();
    return false;
  }
  return true;
}

}  // namespace

namespace zvconnect {

// Makes sure the interface is ready, then asks for the version ("?ver", up to
// three tries) and the details ("?det"); a controller that does not answer
// the interpreter query gets the legacy version query.  NewCmds tells which
// of the two it answered.
void QueryVersion(TZVConnectHost& host, TIFACE_GER& iface, TZV_ControlInitPar& par, std::string& reply,
                  std::string& details) {
  par.NewCmds = 0;
  bool ready = false;
  for (int i = 0; i < kReadyTests && !ready; ++i) {
    ready = iface.CheckState();
    if (!ready) platform::SleepMs(kReadyPauseMs);
  }
  if (!ready) throw EInitIFACE("IFACE not ready for transmition");

  bool ok = false;
  bool timedOut = false;
  for (int cycle = 0; cycle < kVersionCycles; ++cycle) {
    reply.clear();
    ok = false;
    for (int tries = kVersionTries; tries > 0 && !ok && !host.ConnectTerminated(); --tries)
      ok = VersionTry(host, iface, reply, timedOut);
    const size_t cr = reply.find('\r');
    if (!ok || cr == std::string::npos || cr < 49) break;
  }
  // A try's late reply answers the next try just as well: it asks the same.
  // Once a try ran out of time the line settles before the next question,
  // so that the reply of a later try, still on its way, comes while that
  // question waits: as a version reply in place of the details it fails
  // the connect, and it is never taken for the legacy reply.
  if (timedOut && !host.ConnectTerminated()) iface.AwaitQuiet(kQuietMs, 2 * kQuietMs);
  if (ok && reply.find("ERR") == std::string::npos && !host.ConnectTerminated()) {
    bool answered = false;
    try {
      par.NewCmds = -1;
      AskDetails(iface, kReplyWaitMs, details);
      answered = true;
    } catch (const Exception&) {
      details.clear();
    }
    if (answered) {
      RefuseLateVersion(details);
      return;
    }
  }
  // The legacy query.
  if (host.ConnectTerminated()) throw EReadIFACE("");
  LegacyQuery(iface, kReplyWaitMs, reply, details);
}

}  // namespace zvconnect

namespace {

void Refused(TZVConnectHost& host, TZV_ControlInitPar& par, std::string_view text) {
  host.ConnectProtLine(zvconnect::ErrorPrefix() + std::string(text), {}, false);
  par.ErrorCode = kZvErrIfaceStart;
}

}  // namespace

TZVConnected ZVConnectDevice(TZVConnectHost& host, TZV_ControlInitPar& par, const TZVIfaceFactory& factory) {
  TZVConnected out;
  par.ErrorCode = kZvOk;
  // Read first, while the controller object's Connect surely still waits for
  // us: a thread that overruns its start bound never reaches into an object
  // its owner may free meanwhile.
  const TExtCallBackFct extFct = host.ConnectExtCallBackFct();
  void* const extData = host.ConnectExtCallBackObjectPointer();
  std::vector<std::string> args;
  if (zvconnect::CallArgs(par, args)) host.ConnectProtLine("ConnectSimple", args, false);

  if (par.DemoMode != 0) {
    zvconnect::ConnectDemo(host, par, out);
  } else {
    const TZVInterfaceRow* row = ZVInterfaceRow(par.InterfaceType);
    if (row && row->Build == TZVIfaceBuild::Refused) {
      Refused(host, par, row->RefusedLine);
      return {};
    }
    const bool served = row && row->Build == TZVIfaceBuild::Served;
    if (!served && !factory) {
      par.ErrorCode = kZvErrIfaceType;
      return {};
    }
    try {
      if (!zvconnect::StartInterface(host, par, factory, out)) return {};
      if (std::shared_ptr<TExtCallBackCell> cell = host.ConnectExtCallBackCell()) out.Iface->ShareExtCallBack(cell);
      else out.Iface->SetExtCallBack({extFct, extData});
      zvconnect::Identify(host, par, out);
    } catch (const Exception& e) {
      zvconnect::StartFailed(host, par, e);
      return {};  // the command set goes before the interface it points at
    }
  }
  zvconnect::Finish(host, par, out);
  return out;
}

#endif  // !ZELVO_BUILD32

namespace {

// The handshake's view of its command thread.
class ThreadHost final : public TZVConnectHost {
 public:
  ThreadHost(TZelvoCommThread& t, const TZVExtCallBackSource& extCallBack)
      : t_(t), ext_(extCallBack ? extCallBack() : TZVExtCallBack{}) {}
  void ConnectProtLine(std::string_view name, const std::vector<std::string>& args, bool returnValues) override {
    t_.SetReturnValues(returnValues);
    t_.WriteProtLine(name, args);
  }
  TZVLog& ConnectLog() override { return t_.Log(); }
  bool ConnectTerminated() const override { return t_.Terminated(); }
  TProtEvent ConnectIfaceProt() override { return t_.IfaceProtCallback(); }
  TExtCallBackFct ConnectExtCallBackFct() override { return ext_.Fct; }
  void* ConnectExtCallBackObjectPointer() override { return ext_.Data; }
  std::shared_ptr<THostCallGate> ConnectCallGate() override { return ext_.Gate; }
  std::shared_ptr<TExtCallBackCell> ConnectExtCallBackCell() override { return ext_.Cell; }
  TZelvoGer* ConnectControl() override { return t_.ZVControl(); }

 private:
  TZelvoCommThread& t_;
  const TZVExtCallBack ext_;
};

}  // namespace

TZVConnectStep ZVConnectStep(TZVIfaceFactory factory, TZVExtCallBackSource extCallBack) {
  return [factory = std::move(factory), extCallBack = std::move(extCallBack)](
             TZelvoCommThread& thread, TZV_ControlInitPar& par) -> std::shared_ptr<TZVCommDevice> {
    ThreadHost host(thread, extCallBack);
    TZVConnected c = ZVConnectDevice(host, par, factory);
    thread.SetReturnValues(false);
    if (!c) return nullptr;
    return std::make_shared<TZVStrgDevice>(std::move(c.Strg), std::move(c.Iface), std::move(c.Close));
  };
}
