#include "driver/driver.h"

int main(int argc, char* argv[]) { return burnstage::RunBurnstage(argc, argv); }
