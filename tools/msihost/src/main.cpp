/*
 * Passes the arguments after the program name to MsiHostMain.
 */
#include <iostream>

#include "msihost/msihost_cli.h"

int main(int argc, char** argv) {
  return msihost::MsiHostMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
