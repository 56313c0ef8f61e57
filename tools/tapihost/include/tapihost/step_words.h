// A line of steps text as words: blanks separate them, "double quotes" keep blanks inside one,
// and a word that starts with '#' starts a comment that runs to the end of the line, unless a
// digit follows ("#3" names device id 3).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tapihost {

// The words, or nullopt with the reason in *error (a quote left open).
std::optional<std::vector<std::string>> SplitStepWords(const std::string& line, std::string* error);

}  // namespace tapihost
