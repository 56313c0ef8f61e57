// The stack's error reports as a test sees them: a fixture that records the text of every
// report made while a case runs, from whichever thread makes it.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "idebug.h"

class ReportLog : public ::testing::Test {
 protected:
  void SetUp() override {
    Taken();
    before_ = set_error_hook(&ReportLog::Record);
  }
  void TearDown() override { set_error_hook(before_); }

  // The reports made since the last call (or since the case began).
  static std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> lock(guard_);
    return std::exchange(reports_, {});
  }

 private:
  static void Record(const char*, uint32_t, bool, const char* text) {
    std::lock_guard<std::mutex> lock(guard_);
    reports_.emplace_back(text);
  }

  static inline std::mutex guard_;
  static inline std::vector<std::string> reports_;
  error_hook before_ = nullptr;
};
