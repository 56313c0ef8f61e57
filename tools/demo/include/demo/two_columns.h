// Two lists of lines printed side by side: the left column padded to a width, a long left
// line pushing its right neighbour to the next row rather than being cut.
#pragma once

#include <string>
#include <vector>

namespace demo {

std::vector<std::string> TwoColumns(const std::vector<std::string>& left, const std::vector<std::string>& right,
                                    size_t leftWidth, const std::string& indent);

}  // namespace demo
