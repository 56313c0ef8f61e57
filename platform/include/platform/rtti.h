// Run-time type names as the system's code expects them: "class " followed by the class name
// with its namespaces ("class CTSPLine", "class tests::Line"), whatever the compiler's own
// spelling of type_info::name() is.
#pragma once

#include <string>
#include <typeinfo>

namespace platform {

std::string RuntimeClassName(const std::type_info& type);

}  // namespace platform
