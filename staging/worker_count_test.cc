/*
 * Checks the two pure functions behind the worker count with tables of inputs and expected
 * results. Neither test reads the environment or the machine's processors, so the results are the
 * same everywhere.
 */
#include "staging/worker_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace burnstage {
namespace {

// Three processors give 12, still under the cap; four reach it exactly, and 5 and 64 stay there.
TEST(WorkerCountTest, DefaultIsFourPerProcessorUpToSixteen) {
  const struct {
    size_t processors;
    size_t workers;
  } cases[] = {
      {0, 4},  // a count that failed is one processor
      {1, 4}, {2, 8}, {3, 12}, {4, 16}, {5, 16}, {64, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultCopyWorkers(c.processors), c.workers) << c.processors << " processors";
  }
}

TEST(WorkerCountTest, EnvironmentChoosesOnlyADecimalNumberUpToSixtyFour) {
  const std::optional<size_t> none;
  const struct {
    const char* chosen;
    std::optional<size_t> workers;
  } cases[] = {
      {"0", 0},        {"1", 1},       {"16", 16},
      {"010", 10},  // a leading zero is decimal, not octal
      {"64", 64},      {"65", none},   {"18446744073709551616", none},  // past what strtoul holds
      {nullptr, none},                                                  // not set
      {"", none},      {"+4", none},   {"-1", none},
      {" 4", none},    {"4 ", none},   {"4x", none},
      {"0x10", none},  {"four", none},
  };
  for (const auto& c : cases) {
    // Building a std::string from null is undefined, so the unset case gets a label of its own.
    const std::string shown = c.chosen == nullptr ? "(not set)" : '"' + std::string(c.chosen) + '"';
    EXPECT_EQ(ChosenCopyWorkers(c.chosen), c.workers) << shown;
  }
}

}  // namespace
}  // namespace burnstage
