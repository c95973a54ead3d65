/*
 * Checks that exception classes report a fixed name and keep their message, also when handled
 * through the base class.
 */
#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Exceptions, ClassNamesAreStableAndMessagesKept) {
  struct Case {
    // A reference keeps the real type; a copy into Exception would cut the object down to its base
    // and lose the derived name.
    const Exception& e;
    const char* name;
  };
  Exception base("a");
  EConvertError conv("b");
  EAbort abort("c");
  for (const Case& c : {Case{base, "Exception"}, Case{conv, "EConvertError"}, Case{abort, "EAbort"}}) {
    EXPECT_STREQ(c.e.ClassName(), c.name);
    EXPECT_STREQ(ExceptionClassName(c.e), c.name);
  }
  EXPECT_EQ(conv.Message(), "b");
  EXPECT_STREQ(std::runtime_error("x").what(), "x");
  // Foreign exceptions are reported under the base name.
  EXPECT_STREQ(ExceptionClassName(std::runtime_error("x")), "Exception");
}

TEST(Exceptions, CaughtThroughTheBaseKeepTheirName) {
  try {
    throw EConvertError("'x' is not a valid number");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_STREQ(e.what(), "'x' is not a valid number");
  }
}

}  // namespace
