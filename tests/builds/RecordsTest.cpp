// The records of each build: the command record (532 bytes, 336 in the
// 32-bit build), and the parameter set (1221 bytes; 1218 in the 32-bit
// build, whose Trigger is one byte), the same in the public header as in
// the library, and what a host gets through the exports.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "BuildLibrary.h"
#include "commandsets/ZelvoDefPars.h"
#include "execution/ZelvoDef.h"

namespace {

using buildtest::kBuild32;

#define SAME_FIELD(Rec, Field)                                                        \
  static_assert(offsetof(pub::Rec, Field) == offsetof(::Rec, Field), #Rec "." #Field); \
  static_assert(sizeof(pub::Rec::Field) == sizeof(::Rec::Field), #Rec "." #Field " width")
SAME_FIELD(TZV_ControlPars, Trigger);
SAME_FIELD(TZV_ControlPars, TriggerAxis);
SAME_FIELD(TZV_ControlPars, TriggerDistance);
SAME_FIELD(TZV_ControlPars, SnapshotAuto);
static_assert(sizeof(pub::TZV_ControlPars) == sizeof(::TZV_ControlPars));
static_assert(sizeof(pub::TZV_ControlInitPar) == 174 && sizeof(::TZV_ControlInitPar) == 174);
static_assert(sizeof(pub::TZV_CalibPar) == 116 && sizeof(pub::TZV_AxisPar) == 217);

struct RecordRow {
  const char* record;
  size_t size, size32;
};

TEST(Records, SizesOfThisBuild) {
  const RecordRow rows[] = {
      {"TZV_CommandPar", 532, 336},
      {"TZV_ControlPars", 1221, 1218},
  };
  const size_t actual[] = {sizeof(TZV_CommandPar), sizeof(::TZV_ControlPars)};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].record);
    EXPECT_EQ(actual[i], kBuild32 ? rows[i].size32 : rows[i].size);
  }
  EXPECT_EQ(kCommandParSize, static_cast<int32_t>(sizeof(TZV_CommandPar)));
}

// Offsets of the fields behind Trigger, which move 3 bytes forward when
// Trigger shrinks to one byte.
TEST(Records, ParameterSetTriggerFields) {
  struct Pin {
    const char* field;
    size_t offset, offset32;
  };
  const Pin pins[] = {
      {"Trigger", 1194, 1194},         {"TriggerAxis", 1198, 1195},  {"TriggerMode", 1202, 1199},
      {"TriggerSignal", 1206, 1203},   {"TriggerDistance", 1210, 1207}, {"Snapshot", 1218, 1215},
      {"SnapshotHigh", 1219, 1216},    {"SnapshotAuto", 1220, 1217},
  };
  const size_t actual[] = {
      offsetof(::TZV_ControlPars, Trigger),        offsetof(::TZV_ControlPars, TriggerAxis),
      offsetof(::TZV_ControlPars, TriggerMode),    offsetof(::TZV_ControlPars, TriggerSignal),
      offsetof(::TZV_ControlPars, TriggerDistance), offsetof(::TZV_ControlPars, Snapshot),
      offsetof(::TZV_ControlPars, SnapshotHigh),   offsetof(::TZV_ControlPars, SnapshotAuto),
  };
  for (size_t i = 0; i < std::size(pins); ++i) {
    SCOPED_TRACE(pins[i].field);
    EXPECT_EQ(actual[i], kBuild32 ? pins[i].offset32 : pins[i].offset);
  }
}

// A host's buffer gets exactly this build's record, Size included, and not
// a byte more.
TEST(Records, HostReadsTheParameterSetOfThisBuild) {
  buildtest::Library lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  auto create = ZVX(lib, CreateZVID);
  auto getPars = ZVX(lib, GetCtrlPars);
  auto freeId = ZVX(lib, FreeZVID);
  int32_t index = 0;
  ASSERT_EQ(create(&index), 0);
  std::vector<unsigned char> buffer(1300, 0xAA);
  ASSERT_EQ(getPars(index, reinterpret_cast<pub::TZV_ControlPars*>(buffer.data())), 0);
  const size_t size = kBuild32 ? 1218 : 1221;
  int32_t stated = 0;
  std::memcpy(&stated, buffer.data(), sizeof stated);
  EXPECT_EQ(stated, static_cast<int32_t>(size));
  for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAA) << "byte " << i << " written";
  EXPECT_EQ(freeId(index), 0);
}

}  // namespace
