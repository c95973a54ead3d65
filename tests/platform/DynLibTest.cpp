/*
 * Opens the C maths library, looks up functions by name and calls one, then checks that a library
 * which never opened, was moved from or was closed answers false or null.
 */
#include "platform/DynLib.h"

#include <gtest/gtest.h>

namespace {

// The C maths library is on every system's library search path.
constexpr const char* kSystemLib = "libm.so.6";

TEST(DynLib, FindsLibraryOnSearchPathAndItsSymbols) {
  platform::DynLib lib(kSystemLib);
  ASSERT_TRUE(lib.IsOpen()) << lib.LastError();
  auto cosine = lib.Function<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(lib.Symbol("NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(lib.Symbol(nullptr), nullptr);
}

TEST(DynLib, MissingLibraryAnswersNull) {
  for (const char* name : {"DRVX40.DLL", "/nonexistent/folder/libx.so", ""}) {
    platform::DynLib lib;
    EXPECT_FALSE(lib.Open(name)) << name;
    EXPECT_FALSE(lib.IsOpen());
    // On glibc a null handle makes dlsym search the whole process, where cos may well be found, so
    // null here has to come from the closed state.
    EXPECT_EQ(lib.Symbol("cos"), nullptr);
    EXPECT_EQ((lib.Function<int (*)()>("Init")), nullptr);
  }
  platform::DynLib failed("DRVX40.DLL");
  EXPECT_FALSE(failed.LastError().empty());
}

TEST(DynLib, MovedLibraryStaysOpenOnce) {
  platform::DynLib a(kSystemLib);
  platform::DynLib b(std::move(a));
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_NE(b.Symbol("sin"), nullptr);
  b.Close();
  EXPECT_EQ(b.Symbol("sin"), nullptr);
}

}  // namespace
