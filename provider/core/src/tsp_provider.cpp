// CTSPServiceProvider: construction (settings of the product key, the process-id note), the
// install folder, the trace file and the canonical form of numbers.
#include "tsp_provider.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "pbx_namespaces.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/text.h"
#include "regkey.h"
#include "tracelog.h"

namespace {

constexpr const WCHAR* kPidNotePath = u"c:\\zor.txt";
// Room for any usable namespace URI (255 characters) and more: a longer one is read and refused
// as unusable; a much longer one cannot be read (said by RegKey) and counts as missing.
constexpr DWORD kNamespaceValueBytes = 1024;

// One namespace setting of the product key: its text when it is there and usable, else the
// default (traced either way).
std::string ReadNamespace(LPCWSTR name, const char* fallback) {
  std::u16string value;
  if (!ProviderKey().readString(name, value, kNamespaceValueBytes) || value.empty()) {
    DebugTrace(TRC_PROVIDER, u"No %s setting in registry, using default", name);
    return fallback;
  }
  std::string uri = platform::WideToUtf8(value);
  if (!pbxsoap::IsUsableNamespace(uri)) {
    DebugTrace(TRC_ERRORS, u"%s in registry is not a usable namespace URI, using default", name);
    return fallback;
  }
  DebugTrace(TRC_ERRORS, u"found %s=%s in registry", name, value.c_str());
  return uri;
}

}  // namespace

std::u16string CTSPServiceProvider::GetInstalledPath(LPCWSTR fileName, LPCWSTR defaultFolder, DWORD maxBytes) {
  std::u16string path;
  if (!ProviderKey().readString(u"installedToPath", path, maxBytes) || path.empty()) {
    OutputDebugStringW(u"WARNING: no installed path found in registry");
    path = defaultFolder != nullptr ? defaultFolder : u"C:";
  }
  path += u'\\';
  if (fileName != nullptr) path += fileName;
  OutputDebugStringW(path.c_str());
  return path;
}

CTSPServiceProvider::CTSPServiceProvider()
    : CServiceProvider(GetInstalledPath(u"brenmoorUI.DLL", u".", 512).c_str(), kProviderName, 0x00030000),
      CTSPIBaseObject(OBJCLASS_PROVIDER) {
  SetTraceNames(u"CTSPServiceProvider", u"the-provider");
  // The core's device replaces the frame's; its line and call classes follow once they are built.
  SetRuntimeObjects("CTSPDevice", "CTSPLine", nullptr, "CTSPCall", "CTSPConfCall");
  InstallCrashHandler();
  SetTraceLevel(kInitialTraceMask);
  ReadTraceFileSetting();
  ApplyProcessorMask();
  WritePidNote();
  DebugTrace(TRC_ERRORS, u"Debug %S[%S], Unicode, Pid %d / 0x%x", kBuildVariant, kBuildId, GetCurrentProcessId(),
             GetCurrentProcessId());
  SeedCallIds();
  ReadShowForwardStatus();
  ReadPbxNamespaces();
}

CTSPServiceProvider::~CTSPServiceProvider() {
  // The trace file goes with this object: no line may reach it afterwards.
  SetTraceProviderLink(nullptr);
  m_traceFile.Close();
}

void CTSPServiceProvider::InstallCrashHandler() {
  // Dumps go to the install folder, where the debug-help library would be found too.
  const std::string folder = platform::WideToAnsi(GetInstalledPath(u""));
  m_crashHandler.installCrashHandler("zor", folder.c_str(), folder.c_str(), kBuildId);
}

void CTSPServiceProvider::ReadTraceFileSetting() {
  DWORD value = 1;
  ProviderKey().readDword(u"DoTraceFile", value);
  m_fTraceFile = value != 0;
  if (m_fTraceFile) ActivateTraceLogger();
  // Without the file TraceOut drops every line: the logger need not build them for it.
  SetTraceOutWanted(m_fTraceFile);
  DebugTrace(TRC_ERRORS, u"DoTraceFile(%d)", value);
}

void CTSPServiceProvider::ApplyProcessorMask() {
  DWORD configured = 0;
  if (!ProviderKey().readDword(u"ProcessorMask", configured)) {
    DebugTrace(TRC_PROVIDER, u"No processor mask in registry");
    return;
  }
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
    DebugTrace(TRC_ERRORS, u"GetProcessAffinityMask failed");
  const DWORD_PTR mask = configured & systemMask;
  DebugTrace(TRC_ERRORS, u"system processor mask is 0x%x, configured (in %s) 0x%x, set 0x%x",
             static_cast<DWORD>(systemMask), u"ProcessorMask", configured, static_cast<DWORD>(mask));
  if (SetProcessAffinityMask(GetCurrentProcess(), mask))
    DebugTrace(TRC_ERRORS, u"SetProcessAffinityMask(..., 0x%x): OK", static_cast<DWORD>(mask));
  else
    DebugTrace(TRC_ERRORS, u"SetProcessAffinityMask failed");
}

void CTSPServiceProvider::WritePidNote() {
  const DWORD pid = GetCurrentProcessId();
  DebugTrace(TRC_ERRORS, u"writing pid %d (0x%x) to 'C:\\zor.txt", pid, pid);
  FILE* note = platform::OpenPrivateFile(kPidNotePath, "w");
  if (note == nullptr) {
    DebugTrace(TRC_ERRORS, u"failed writing pid, fopen failed: %d", GetLastError());
    return;
  }
  std::fputs(platform::FormatA("zor pid: %d (0x%x)\n", pid, pid).c_str(), note);
  std::fclose(note);
}

void CTSPServiceProvider::SeedCallIds() {
  std::mt19937 random(static_cast<unsigned>(std::time(nullptr)));
  m_confs.SetLastCallID(static_cast<DWORD>(std::uniform_int_distribution<int>(1, 32767)(random)));
}

void CTSPServiceProvider::ReadShowForwardStatus() {
  DWORD value = 0;
  if (ProviderKey().readDword(u"ShowForwardStatus", value)) {
    m_fShowForwardStatus = value != 0;
    DebugTrace(TRC_ERRORS, u"found %s=%d in registry", u"ShowForwardStatus", value);
  } else {
    DebugTrace(TRC_PROVIDER, u"No %s setting in registry, using default", u"ShowForwardStatus");
  }
  DebugTrace(TRC_PROVIDER, u"show forward setting set to %s", m_fShowForwardStatus ? u"true" : u"false");
}

// The PBX's interface description fixes the namespaces its requests must carry; a PBX built
// with other ones than the library's defaults is reached by setting them here. Read once: the
// PBX access library sends every request of the process with them.
void CTSPServiceProvider::ReadPbxNamespaces() {
  pbxsoap::Namespaces namespaces;
  namespaces.method = ReadNamespace(kMethodNamespaceValue, pbxsoap::kDefaultMethodNamespace);
  namespaces.port = ReadNamespace(kPortNamespaceValue, pbxsoap::kDefaultPortNamespace);
  DebugTrace(TRC_ERRORS, u"SOAP namespaces: method %S, port %S", namespaces.method.c_str(), namespaces.port.c_str());
  pbxsoap::SetNamespaces(std::move(namespaces));
}

std::u16string CTSPServiceProvider::ConvertDialableToCanonical(LPCWSTR lpszNumber, DWORD, bool) {
  return lpszNumber != nullptr ? std::u16string(lpszNumber) : std::u16string();
}

void CTSPServiceProvider::TraceOut(LPCWSTR lpszText) {
  if (!m_fTraceFile || lpszText == nullptr) return;
  SYSTEMTIME now{};
  platform::GetLocalTimeToTheSecond(&now);  // the file goes by the hour, its header by the second
  m_traceFile.Write(now, std::u16string_view(lpszText, platform::StrLen(lpszText)));
}
