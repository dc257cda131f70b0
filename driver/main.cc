#include <vector>

#include "driver/driver.h"
#include "platform/process.h"

int main(int argc, char* argv[]) {
  // The arguments in UTF-8, on Windows from the wide command line.
  const std::vector<burnstage::Text> arguments = burnstage::GetProgramArguments(argc, argv);
  std::vector<const char*> pointers;
  pointers.reserve(arguments.size());
  for (const burnstage::Text& argument : arguments) pointers.push_back(argument.c_str());
  return burnstage::RunBurnstage(static_cast<int>(pointers.size()), pointers.data());
}
