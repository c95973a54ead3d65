// A command set's vocabulary families as rows of a table test: each row
// names a keyword, its set and its get, and becomes the cases of the lines
// they send and the values they make of the replies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "ZlvIprVocabFixture.h"

namespace vocab_test {

// A family's row: its keyword, its set (none for a query alone), its get
// (none for a set alone) and the set's limit (0 for none).
template <class ST, class SetArg, class R>
struct Row {
  const char* key;
  void (ST::*set)(SetArg);
  R (ST::*get)();
  std::string setName, getName;
  int32_t max = 0;
};

// For every row with a get: the get of the reply gives value, as Case::Show
// prints it.  The arguments after nameSuffix fill the rest of each case.
template <class Case, class ST, class SetArg, class R, size_t N, class... Rest>
void AddGets(std::vector<Case>& cases, const Row<ST, SetArg, R> (&rows)[N], const std::string& reply,
             const std::string& value, const std::string& nameSuffix = "", Rest... rest) {
  for (const auto& r : rows) {
    if (r.get)
      cases.push_back({r.getName + nameSuffix, [g = r.get](ST& st) { return Case::Show((st.*g)()); },
                       {{"?" + std::string(r.key) + "\r", reply}}, value, rest...});
  }
}

// For every row: the set with setValue sends "!K" + setTail; the get of the
// reply gives value, as Case::Show prints it.  The arguments after
// nameSuffix fill the rest of each get's case.
template <class Case, class ST, class SetArg, class R, size_t N, class... Rest>
void AddRows(std::vector<Case>& cases, const Row<ST, SetArg, R> (&rows)[N], std::decay_t<SetArg> setValue,
             const std::string& setTail, const std::string& reply, const std::string& value,
             const std::string& nameSuffix = "", Rest... rest) {
  for (const auto& r : rows) {
    const std::string k = r.key;
    if (r.set)
      cases.push_back({r.setName + nameSuffix,
                       [s = r.set, setValue](ST& st) {
                         (st.*s)(setValue);
                         return std::string();
                       },
                       {{"!" + k + setTail}}, ""});
  }
  AddGets<Case>(cases, rows, reply, value, nameSuffix, rest...);
}

}  // namespace vocab_test
