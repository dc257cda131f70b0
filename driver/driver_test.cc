#include "driver/driver.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/paths.h"

namespace burnstage {
namespace {

Text P(Text path) {
  for (char& byte : path) {
    if (byte == '/') byte = kPathSeparator;
  }
  return path;
}

TEST(FormDestinationTest, AllowsSubfoldersThatStayInside) {
  const struct {
    const char* subfolder;
    const char* destination;
  } cases[] = {
      {"Docs", "root/Docs"},   {"/abs", "root/abs"},
      {"A//B/", "root/A//B/"},  // no dot element: kept as it is
      {"..x/y", "root/..x/y"}, {"x..y", "root/x..y"},
      {"A/../B", "root/B"},    {"A/B/../..", "root"},
      {".", "root"},           {"./x", "root/x"},
      {"A//../B", "root/B"},   {"A/./B/", "root/A/B/"},
      {"/A/../B", "root/B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormDestination(P("root"), P(c.subfolder)), P(c.destination)) << c.subfolder;
  }
}

TEST(FormDestinationTest, RefusesSubfoldersThatClimbOut) {
  for (const char* subfolder : {"..", "../x", "A/../../x", "./..", "A/B/../../..", "../root/x"}) {
    try {
      FormDestination(P("root"), P(subfolder));
      ADD_FAILURE() << "no error for " << subfolder;
    } catch (const TextError& error) {
      EXPECT_EQ(error.text(), "Destination leaves the staging folder: " + P(subfolder));
    }
  }
}

}  // namespace
}  // namespace burnstage
