// Each library exports exactly its rows of the export table: all of them in
// the 64-bit build, those marked X32 in the 32-bit build, and nothing else
// with default visibility; the 32-bit functions are stdcall (they take their
// arguments off the stack themselves).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BuildLibrary.h"
#include "api/ZVXExportCount.h"

namespace {

using buildtest::kBuild32;

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// Every symbol the library defines for others, by nm -D.
std::set<std::string> Exported() {
  std::set<std::string> names;
  std::istringstream lines(Run(std::string("nm -D --defined-only '") + ZELVO_LIBRARY + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

TEST(ExportList, TheTableMarksThisBuildsFunctions) {
  EXPECT_EQ(buildtest::TableExports().size(), static_cast<size_t>(kBuild32 ? zvx::kExportCount32 : zvx::kExportCount));
  // Never in the 32-bit build: the extended callback and the 64-bit card's
  // functions have no X32 mark.
  EXPECT_EQ(buildtest::TableExports().count("ZVX_SetExtCallBackFct"), kBuild32 ? 0u : 1u);
  EXPECT_EQ(buildtest::TableExports().count("ZVX_Quit"), kBuild32 ? 0u : 1u);
  EXPECT_EQ(buildtest::TableExports().count("ZVX_MoveAbs"), 1u);
}

TEST(ExportList, LibraryExportsExactlyThisBuildsRows) {
  const std::set<std::string> expected = buildtest::TableExports();
  const std::set<std::string> exported = Exported();
  ASSERT_FALSE(exported.empty()) << "nm found no symbols in " << ZELVO_LIBRARY;
  for (const std::string& name : expected) EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
  for (const std::string& name : exported) EXPECT_TRUE(expected.count(name)) << "exported but not in this build: " << name;
}

#if defined(__i386__)
// The return instructions of each exported function, from its disassembly.
std::map<std::string, std::vector<std::string>> Returns() {
  std::map<std::string, std::vector<std::string>> rets;
  std::istringstream lines(Run(std::string("objdump -d --no-show-raw-insn '") + ZELVO_LIBRARY + "'"));
  const std::regex head(R"(^[0-9a-f]+ <(ZVX_\w+)>:$)");
  const std::regex ret(R"(^\s*[0-9a-f]+:\s+(ret\S*.*)$)");
  std::string line, current;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, head)) {
      current = m[1];
      rets[current];
    } else if (line.empty()) {
      current.clear();
    } else if (!current.empty() && std::regex_match(line, m, ret)) {
      rets[current].push_back(m[1]);
    }
  }
  return rets;
}

// Every function takes at least its index or a pointer, so a stdcall body
// returns with "ret $n"; a cdecl body's plain "ret" would leave the
// arguments on a stdcall caller's stack.
TEST(ExportList, EveryExportPopsItsOwnArguments) {
  const auto rets = Returns();
  for (const std::string& name : buildtest::TableExports()) {
    SCOPED_TRACE(name);
    const auto it = rets.find(name);
    ASSERT_NE(it, rets.end()) << "not in the disassembly";
    ASSERT_FALSE(it->second.empty());
    for (const std::string& r : it->second) EXPECT_TRUE(std::regex_search(r, std::regex(R"(ret\S*\s+\$0x[0-9a-f]+)"))) << r;
  }
}

// A 32-bit host passes the main window as an Integer: the function must pop
// the index and four bytes, not a 64-bit handle's eight.
TEST(ExportList, TheMainWindowIsAnIntegerInThe32BitLibrary) {
  const auto rets = Returns();
  const auto it = rets.find("ZVX_SetMainWnd");
  ASSERT_NE(it, rets.end());
  ASSERT_FALSE(it->second.empty());
  for (const std::string& r : it->second) EXPECT_TRUE(std::regex_search(r, std::regex(R"(ret\S*\s+\$0x8\b)"))) << r;
}
#endif

TEST(ExportList, HostCallsThroughTheHeadersTypes) {
  buildtest::Library lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  auto create = ZVX(lib, CreateZVID);
  auto getAxes = ZVX(lib, GetAxes);
  auto freeId = ZVX(lib, FreeZVID);
  ASSERT_TRUE(create && getAxes && freeId);
  int32_t index = 0;
  ASSERT_EQ(create(&index), 0);
  ASSERT_GE(index, 1);
  // Many calls in a row: a convention mismatch would drift the stack.
  int32_t axes = -5;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(getAxes(index, &axes), 0);
  EXPECT_EQ(getAxes(0, &axes), -1);
  EXPECT_EQ(freeId(index), 0);
}

}  // namespace
