/*
 * Loads a telephony provider library into this process and reports which entry points it exports.
 * Load fixes the path, sets the program name the provider will see, and only then loads the
 * library. The resulting object owns the module handle until its destructor frees it, so addresses
 * from FindAddress must not be used after the object is gone. TspiExports puts each name of a
 * fixed table through FindAddress and keeps those that resolve.
 */
#include "tapihost/provider_module.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/module.h"

namespace tapihost {
namespace {

constexpr const char16_t* kServiceFileName = u"TAPISRV.EXE";

// Every function of TSPI 3.0 a provider may export, then the decorated agent entries and the
// trace entries a provider of this family exports.
constexpr const char* kTspiNames[] = {
    "TSPI_lineAccept", "TSPI_lineAddToConference", "TSPI_lineAgentSpecific", "TSPI_lineAnswer",
    "TSPI_lineBlindTransfer", "TSPI_lineClose", "TSPI_lineCloseCall", "TSPI_lineCloseMSPInstance",
    "TSPI_lineCompleteCall", "TSPI_lineCompleteTransfer", "TSPI_lineConditionalMediaDetection",
    "TSPI_lineCreateMSPInstance", "TSPI_lineDevSpecific", "TSPI_lineDevSpecificFeature",
    "TSPI_lineDial", "TSPI_lineDrop", "TSPI_lineForward", "TSPI_lineGatherDigits",
    "TSPI_lineGenerateDigits", "TSPI_lineGenerateTone", "TSPI_lineGetAddressCaps",
    "TSPI_lineGetAddressID", "TSPI_lineGetAddressStatus", "TSPI_lineGetCallAddressID",
    "TSPI_lineGetCallHubTracking", "TSPI_lineGetCallIDs", "TSPI_lineGetCallInfo",
    "TSPI_lineGetCallStatus", "TSPI_lineGetDevCaps", "TSPI_lineGetDevConfig",
    "TSPI_lineGetExtensionID", "TSPI_lineGetIcon", "TSPI_lineGetID", "TSPI_lineGetLineDevStatus",
    "TSPI_lineGetNumAddressIDs", "TSPI_lineHold", "TSPI_lineMakeCall", "TSPI_lineMonitorDigits",
    "TSPI_lineMonitorMedia", "TSPI_lineMonitorTones", "TSPI_lineMSPIdentify",
    "TSPI_lineNegotiateExtVersion", "TSPI_lineNegotiateTSPIVersion", "TSPI_lineOpen",
    "TSPI_linePark", "TSPI_linePickup", "TSPI_linePrepareAddToConference",
    "TSPI_lineReceiveMSPData", "TSPI_lineRedirect", "TSPI_lineReleaseUserUserInfo",
    "TSPI_lineRemoveFromConference", "TSPI_lineSecureCall", "TSPI_lineSelectExtVersion",
    "TSPI_lineSendUserUserInfo", "TSPI_lineSetAppSpecific", "TSPI_lineSetCallData",
    "TSPI_lineSetCallHubTracking", "TSPI_lineSetCallParams", "TSPI_lineSetCallQualityOfService",
    "TSPI_lineSetCallTreatment", "TSPI_lineSetCurrentLocation", "TSPI_lineSetDefaultMediaDetection",
    "TSPI_lineSetDevConfig", "TSPI_lineSetLineDevStatus", "TSPI_lineSetMediaControl",
    "TSPI_lineSetMediaMode", "TSPI_lineSetStatusMessages", "TSPI_lineSetTerminal",
    "TSPI_lineSetupConference", "TSPI_lineSetupTransfer", "TSPI_lineSwapHold",
    "TSPI_lineUncompleteCall", "TSPI_lineUnhold", "TSPI_lineUnpark",
    "TSPI_phoneClose", "TSPI_phoneDevSpecific", "TSPI_phoneGetButtonInfo", "TSPI_phoneGetData",
    "TSPI_phoneGetDevCaps", "TSPI_phoneGetDisplay", "TSPI_phoneGetExtensionID",
    "TSPI_phoneGetGain", "TSPI_phoneGetHookSwitch", "TSPI_phoneGetIcon", "TSPI_phoneGetID",
    "TSPI_phoneGetLamp", "TSPI_phoneGetRing", "TSPI_phoneGetStatus", "TSPI_phoneGetVolume",
    "TSPI_phoneNegotiateExtVersion", "TSPI_phoneNegotiateTSPIVersion", "TSPI_phoneOpen",
    "TSPI_phoneSelectExtVersion", "TSPI_phoneSetButtonInfo", "TSPI_phoneSetData",
    "TSPI_phoneSetDisplay", "TSPI_phoneSetGain", "TSPI_phoneSetHookSwitch", "TSPI_phoneSetLamp",
    "TSPI_phoneSetRing", "TSPI_phoneSetStatusMessages", "TSPI_phoneSetVolume",
    "TSPI_providerCheckForNewUser", "TSPI_providerConfig", "TSPI_providerCreateLineDevice",
    "TSPI_providerCreatePhoneDevice", "TSPI_providerEnumDevices", "TSPI_providerFreeDialogInstance",
    "TSPI_providerGenericDialogData", "TSPI_providerInit", "TSPI_providerInstall",
    "TSPI_providerRemove", "TSPI_providerShutdown", "TSPI_providerUIIdentify",
    "_TSPI_lineSetAgentGroup@16", "_TSPI_lineSetAgentState@20", "_TSPI_lineSetAgentActivity@16",
    "_TSPI_lineGetAgentStatus@16", "_TSPI_lineGetAgentCaps@16", "_TSPI_lineGetAgentActivityList@16",
    "_TSPI_lineGetAgentGroupList@16", "_TSPI_lineAgentSpecific@24",
    "_GetTraceLevel@0", "_SetTraceLevel@4", "_TraceOutW@4",
};

}  // namespace

// Returns null on failure, with the reason in *error if the caller passed a place for it. The
// program name stays set even when the load fails.
std::unique_ptr<ProviderModule> ProviderModule::Load(const std::string& nativePath, std::string* error) {
  std::error_code ec;
  // The path is made absolute and its "." and ".." parts are folded by text alone, so
  // "lib/../a.tsp" under /opt becomes "/opt/a.tsp".
  std::string absolute = std::filesystem::absolute(nativePath, ec).lexically_normal().string();
  // When no absolute path can be formed, the name is used just as the caller gave it.
  if (ec) absolute = nativePath;
  // A provider finds out from the program's file name whether it runs in TAPI's service
  // process (its trace logger thread runs only there): this process plays that one.
  platform::SetProgramFileName(kServiceFileName);
  // LoadLibraryW takes the system's form of a path, as TAPI passes it.
  std::u16string windowsPath = platform::ToWindowsPath(absolute);
  // Loading runs the library's own start-up code before the call returns, which is why the program
  // name has to be in place by now and not just before the first TSPI call.
  HMODULE module = platform::LoadLibraryW(windowsPath.c_str());
  if (module == nullptr) {
    if (error) *error = "cannot load " + absolute;
    return nullptr;
  }
  return std::unique_ptr<ProviderModule>(new ProviderModule(module, absolute));
}

// The handle is released once, here. Threads or callbacks of the provider must have ended before
// this, since their code may be unmapped.
ProviderModule::~ProviderModule() { platform::FreeLibrary(module_); }

// Gives null for a name the library does not export, which TspiExports relies on. The address
// carries no type, so a caller has to cast it to the exact signature and calling convention.
void* ProviderModule::FindAddress(const char* name) const {
  return reinterpret_cast<void*>(platform::GetProcAddress(module_, name));
}

// The result keeps the order of the table. An export whose name is not in the table is not
// reported.
std::vector<std::string> ProviderModule::TspiExports() const {
  std::vector<std::string> names;
  // Names are looked up exactly as spelled. A decorated stdcall name ends in its argument bytes,
  // so "_TSPI_lineSetAgentState@20" stands for five arguments of four bytes and does not match the
  // undecorated name.
  for (const char* name : kTspiNames)
    if (FindAddress(name) != nullptr) names.emplace_back(name);
  return names;
}

}  // namespace tapihost
