/*
 * Passes the arguments after the program name to DemoMain.
 */
#include <iostream>

#include "demo/demo.h"

int main(int argc, char** argv) {
  return demo::DemoMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
