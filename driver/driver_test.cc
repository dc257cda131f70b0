/*
 * Tests how FormDestination joins a subfolder to the staging root and resolves its dot elements.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "staging/platform.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// Climbing back exactly to the root is allowed, and names such as "..x" are ordinary. Doubled and
// trailing slashes survive when there is no dot element to resolve.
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
    EXPECT_EQ(FormDestination(P("root", '/'), P(c.subfolder, '/')), P(c.destination, '/'))
        << c.subfolder;
  }
}

// "../root/x" is refused although it would lead back inside: leaving the root at any step is the
// fault.
TEST(FormDestinationTest, RefusesSubfoldersThatClimbOut) {
  for (const char* subfolder : {"..", "../x", "A/../../x", "./..", "A/B/../../..", "../root/x"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { FormDestination(P("root", '/'), P(subfolder, '/')); }),
              "Destination leaves the staging folder: " + P(subfolder, '/'))
        << subfolder;
  }
}

}  // namespace
}  // namespace burnstage
