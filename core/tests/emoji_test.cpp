#include <gtest/gtest.h>

#include "glyfo_core/emoji.hpp"

TEST(Emoji, ShortcodeOfRecordWithoutShortcodesIsNothing) {
  glyfo_core::emoji::Emoji e{.c = "x", .n = "x"};
  EXPECT_FALSE(e.shortcode().has_value());
}
