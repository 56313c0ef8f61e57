/*
 * Splits a step's line into words at blanks, keeping quoted text together and dropping a trailing
 * # comment.
 */
#include "tapihost/step_words.h"

#include <cctype>

namespace tapihost {

std::optional<std::vector<std::string>> SplitStepWords(const std::string& line, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        word += c;
      continue;
    }
    // A # before a digit is a device id: "close #3 # done" gives close and #3.
    const bool deviceId = i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]));
    if (c == '#' && !inWord && !deviceId) break;
    if (c == '"') {
      // Marks a word even without characters, so "" yields an empty argument.
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) {
    *error = "a quote is not closed";
    return std::nullopt;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace tapihost
