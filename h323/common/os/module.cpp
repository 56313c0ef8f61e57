#include "module.h"

#include <cstring>

module::module(module_class* kind_, const char* instance_name) : kind(kind_), name{} {
  if (instance_name != nullptr) std::strncpy(name, instance_name, MAX_NAME);
}

module::~module() = default;

bool module::command(int argc, char** argv) { return false; }
