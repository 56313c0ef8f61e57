/*
 * Hands the arguments after the program name to CliMain and returns its result as the exit code.
 */
#include <iostream>

#include "tapihost/cli.h"

int main(int argc, char** argv) {
  return tapihost::CliMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
