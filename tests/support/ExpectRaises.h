// Runs fn and expects it to raise E with exactly the given text.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

template <class E, class Fn>
void ExpectRaises(Fn fn, const std::string& text) {
  try {
    fn();
    ADD_FAILURE() << "nothing raised, expected: " << text;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

}  // namespace testsupport
