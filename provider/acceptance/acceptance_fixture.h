// The acceptance suite's fixture: brenmoor.zor loaded by the TAPI host against the test PBX, as
// TAPI's service and a real PBX would run it. The fixture starts the test PBX on a free port with
// a few users, writes the device settings into the registry store as the configuration UI does
// (every user controlled, so that lines are bound), starts the provider under the host, and
// offers what a scenario needs: lines by name, calls placed, answered and dropped, waits for
// call states, call information, the PBX's request log and the trace file, and a PBX process
// stopped and started again on its port. At the end it shuts the provider down (bounded) and
// checks TAPI's rules as the host saw them.
//
// A scenario that needs other users or settings passes Options to the constructor:
//   class ParkTest : public acceptance::AcceptanceTest {
//    protected:
//     ParkTest() : AcceptanceTest(WithPark()) {}
//     static acceptance::Options WithPark() { acceptance::Options o; o.users.push_back(...); return o; }
//   };
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/tspi.h"
#include "regprofile.h"
#include "tapihost/host.h"
#include "testpbx/test_pbx.h"

namespace acceptance {

using tapihost::AsyncRequest;
using tapihost::Host;
using tapihost::Record;
using tapihost::VarBuffer;

inline constexpr DWORD kProviderId = 1;
inline constexpr char kHttpUser[] = "zor-admin";
inline constexpr char kPassword[] = "Pw-s3cret-77";
// Every wait of a scenario ends by then.
inline constexpr auto kBound = std::chrono::milliseconds(20000);
// What the configuration UI protects the account with, the provider key and the key of the
// permanent line ids (the provider's own values).
inline constexpr WCHAR kSettingsEntropy[] = u"zor-admin-setting-20";
inline constexpr WCHAR kProviderKey[] = u"morvaselkin\u00AE PBX TAPI Service Provider";
inline constexpr WCHAR kLineGuids[] = u"Software\\morvaselkin\\morvaselkin PBX ZOR\\lineGUIDs";
// The product key, where the provider reads the PBX's SOAP namespaces when it is loaded.
inline constexpr WCHAR kProductKey[] = u"Software\\morvaselkin\\morvaselkin PBX ZOR";
// ControlMode values: the configured User bound, every user bound, or none (the lines only show
// their users).
inline constexpr DWORD kControlSelectedUser = 1028;
inline constexpr DWORD kControlAllUsers = 1029;
inline constexpr DWORD kMonitorOnly = 1030;

inline std::vector<testpbx::User> DefaultUsers() {
  return {{.cn = "Alice", .e164 = "201"},
          {.cn = "Bob", .e164 = "202"},
          {.cn = "Carol", .e164 = "203"},
          {.cn = "Trunk", .e164 = "0", .type = "trunk"}};
}

inline testpbx::Config DefaultPbxConfig() {
  testpbx::Config config;
  config.httpUser = kHttpUser;
  config.httpPassword = kPassword;
  return config;
}

// A setting protected as the configuration UI stores it: the text as UTF-16 with its
// terminating zero, protected with the UI's entropy (all of it, its zero included). The suite
// writes the settings itself, from outside the provider, as the UI would.
inline std::vector<BYTE> ProtectAsTheUiDoes(const std::string& text) {
  std::u16string wide = platform::Utf8ToWide(text);
  DATA_BLOB in{static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)), reinterpret_cast<BYTE*>(wide.data())};
  DATA_BLOB entropy{sizeof(kSettingsEntropy), reinterpret_cast<BYTE*>(const_cast<WCHAR*>(kSettingsEntropy))};
  DATA_BLOB out{0, nullptr};
  EXPECT_TRUE(platform::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out));
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  platform::LocalFree(out.pbData);
  return blob;
}

// The SOAP namespaces a provider is told to use (as tapihost --pbx-namespaces writes them).
struct ProviderNamespaces {
  std::string method;
  std::string port;
};

// What a scenario starts with.
struct Options {
  std::vector<testpbx::User> users = DefaultUsers();
  testpbx::Config pbx = DefaultPbxConfig();
  DWORD controlMode = kControlAllUsers;
  std::u16string sessionUser = u"zor-1";  // the device's "User" setting
  std::u16string lineTemplate = u"%c (%e)";
  // Written into the product key when set; the provider's defaults otherwise. The test PBX's
  // own namespaces are those of `pbx`.
  std::optional<ProviderNamespaces> providerNamespaces;
};

// The default options with the PBX's configuration changed: a scenario run against one of the
// forms a PBX may take.
template <class Change>
Options WithPbx(Change change) {
  Options options;
  change(options.pbx);
  return options;
}

// A call as TAPI knows it: its handles and its line.
struct TapiCall {
  HTAPICALL htCall = nullptr;
  HDRVCALL hdCall = nullptr;
  DWORD deviceId = tapihost::kNoDevice;
};

// lineMakeCall as a scenario sees it: the call and the request's result (nullopt: no
// completion in time).
struct PlacedCall {
  TapiCall call;
  AsyncRequest request;
  std::optional<LONG> result;
};

// A party id block of LINECALLINFO.
struct PartyId {
  DWORD flags = 0;
  std::u16string number;
  std::u16string name;
};

class AcceptanceTest : public ::testing::Test {
 protected:
  using AsyncRequest = tapihost::AsyncRequest;
  using Host = tapihost::Host;
  using Record = tapihost::Record;
  using VarBuffer = tapihost::VarBuffer;

  explicit AcceptanceTest(Options options = {}) : options_(std::move(options)) {
    EXPECT_TRUE(StartPbx(0));
    WriteDeviceSettings();
  }

  void TearDown() override {
    if (host_) {
      EXPECT_TRUE(ShutdownHost());
    }
    if (HasFailure()) DumpHostTrace();
  }

  // ---- the provider under the host ----
  // Starts a new host (after the previous one, if any, was shut down and unloaded).
  Host& StartHost() {
    if (host_) {
      ShutdownHost();
      host_->Unload();
    }
    host_ = std::make_unique<Host>(HostOptions());
    EXPECT_EQ(host_->Start(), 0) << host_->LoadError();
    return *host_;
  }
  // Starts the host and waits until the device holds its poll: the initial user list is in.
  Host& StartHostAndWaitForPoll() {
    Host& host = StartHost();
    EXPECT_TRUE(pbx_->WaitForHeldPolls(1, kBound));
    return host;
  }
  Host& host() { return *host_; }
  bool HostRunning() const { return host_ != nullptr; }

  // Shuts the host down on another thread and checks TAPI's rules; false when that did not
  // end within the bound (the process then ends: a provider that hangs cannot be unloaded).
  bool ShutdownHost(std::chrono::milliseconds bound = kBound) {
    if (!host_ || shutDown_) return true;
    shutDown_ = true;
    Host* host = host_.get();
    auto done = std::make_shared<std::promise<LONG>>();
    std::future<LONG> result = done->get_future();
    std::thread([host, done] { done->set_value(host->Shutdown()); }).detach();
    if (result.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << "providerShutdown did not return within " << bound.count() << " ms";
      DumpHostTrace();
      std::fflush(nullptr);
      std::_Exit(1);
    }
    EXPECT_EQ(result.get(), 0);
    EXPECT_THAT(host->Violations(), ::testing::IsEmpty());
    return true;
  }
  // Shuts down and unloads the host; a later StartHost loads the provider again.
  void StopHost() {
    ShutdownHost();
    host_->Unload();
  }

  // ---- lines ----
  // LINEDEVCAPS of a line.
  VarBuffer DevCaps(DWORD deviceId) {
    VarBuffer caps;
    EXPECT_EQ(host_->GetDevCaps(deviceId, caps), 0) << "device " << deviceId;
    return caps;
  }
  std::u16string LineName(DWORD deviceId) {
    const VarBuffer caps = DevCaps(deviceId);
    const auto* pCaps = caps.As<LINEDEVCAPS>();
    return caps.WideText(pCaps->dwLineNameOffset, pCaps->dwLineNameSize);
  }
  // Every line TAPI knows and has not seen removed, by name.
  std::map<std::u16string, DWORD> LinesByName() {
    std::map<std::u16string, DWORD> lines;
    for (const tapihost::LineEntry& entry : host_->Lines())
      if (!entry.removed) lines[LineName(entry.deviceId)] = entry.deviceId;
    return lines;
  }
  // The device id of the line of that name; kNoDevice (and a failure) when there is none.
  DWORD LineNamed(const std::u16string& name) {
    const std::map<std::u16string, DWORD> lines = LinesByName();
    const auto found = lines.find(name);
    if (found != lines.end()) return found->second;
    ADD_FAILURE() << "no line named " << platform::WideToUtf8(name);
    return tapihost::kNoDevice;
  }
  // The permanent line id of each line TAPI sees, by name.
  std::map<std::u16string, DWORD> PermanentIds() {
    std::map<std::u16string, DWORD> ids;
    for (const auto& [name, deviceId] : LinesByName()) ids[name] = DevCaps(deviceId).As<LINEDEVCAPS>()->dwPermanentLineID;
    return ids;
  }
  // Whether the line is in service (LINEDEVSTATUS); the line must be open.
  bool InService(DWORD deviceId) {
    VarBuffer status;
    EXPECT_EQ(host_->GetLineDevStatus(deviceId, status), 0);
    return (status.As<LINEDEVSTATUS>()->dwDevStatusFlags & LINEDEVSTATUSFLAGS_INSERVICE) != 0;
  }
  // lineOpen of the line of that name; its device id.
  DWORD OpenLine(const std::u16string& name) {
    const DWORD deviceId = LineNamed(name);
    if (deviceId != tapihost::kNoDevice) {
      EXPECT_EQ(host_->OpenLine(deviceId), 0) << platform::WideToUtf8(name);
    }
    return deviceId;
  }

  // The permanent line id the registry holds for a GUID; nullopt when it holds none.
  static std::optional<DWORD> StoredLineId(const std::string& guid) {
    const std::u16string path = std::u16string(kLineGuids) + u"\\" + platform::Utf8ToWide(guid);
    HKEY hKey = nullptr;
    if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
      return std::nullopt;
    DWORD id = 0, size = sizeof(id), type = 0;
    const LONG read =
        platform::RegQueryValueExW(hKey, u"permanentLineID", nullptr, &type, reinterpret_cast<BYTE*>(&id), &size);
    platform::RegCloseKey(hKey);
    if (read != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return id;
  }
  // The permanent line id the registry holds for each PBX user, by cn.
  std::map<std::u16string, DWORD> StoredLineIds() const {
    std::map<std::u16string, DWORD> ids;
    for (const testpbx::User& user : pbx_->Users())
      if (const std::optional<DWORD> id = StoredLineId(user.guid)) ids[platform::Utf8ToWide(user.cn)] = *id;
    return ids;
  }

  // ---- requests ----
  // The request's result: what the function returned when it refused the request, else its
  // completion (nullopt when none came within the bound).
  std::optional<LONG> ResultOf(const AsyncRequest& request) const {
    if (!request.accepted()) return request.returned;
    return host_->WaitForCompletion(request.id, kBound);
  }
  // Every completion of the request so far.
  std::vector<LONG> CompletionsOf(DRV_REQUESTID requestId) const {
    std::vector<LONG> results;
    for (const Record& record : host_->Records())
      if (record.kind == tapihost::RecordKind::Completion && record.requestId == requestId)
        results.push_back(record.result);
    return results;
  }

  // ---- calls ----
  // lineMakeCall, then the wait for its completion.
  PlacedCall MakeCall(DWORD deviceId, const std::u16string& number) {
    const tapihost::MakeCallResult made = host_->MakeCall(deviceId, number);
    PlacedCall placed{{made.htCall, made.hdCall, deviceId}, made.request, std::nullopt};
    placed.result = ResultOf(made.request);
    return placed;
  }
  // lineMakeCall that must succeed; the call.
  TapiCall PlaceCall(DWORD deviceId, const std::u16string& number) {
    const PlacedCall placed = MakeCall(deviceId, number);
    EXPECT_EQ(placed.result, std::optional<LONG>(0)) << "lineMakeCall to " << platform::WideToUtf8(number);
    return placed.call;
  }
  // The next LINE_NEWCALL on the line after record `after`: the call TAPI was given.
  std::optional<TapiCall> WaitForNewCall(DWORD deviceId, uint64_t after = 0) const {
    const std::optional<Record> record = host_->WaitForEvent(
        [deviceId](const Record& r) {
          return r.kind == tapihost::RecordKind::LineEvent && r.message == LINE_NEWCALL && r.deviceId == deviceId;
        },
        kBound, after);
    if (!record) return std::nullopt;
    return TapiCall{record->newCall, record->hdCall, deviceId};
  }
  // Waits (bounded) for LINE_CALLSTATE `state` of the call, at any time since the start.
  bool WaitForCallState(const TapiCall& call, DWORD state, uint64_t after = 0) const {
    return host_->WaitForEvent(tapihost::IsCallState(call.htCall, state), kBound, after).has_value();
  }
  // Waits (bounded) for a LINE_CALLINFO of the call that names `infoState`.
  bool WaitForCallInfo(const TapiCall& call, DWORD infoState, uint64_t after = 0) const {
    return host_
        ->WaitForEvent(
            [&](const Record& r) {
              return r.message == LINE_CALLINFO && r.htCall == call.htCall && (r.param1 & infoState) != 0;
            },
            kBound, after)
        .has_value();
  }
  // The call's LINE_CALLSTATE states in order, repeats folded.
  std::vector<DWORD> CallStates(const TapiCall& call) const {
    std::vector<DWORD> states;
    for (const Record& record : host_->Records())
      if (record.message == LINE_CALLSTATE && record.htCall == call.htCall &&
          (states.empty() || states.back() != record.param1))
        states.push_back(static_cast<DWORD>(record.param1));
    return states;
  }
  // The sequence number of the first record that matches, 0 when none.
  uint64_t SeqOf(const tapihost::RecordFilter& filter) const {
    for (const Record& record : host_->Records())
      if (filter(record)) return record.seq;
    return 0;
  }

  AsyncRequest Answer(const TapiCall& call) { return host_->Answer(call.hdCall); }
  AsyncRequest Drop(const TapiCall& call) { return host_->Drop(call.hdCall); }
  // lineSetCallData with the text's bytes.
  AsyncRequest SetCallData(const TapiCall& call, std::string data) {
    auto* set = TAPIHOST_EXPORT(host_->Module(), TSPI_lineSetCallData);
    if (set == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
    return host_->Async("TSPI_lineSetCallData", [&](DRV_REQUESTID id) {
      return set(id, call.hdCall, data.data(), static_cast<DWORD>(data.size()));
    });
  }

  // LINECALLINFO of the call (the host has checked the structure).
  VarBuffer CallInfo(const TapiCall& call) {
    VarBuffer info;
    EXPECT_EQ(host_->GetCallInfo(call.hdCall, info), 0);
    return info;
  }
  PartyId CallerId(const TapiCall& call) {
    const VarBuffer info = CallInfo(call);
    const auto* pInfo = info.As<LINECALLINFO>();
    return {pInfo->dwCallerIDFlags, info.WideText(pInfo->dwCallerIDOffset, pInfo->dwCallerIDSize),
            info.WideText(pInfo->dwCallerIDNameOffset, pInfo->dwCallerIDNameSize)};
  }
  PartyId CalledId(const TapiCall& call) {
    const VarBuffer info = CallInfo(call);
    const auto* pInfo = info.As<LINECALLINFO>();
    return {pInfo->dwCalledIDFlags, info.WideText(pInfo->dwCalledIDOffset, pInfo->dwCalledIDSize),
            info.WideText(pInfo->dwCalledIDNameOffset, pInfo->dwCalledIDNameSize)};
  }
  std::string CallData(const TapiCall& call) {
    const VarBuffer info = CallInfo(call);
    const auto* pInfo = info.As<LINECALLINFO>();
    if (pInfo->dwCallDataSize == 0 || pInfo->dwCallDataOffset + pInfo->dwCallDataSize > info.size()) return {};
    const auto* bytes = static_cast<const char*>(info.data());
    return std::string(bytes + pInfo->dwCallDataOffset, pInfo->dwCallDataSize);
  }

  // ---- the PBX ----
  testpbx::TestPbx& pbx() { return *pbx_; }
  // The PBX stops as a PBX process that ends: every session, call and connection goes.
  void StopPbx() { pbx_->Stop(); }
  // A new PBX with the scenario's configuration and users on the port of the last one, as a
  // PBX process started again; false when the port cannot be had.
  bool StartPbxAgain() {
    const uint16_t port = pbx_->Port();
    pbx_.reset();
    return StartPbx(port);
  }
  bool WaitForRequests(const std::string& operation, size_t count) const {
    return pbx_->WaitForRequests(operation, count, kBound);
  }
  std::vector<testpbx::LoggedRequest> RequestsOf(const std::string& operation) const {
    std::vector<testpbx::LoggedRequest> found;
    for (const testpbx::LoggedRequest& request : pbx_->RequestLog())
      if (request.operation == operation) found.push_back(request);
    return found;
  }
  // The body of the n-th request (from 0) of the operation; empty (and a failure) when there
  // is none.
  std::string RequestBody(const std::string& operation, size_t n = 0) const {
    const std::vector<testpbx::LoggedRequest> found = RequestsOf(operation);
    if (n < found.size()) return found[n].body;
    ADD_FAILURE() << "no " << operation << " request #" << n << " (" << found.size() << " logged)";
    return {};
  }
  // The text of the element in a request body (the first one of that name), e.g. the cause
  // of UserClear; nullopt when there is none.
  static std::optional<std::string> ElementText(const std::string& body, const std::string& element) {
    const std::string open = "<" + element;
    for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
      const size_t nameEnd = at + open.size();
      if (nameEnd >= body.size() || (body[nameEnd] != '>' && body[nameEnd] != ' ')) continue;
      const size_t start = body.find('>', nameEnd);
      const size_t end = body.find("</" + element, start);
      if (start == std::string::npos || end == std::string::npos) return std::nullopt;
      return body.substr(start + 1, end - start - 1);
    }
    return std::nullopt;
  }
  // The PBX leg of a user that matches (bounded).
  std::optional<testpbx::Leg> WaitForLegOf(const std::string& cn,
                                           const std::function<bool(const testpbx::Leg&)>& match = nullptr) const {
    return pbx_->WaitForLeg([&](const testpbx::Leg& leg) { return leg.user == cn && (!match || match(leg)); },
                           kBound);
  }

  // ---- the trace file ----
  // The hourly trace files' text.
  std::string TraceFileText() const {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.rfind("zor-", 0) != 0 || entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
  size_t TraceFileCount(const std::string& text) const {
    const std::string all = TraceFileText();
    size_t count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }
  bool WaitForTraceFile(const std::string& text, std::chrono::milliseconds bound = kBound) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (TraceFileCount(text) == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits (bounded) until the condition holds; its last value.
  template <class Condition>
  static bool Eventually(Condition condition, std::chrono::milliseconds bound = kBound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= until) return condition();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  const Options& options() const { return options_; }
  tsplib::RegistryProfile& profile() { return profile_; }

 private:
  bool StartPbx(uint16_t port) {
    pbx_.emplace(options_.pbx);
    for (const testpbx::User& user : options_.users) pbx_->AddUser(user);
    return pbx_->Start(port);
  }

  // The device's settings as the configuration UI writes them.
  void WriteDeviceSettings() {
    profile_.SetDWord(0, u"DeviceCount", 1);
    profile_.SetDWord(0, u"Device0", kProviderId);
    profile_.SetString(kProviderId, u"FQDN", u"127.0.0.1");
    profile_.SetDWord(kProviderId, u"Port", pbx_->Port());
    profile_.SetString(kProviderId, u"User", options_.sessionUser);
    profile_.SetString(kProviderId, u"LineTemplate", options_.lineTemplate);
    profile_.SetDWord(kProviderId, u"ControlMode", options_.controlMode);
    const std::vector<BYTE> user = ProtectAsTheUiDoes(kHttpUser);
    const std::vector<BYTE> password = ProtectAsTheUiDoes(kPassword);
    profile_.SetBinary(kProviderId, u"admin2", user.data(), static_cast<DWORD>(user.size()));
    profile_.SetBinary(kProviderId, u"admin1", password.data(), static_cast<DWORD>(password.size()));
    if (options_.providerNamespaces) WriteProviderNamespaces(*options_.providerNamespaces);
  }
  static void WriteProviderNamespaces(const ProviderNamespaces& namespaces) {
    HKEY hKey = nullptr;
    ASSERT_EQ(platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : {std::pair{u"PbxMethodNamespace", namespaces.method},
                                      std::pair{u"PbxPortNamespace", namespaces.port}}) {
      const std::u16string text = platform::Utf8ToWide(value);
      EXPECT_EQ(platform::RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                         static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                ERROR_SUCCESS);
    }
    platform::RegCloseKey(hKey);
  }

  tapihost::HostOptions HostOptions() {
    shutDown_ = false;
    tapihost::HostOptions options;
    options.providerPath = BRENMOOR_PROVIDER_PATH;
    options.permanentProviderId = kProviderId;
    options.trace = [this](const std::string& line) {
      std::lock_guard lock(traceMutex_);
      trace_.push_back(line);
    };
    return options;
  }

  // What the host did, for a scenario that failed.
  void DumpHostTrace() {
    std::lock_guard lock(traceMutex_);
    std::cerr << "---- host trace (" << trace_.size() << " lines) ----\n";
    for (const std::string& line : trace_) std::cerr << line << '\n';
    trace_.clear();
  }

  brenmoor_testing::TempRoot root_;
  Options options_;
  std::optional<testpbx::TestPbx> pbx_;
  tsplib::RegistryProfile profile_{kProviderKey};
  // Before the host: its trace callback writes here until it is unloaded.
  std::mutex traceMutex_;
  std::vector<std::string> trace_;
  std::unique_ptr<Host> host_;
  bool shutDown_ = false;
};

}  // namespace acceptance
