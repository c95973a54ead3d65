// The interpreter command set's vocabulary on a scripted interface: a
// four-axis controller with two TVR outputs, and the exchange of lines a
// call must cause.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commandsets/st_ZlvIpr.h"
#include "common/NumberText.h"
#include "support/ScriptedInterface.h"

namespace vocab_test {

// One line sent and, for a query, the controller's reply to it.
struct Ex {
  std::string sent;
  std::optional<std::string> reply;
};

class VocabTest : public ::testing::Test {
 protected:
  VocabTest() {
    st.IFACE = &io;
    st.AnzAchsen = 4;
    st.AnzOutAchsen = 2;
    st.AutoStatus = 1;
    st.toRead = 1234;
  }
  void Script(const std::vector<Ex>& wire) {
    for (const Ex& e : wire)
      if (e.reply) io.OnSend(e.sent, {*e.reply});
  }
  std::vector<std::string> Sent() const { return io.Sent(); }

  testsupport::ScriptedInterface io;
  Tst_ZelvoIPR st{nullptr};
};

// Printed values, so one table compares results of every type.
inline std::string Str(double v) { return numtext::General(v); }
inline std::string Str(int32_t v) { return numtext::Int(v); }
inline std::string Str(bool v) { return v ? "true" : "false"; }
inline std::string Str(const std::string& s) { return "'" + s + "'"; }
inline std::string Str(const TDV4& v) {
  std::string s;
  for (double d : v.a1) s += (s.empty() ? "" : " ") + numtext::General(d);
  return s;
}
inline std::string Str(const TIntArray4& v) {
  std::string s;
  for (int32_t i : v) s += (s.empty() ? "" : " ") + numtext::Int(i);
  return s;
}

inline std::string Str(const TZV_Dimensions& v) {
  std::string s;
  for (TZV_Dimension d : v) s += (s.empty() ? "" : " ") + numtext::Int(d);
  return s;
}

inline TDV4 V4(double x, double y, double z, double r) { return MakeDV4(x, y, z, r); }

// Runs a call and prints its value, or "!" and the class of what it raised.
inline std::string Outcome(const std::function<std::string()>& call) {
  try {
    return call();
  } catch (const Exception& e) {
    return std::string("!") + e.ClassName();
  }
}

}  // namespace vocab_test
