/*
 * Checks the decimal text of zero, positive, negative and extreme 32-bit numbers.
 */
#include "common/number_to_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace burnstage {
namespace {

TEST(NumberToTextTest, WritesPlainDecimal) {
  // 1000000 would reveal digit grouping; the minimum has no positive counterpart in int32_t, so
  // negating it first would overflow.
  const struct {
    int32_t number;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {1000000, "1000000"},
      {-42, "-42"},
      {std::numeric_limits<int32_t>::max(), "2147483647"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberToText(c.number), c.text);
}

}  // namespace
}  // namespace burnstage
