// What tests of the programs need around a program they run: the program itself,
// bounded in time, and the registry store read with sqlite3, as a person checks it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace brenmoor_testing {

struct Ran {
  int exitCode = -1;
  std::string output;  // standard output and error
};

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The program with its arguments, bounded in time.
inline Ran RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string command = "timeout 120 " + ShellQuoted(program);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  command += " 2>&1";
  Ran ran;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) ran.output.append(buffer, n);
  const int status = ::pclose(pipe);
  ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// The registry store holds names as UTF-16 blobs, compared by their upper-case form (the names
// here change case in ASCII only).
inline std::string FoldedHex(const std::string& utf8Name) {
  std::string hex;
  char digits[8];
  for (char16_t c : platform::Utf8ToWide(utf8Name)) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    std::snprintf(digits, sizeof(digits), "%02X%02X", c & 0xFF, c >> 8);
    hex += digits;
  }
  return hex;
}

inline std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The values of the registry store ($BRENMOOR_ROOT/registry.db), found by the last name of their
// key and their own name (both compared as the store compares them, by upper-case form).
class StoredValues {
 public:
  explicit StoredValues(std::string root) : root_(std::move(root)) {}

  // A value of the key whose last name is `key`, through sqlite3: its data's bytes.
  std::optional<std::string> Value(const std::string& key, const std::string& value) const {
    const Ran ran = RunProgram("sqlite3", {"-readonly", root_ + "/registry.db",
                                           "SELECT hex(v.data) FROM vals v JOIN keys k ON v.key = k.id WHERE k.folded = X'" +
                                               FoldedHex(key) + "' AND v.folded = X'" + FoldedHex(value) + "'"});
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    if (ran.output.empty()) return std::nullopt;
    return Bytes(ran.output.substr(0, ran.output.find('\n')));
  }
  std::optional<std::string> Text(const std::string& key, const std::string& value) const {
    const auto bytes = Value(key, value);
    if (!bytes) return std::nullopt;
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes->size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) | static_cast<unsigned char>((*bytes)[i + 1]) << 8);
    return platform::WideToUtf8(text.substr(0, text.find(u'\0')));
  }
  std::optional<uint32_t> DWord(const std::string& key, const std::string& value) const {
    const auto bytes = Value(key, value);
    if (!bytes || bytes->size() != 4) return std::nullopt;
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>((*bytes)[i]);
    return number;
  }

  bool HasKey(const std::string& key) const {
    const Ran ran = RunProgram("sqlite3", {"-readonly", root_ + "/registry.db",
                                           "SELECT count(*) FROM keys WHERE folded = X'" + FoldedHex(key) + "'"});
    return ran.output == "1\n";
  }

 private:
  std::string root_;
};

}  // namespace brenmoor_testing
