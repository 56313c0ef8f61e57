// The export probe reads the module's own export table: this program carries every TSPI body
// of the frame but exports only three of them (tests/probe/exported.list), and the provider
// object must announce exactly those.
#include <gtest/gtest.h>

#include "brenmoor_testing/temp_root.h"
#include "provider.h"

namespace {

TEST(ExportProbe, AnnouncesExactlyWhatTheModuleExports) {
  brenmoor_testing::TempRoot root;
  CServiceProvider sp(u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER);
  ASSERT_NE(CServiceProvider::GetResourceInstance(), nullptr);
  for (DWORD i = 0; i <= TSPI_PROBE_COUNT; ++i) {
    const bool exported = i == TSPI_LINEANSWER || i == TSPI_LINEDIAL || i == TSPI_PROVIDERCREATELINEDEVICE;
    EXPECT_EQ(sp.CanHandleRequest(i), exported) << (i < TSPI_PROBE_COUNT ? g_TspiProbeNames[i] : "past the table");
  }
}

}  // namespace
