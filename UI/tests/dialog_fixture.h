// The dialog tests' start: a temporary root, the scripted view of a script and the dialog on a
// device (or none), run to its end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config_dlg.h"
#include "scripted_view.h"
#include "ui_test_support.h"

namespace ui_testing {

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() { platform::ClearDebugOutput(); }

  // A device of the provider with valid settings, as a saved one reads back.
  CUIDevice* ValidDevice(const DeviceConfig& config, DWORD dwId = 7) {
    sp_.SetDeviceDWORD(0, u"UseZorUI", 1);
    sp_.SetDeviceDWORD(dwId, u"LineCount", 0);
    auto* pDevice = static_cast<CUIDevice*>(sp_.AddDevice(dwId));
    pDevice->SetConfig(config);
    sp_.SaveObjects();
    return pDevice;
  }

  // Runs the dialog with the script; its result.
  int Run(const std::string& script, CUIDevice* pDevice = nullptr) {
    view_ = std::make_unique<ScriptedView>(script);
    CConfigDlg dialog(pDevice, *view_);
    return dialog.DoModal();
  }

  // The string-table ids of the message boxes shown, in order.
  std::vector<int> MessageIds() const {
    std::vector<int> ids;
    for (const auto& message : view_->Messages()) ids.push_back(message.id);
    return ids;
  }

  brenmoor_testing::TempRoot root_;
  TestSP sp_;
  std::unique_ptr<ScriptedView> view_;
};

}  // namespace ui_testing
