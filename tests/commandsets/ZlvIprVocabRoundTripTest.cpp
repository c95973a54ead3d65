// The vocabulary table drives a controller as well as the command set: a
// small controller that learns its keywords from ZlvIprVocab.def stores what
// each set line carries and answers each query with it.  Every row's set and
// get must then agree on keyword and number form, through the same wire.
#include <deque>
#include <map>
#include <set>

#include "ZlvIprVocabFixture.h"
#include "common/StrRoutines.h"
#include "interfaces/if_Ger.h"

namespace vocab_test {
namespace {

// Stores "!K words" under K and answers "?K" with the words.  A single-axis
// line "!K L v" changes that axis's word of K.  Keys the table does not name
// get no answer, as a controller that does not know them.
class TableController : public TIFACE_GER {
 public:
  TableController() : TIFACE_GER(nullptr) {
#define ZV_IPR_VECTOR(Set, Get, K) Learn(K, "0 0 0 0");
#define ZV_IPR_VECTOR_GET(Get, K) Learn(K, "0 0 0 0");
#define ZV_IPR_SCALED(Set, Get, K, Divide) Learn(K, "0 0 0 0");
#define ZV_IPR_TVRO(Set, Get, K) Learn(K, "0 0 0 0");
#define ZV_IPR_INTVEC(Set, Get, K, Max) Learn(K, "0 0 0 0");
#define ZV_IPR_INTVEC_GET(Get, K) Learn(K, "0 0 0 0");
#define ZV_IPR_INTVEC_TVRO(Set, Get, K) Learn(K, "0 0 0 0");
#define ZV_IPR_FLAG(Set, Get, K, Mirror) Learn(K, "0");
#define ZV_IPR_INT(Set, Get, K, Max) Learn(K, "0");
#define ZV_IPR_INT_GET(Get, K, Timeout) Learn(K, "0");
#define ZV_IPR_MASK(Set, Get, K, Reply) Learn(K, "0 0 0 0");
#define ZV_IPR_MASK_OUT(Set, Get, K) Learn(K, "0 0 0 0");
#define ZV_IPR_DOUBLE(Set, Get, K) Learn(K, "0");
#define ZV_IPR_DOUBLE_BITS(Set, Get, K) Learn(K, "0");
#define ZV_IPR_IDENT(Get, K) Learn(K, "ident " K);
#include "commandsets/ZlvIprVocab.def"
  }

  void WriteString(const std::string& s, bool) override {
    std::string line = s;
    TrimStr(line);
    if (line.size() < 2) return;
    const std::string body = line.substr(1);
    if (line[0] == '?') {
      const auto it = store_.find(body);
      if (it != store_.end()) replies_.push_back(it->second + "\r");
      return;
    }
    if (line[0] != '!') return;
    const size_t blank = body.find(' ');
    const std::string key = body.substr(0, blank);
    const auto it = store_.find(key);
    if (it == store_.end() || blank == std::string::npos) return;
    std::string words = body.substr(blank + 1);
    int32_t axis = 0;
    if (words.size() > 2 && words[1] == ' ' && LetterToAxis(words[0], axis)) {
      std::string parts[4];
      for (int a = 0; a < 4; ++a) parts[a] = GetAnswerWord(it->second, a);
      parts[axis - 1] = words.substr(2);
      words = parts[0] + ' ' + parts[1] + ' ' + parts[2] + ' ' + parts[3];
    }
    it->second = words;
  }

  void ReadString(std::string& s) override {
    if (replies_.empty()) throw EReadIFACE("Read timeout");
    s = replies_.front();
    replies_.pop_front();
  }

  bool Knows(const std::string& key) const { return store_.count(key) != 0; }

 private:
  void Learn(const char* key, const char* initial) { store_.emplace(key, initial); }

  static void TrimStr(std::string& s) { Tst_ger::TrimStr(s); }

  std::map<std::string, std::string> store_;
  std::deque<std::string> replies_;
};

class RoundTrip : public ::testing::Test {
 protected:
  RoundTrip() {
    st.IFACE = &ctl;
    st.AnzAchsen = 4;
    st.AnzOutAchsen = 4;
    st.AutoStatus = 1;
    st.Factor = V4(2, 0.5, 1, 1000);
  }
  TableController ctl;
  Tst_ZelvoIPR st{nullptr};
};

TEST_F(RoundTrip, EverySetIsReadBackByItsGet) {
  const TDV4 v = V4(1.5, -2, 0.25, 4);
  const TIntArray4 iv{1, -2, 3, 50000000};
#define CHECK_ROW(name, got, want) EXPECT_EQ(got, want) << name;
#define ZV_IPR_VECTOR(Set, Get, K) st.Set(v); CHECK_ROW(#Get, Str(st.Get()), Str(v))
#define ZV_IPR_SCALED(Set, Get, K, Divide) st.Set(v); CHECK_ROW(#Get, Str(st.Get()), Str(v))
#define ZV_IPR_TVRO(Set, Get, K) st.Set(v); CHECK_ROW(#Get, Str(st.Get()), Str(v))
#define ZV_IPR_INTVEC(Set, Get, K, Max) st.Set(iv); CHECK_ROW(#Get, Str(st.Get()), Str(iv))
#define ZV_IPR_INTVEC_TVRO(Set, Get, K) st.Set(iv); CHECK_ROW(#Get, Str(st.Get()), Str(iv))
#define ZV_IPR_FLAG(Set, Get, K, Mirror) \
  st.Set(true); CHECK_ROW(#Get, st.Get(), true) st.Set(false); CHECK_ROW(#Get, st.Get(), false)
#define ZV_IPR_INT(Set, Get, K, Max) st.Set(-7); CHECK_ROW(#Get, st.Get(), -7)
#define ZV_IPR_MASK(Set, Get, K, Reply) st.Set(0b1011); CHECK_ROW(#Get, st.Get(), 0b1011)
#define ZV_IPR_MASK_OUT(Set, Get, K) \
  {                                  \
    st.Set(0b0110);                  \
    int32_t f = 0;                   \
    st.Get(f);                       \
    CHECK_ROW(#Get, f, 0b0110)       \
  }
#define ZV_IPR_DOUBLE(Set, Get, K) st.Set(0.125); CHECK_ROW(#Get, st.Get(), 0.125)
#define ZV_IPR_DOUBLE_BITS(Set, Get, K) st.Set(0.1); CHECK_ROW(#Get, st.Get(), 0.1)
#define ZV_IPR_IDENT(Get, K) CHECK_ROW(#Get, st.Get(), "ident " K)
#include "commandsets/ZlvIprVocab.def"
}

// A single-axis value lands on the axis of the vector the family reads.
TEST_F(RoundTrip, SingleAxisValuesChangeTheirAxisOfTheVector) {
  st.SetVel(V4(1, 2, 3, 4));
  st.SetVelSingleAxis(2, 7.5);
  EXPECT_EQ(Str(st.GetVel()), "1 7.5 3 4");
  st.SetAccelTVRO(V4(1, 2, 3, 4));
  st.SetAccelSingleAxisTVRO(4, 0.125);
  EXPECT_EQ(Str(st.GetAccelTVRO()), "1 2 3 0.125");
}

// Every keyword a single-axis value writes is one the table's families read.
TEST_F(RoundTrip, SingleAxisKeywordsBelongToAVectorFamily) {
#define ZV_IPR_AXIS_VALUE(Set, K, Digits) EXPECT_TRUE(ctl.Knows(K)) << #Set;
#include "commandsets/ZlvIprVocab.def"
}

// No keyword is claimed by two rows that read it differently.  The
// oscilloscope trigger level is the one keyword with two readings (an
// integer, or the bits of a double), so the bit form is left out here.
TEST(VocabTable, KeywordsOfTheFamiliesAreUnique) {
  std::multiset<std::string> keys;
#define ZV_IPR_VECTOR(Set, Get, K) keys.insert(K);
#define ZV_IPR_VECTOR_GET(Get, K) keys.insert(K);
#define ZV_IPR_SCALED(Set, Get, K, Divide) keys.insert(K);
#define ZV_IPR_TVRO(Set, Get, K) keys.insert(K);
#define ZV_IPR_INTVEC(Set, Get, K, Max) keys.insert(K);
#define ZV_IPR_INTVEC_GET(Get, K) keys.insert(K);
#define ZV_IPR_INTVEC_TVRO(Set, Get, K) keys.insert(K);
#define ZV_IPR_FLAG(Set, Get, K, Mirror) keys.insert(K);
#define ZV_IPR_INT(Set, Get, K, Max) keys.insert(K);
#define ZV_IPR_INT_GET(Get, K, Timeout) keys.insert(K);
#define ZV_IPR_MASK(Set, Get, K, Reply) keys.insert(K);
#define ZV_IPR_MASK_OUT(Set, Get, K) keys.insert(K);
#define ZV_IPR_DOUBLE(Set, Get, K) keys.insert(K);
#define ZV_IPR_IDENT(Get, K) keys.insert(K);
#include "commandsets/ZlvIprVocab.def"
  for (const std::string& k : keys) EXPECT_EQ(keys.count(k), 1u) << k;
}

}  // namespace
}  // namespace vocab_test
