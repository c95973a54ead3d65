#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "logview/ZVLogPacket.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using logview::kMaxPacketBytes;
using logview::PacketText;
using logview::TextPacket;

struct TextCase {
  const char* name;
  std::string packet;
  bool cut;
  std::string text;
};

class PacketTextOf : public testing::TestWithParam<TextCase> {};

TEST_P(PacketTextOf, IsTheBytesBeforeTheFirstZeroReadAsUtf8) {
  const TextCase& c = GetParam();
  EXPECT_EQ(PacketText(c.packet, c.cut), c.text);
}

const std::string kEuro = "\xE2\x82\xAC";       // 3 bytes
const std::string kSmile = "\xF0\x9F\x98\x80";  // 4 bytes

INSTANTIATE_TEST_SUITE_P(
    Packets, PacketTextOf,
    testing::Values(
        TextCase{"Terminated", std::string("line\0", 5), false, "line"},
        TextCase{"WithoutZero", "line", false, "line"},
        TextCase{"StopsAtFirstZero", std::string("ab\0cd\0", 6), false, "ab"},
        TextCase{"Empty", "", false, ""},
        TextCase{"OnlyZero", std::string("\0", 1), false, ""},
        TextCase{"NonAscii", "Z\xC3\xBCrich " + kEuro + kSmile, false, "Z\xC3\xBCrich " + kEuro + kSmile},
        TextCase{"IllFormedBecomesReplacement", "a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        // Not cut: a broken end is what the sender sent, shown as such.
        TextCase{"BrokenEndNotCut", "a" + kEuro.substr(0, 2), false, "a\xEF\xBF\xBD"},
        // Cut: the character the cut broke is dropped, whole ones stay.
        TextCase{"CutInTwoByte", "a\xC3", true, "a"},
        TextCase{"CutInThreeByte", "a" + kEuro.substr(0, 2), true, "a"},
        TextCase{"CutInFourByte", "a" + kSmile.substr(0, 3), true, "a"},
        TextCase{"CutAfterWholeFourByte", "a" + kSmile, true, "a" + kSmile},
        TextCase{"CutAfterWholeTwoByte", "a\xC3\xBC", true, "a\xC3\xBC"},
        TextCase{"CutWithZeroBefore", std::string("ab\0\xC3", 4), true, "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextPacketFor, EndsWithZeroAndFitsTheViewersLimit) {
  EXPECT_EQ(TextPacket("_open"), std::string("_open\0", 6));
  EXPECT_EQ(TextPacket(""), std::string("\0", 1));

  const std::string exact(kMaxPacketBytes - 1, 'x');
  EXPECT_EQ(TextPacket(exact), exact + '\0');

  // A euro sign across the limit goes whole or not at all.
  const std::string across = std::string(kMaxPacketBytes - 3, 'x') + kEuro;
  const std::string packet = TextPacket(across);
  EXPECT_LE(packet.size(), kMaxPacketBytes);
  EXPECT_EQ(packet, std::string(kMaxPacketBytes - 3, 'x') + '\0');
  EXPECT_EQ(PacketText(packet, false), std::string(kMaxPacketBytes - 3, 'x'));
}

// $ZVLOGVIEW_SOCKET as given; else the user's private runtime folder: the
// own closed $XDG_RUNTIME_DIR, else the fallback in the cache folder.
TEST(ViewerSocketPath, FollowsTheVariablesInOrder) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env;
  env.Set("XDG_CACHE_HOME", (dir / "cache").c_str());
  const fs::path run = dir / "run";
  fs::create_directory(run);
  fs::permissions(run, fs::perms::owner_all);
  env.Set("ZVLOGVIEW_SOCKET", "/some/where.sock");
  env.Set("XDG_RUNTIME_DIR", run.c_str());
  EXPECT_EQ(logview::SocketPath(false), "/some/where.sock");
  env.Set("ZVLOGVIEW_SOCKET", "");
  EXPECT_EQ(logview::SocketPath(false), (run / "ZVLogView.sock").string());
  env.Set("XDG_RUNTIME_DIR", (run.string() + "/").c_str());
  EXPECT_EQ(logview::SocketPath(false), (run / "ZVLogView.sock").string());
  // Others may enter: passed over.
  fs::permissions(run, fs::perms::all);
  const fs::path fallback = logview::SocketPath(true);
  EXPECT_EQ(fallback.filename(), "ZVLogView.sock");
  EXPECT_EQ(fallback.parent_path().parent_path(), dir / "cache");
  // No folder of the user's own: none, and why.
  fs::permissions(dir / "cache", fs::perms::all);
  std::string why;
  EXPECT_EQ(logview::SocketPath(true, &why), "");
  EXPECT_EQ(why, "runtime folder " + run.string() + " is open to other users; cache folder " +
                     (dir / "cache").string() + " is open to other users");
  // The explicit one still holds.
  env.Set("ZVLOGVIEW_SOCKET", "/some/where.sock");
  EXPECT_EQ(logview::SocketPath(true, &why), "/some/where.sock");
  EXPECT_EQ(why, "");
}

}  // namespace
