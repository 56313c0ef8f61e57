// Loading a provider and finding its exports by name, plain and decorated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/module.h"
#include "platform/text.h"
#include "platform/tspi.h"
#include "tapihost/provider_module.h"

namespace tapihost {
namespace {

using ::testing::IsNull;
using ::testing::NotNull;

TEST(ProviderModule, FindsPlainAndDecoratedNames) {
  std::string error;
  auto module = ProviderModule::Load(TAPIHOST_TEST_PROVIDER, &error);
  ASSERT_THAT(module, NotNull()) << error;

  auto* negotiate = TAPIHOST_EXPORT(*module, TSPI_lineNegotiateTSPIVersion);
  ASSERT_THAT(negotiate, NotNull());
  DWORD version = 0;
  // The device id 0xFFFFFFFF asks for the provider as a whole rather than one line. The offered
  // range runs from 1.3 to 2.1, and the provider must settle on its upper end, although it agrees
  // on 3.0 when a host offers that.
  EXPECT_EQ(negotiate(0xFFFFFFFF, 0x00010003, 0x00020001, &version), 0);
  EXPECT_EQ(version, 0x00020001u);

  // Asked for as TAPI spells it, exported with '$' in place of '@'.
  auto* traceLevel = module->Find<DWORD()>("_GetTraceLevel@0");
  ASSERT_THAT(traceLevel, NotNull());
  EXPECT_EQ(traceLevel(), 0x1234u);

  // A name that is not exported gives a null pointer rather than an error, for the decorated
  // spelling and for the macro alike. Callers therefore have to test the pointer before they call
  // through it.
  EXPECT_THAT(module->Find<DWORD()>("_SetTraceLevel@4"), IsNull());
  EXPECT_THAT(TAPIHOST_EXPORT(*module, TSPI_lineForward), IsNull());
}

TEST(ProviderModule, ListsTheTspiFunctionsItExports) {
  std::string error;
  auto module = ProviderModule::Load(TAPIHOST_TEST_PROVIDER, &error);
  ASSERT_THAT(module, NotNull()) << error;
  // The match is exact apart from order, so a TSPI function added to the test provider must be
  // added here too. The TestProvider_ control entries are left out of the list, and the trace
  // function appears with '@', not with the '$' it is exported under.
  EXPECT_THAT(module->TspiExports(),
              ::testing::UnorderedElementsAre(
                  "TSPI_lineAnswer", "TSPI_lineClose", "TSPI_lineCloseCall", "TSPI_lineDevSpecific", "TSPI_lineDial",
                  "TSPI_lineDrop", "TSPI_lineGetAddressCaps", "TSPI_lineGetCallInfo", "TSPI_lineGetCallStatus",
                  "TSPI_lineGetDevCaps", "TSPI_lineGetID", "TSPI_lineGetLineDevStatus", "TSPI_lineHold",
                  "TSPI_lineMakeCall", "TSPI_lineNegotiateTSPIVersion", "TSPI_lineOpen", "TSPI_linePark",
                  "TSPI_lineSetupTransfer", "TSPI_lineUnhold", "TSPI_lineUnpark", "TSPI_providerCreateLineDevice",
                  "TSPI_providerEnumDevices", "TSPI_providerGenericDialogData", "TSPI_providerInit",
                  "TSPI_providerShutdown", "TSPI_providerUIIdentify", "_GetTraceLevel@0"));
}

// A provider tells TAPI's service process by the file name of the program that loaded it.
TEST(ProviderModule, TheHostNamesItselfLikeTapisServiceProcess) {
  std::string error;
  auto module = ProviderModule::Load(TAPIHOST_TEST_PROVIDER, &error);
  ASSERT_THAT(module, NotNull()) << error;
  WCHAR name[MAX_PATH];
  // A null module asks for the path of the running program, not of the provider. The returned
  // length bounds the string, and the backslash in the expected ending makes the whole file name
  // count.
  const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
  EXPECT_THAT(platform::WideToUtf8(std::u16string(name, length)), ::testing::EndsWith("\\TAPISRV.EXE"));
}

TEST(ProviderModule, MissingLibraryIsReported) {
  std::string error;
  // Load reports failure in two ways at once, a null result and a text that names the path.
  EXPECT_THAT(ProviderModule::Load("/nonexistent/provider.zor", &error), IsNull());
  EXPECT_EQ(error, "cannot load /nonexistent/provider.zor");
}

}  // namespace
}  // namespace tapihost
