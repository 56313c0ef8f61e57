// What the UI's tests share: a temporary root with its registry store, the application's
// provider key, and a CServiceProviderUI whose devices are CUIDevice (as the application's).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "brenmoor_testing/temp_root.h"
#include "platform/diag.h"
#include "spui.h"
#include "ui_settings.h"

namespace ui_testing {

inline constexpr const WCHAR* kProviderKey = u"morvaselkin\u00AE PBX TAPI Service Provider";

class TestSP : public CServiceProviderUI {
 public:
  TestSP() : CServiceProviderUI(kProviderKey) {
    SetRuntimeObjects(RuntimeClassOf<CUIDevice>(), RuntimeClassOf<CUILine>());
  }
};

// How many entries of the debugger output contain the text.
inline size_t TraceCount(std::u16string_view text) {
  size_t count = 0;
  for (const std::u16string& entry : platform::DebugOutputEntries())
    if (entry.find(text) != std::u16string::npos) ++count;
  return count;
}

inline bool AnyTraceContains(std::u16string_view text) { return TraceCount(text) > 0; }

}  // namespace ui_testing
