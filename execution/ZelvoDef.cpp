#include "execution/ZelvoDef.h"

#include "platform/NeverDestroyed.h"

namespace {
// Never destroyed by the process's exit: command threads still read it.
// Not constinit: not every compiler can make a std::string at compile time.
const platform::NeverDestroyed<std::string> kEmptyText;

#if !defined(ZELVO_BUILD32)

void Assign(std::string*& p, std::string_view s) {
  if (p)
    p->assign(s);
  else if (!s.empty())
    p = new std::string(s);
}
#endif
}  // namespace

const std::string& CommandParText(const std::string* p) { return p ? *p : kEmptyText.value; }

#if defined(ZELVO_BUILD32)
// The 32-bit record has no text fields besides StrValue: the commands that
// would carry these texts do not exist in that build.
std::string GetStrV4(const TZV_CommandPar&, int) { return {}; }
void SetStrV4(TZV_CommandPar&, int, std::string_view) {}
std::string GetAString(const TZV_CommandPar&) { return {}; }
void SetAString(TZV_CommandPar&, std::string_view) {}
void ReleaseCommandParTexts(TZV_CommandPar&) {}
#else
std::string GetStrV4(const TZV_CommandPar& r, int i) {
  if (i < 0 || i > 3) return {};
  return CommandParText(r.StrV4[i]);
}

void SetStrV4(TZV_CommandPar& r, int i, std::string_view s) {
  if (i < 0 || i > 3) return;
  std::string* p = r.StrV4[i];
  Assign(p, s);
  r.StrV4[i] = p;
}

std::string GetAString(const TZV_CommandPar& r) { return CommandParText(r.AString); }

void SetAString(TZV_CommandPar& r, std::string_view s) {
  std::string* p = r.AString;
  Assign(p, s);
  r.AString = p;
}

void ReleaseCommandParTexts(TZV_CommandPar& r) {
  for (int i = 0; i < 4; ++i) {
    delete r.StrV4[i];
    r.StrV4[i] = nullptr;
  }
  delete r.AString;
  r.AString = nullptr;
}
#endif
