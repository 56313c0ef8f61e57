// What the tests of a whole configuration share: a test PBX with two users behind an HTTP
// account, a fresh registry store read with sqlite3, and the dialog script a person would
// follow (host, port, account, password, Verify, the user, Verify, OK).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "brenmoor_testing/registry_store.h"
#include "brenmoor_testing/temp_root.h"
#include "testpbx/test_pbx.h"

namespace brenmoor_testing {

class ProviderSetupTest : public ::testing::Test {
 protected:
  static constexpr char kAccount[] = "zor-setup";
  static constexpr char kPassword[] = "Inst-4ll-pw";

  void SetUp() override {
    testpbx::Config config;
    config.httpUser = kAccount;
    config.httpPassword = kPassword;
    pbx_ = std::make_unique<testpbx::TestPbx>(config);
    pbx_->AddUser({.cn = "Alice", .e164 = "201", .type = "ep"});
    pbx_->AddUser({.cn = "Bob", .e164 = "202", .type = "ep"});
    ASSERT_TRUE(pbx_->Start());
  }
  void TearDown() override { ::unsetenv("BRENMOOR_UI_SCRIPT"); }

  // The first Verify fetches the user list and so misses the user (message 119); the second
  // finds the session and the test PBX's location (message 126).
  std::string ConfigureAndPressOk() const {
    return "click 1023; set 1012 " + std::to_string(pbx_->Port()) + "; set 1009 127.0.0.1; set 1008 " +
           kAccount + "; set 1007 " + kPassword +
           "; click 1020; expect-msg 119 OK; pick 1019 Alice; click 1020; expect-msg 126 OK; click 1";
  }

  TempRoot root_;
  const StoredValues store_{root_.path()};
  std::unique_ptr<testpbx::TestPbx> pbx_;
};

}  // namespace brenmoor_testing
