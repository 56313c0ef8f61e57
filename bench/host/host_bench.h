// What the whole-process benchmarks share: brenmoor.zor under the TAPI host against the test
// PBX on 127.0.0.1, a scratch $BRENMOOR_ROOT, the device settings as the configuration UI
// writes them, a clock on the host's callbacks, and the figures they print.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/tspi.h"
#include "regprofile.h"
#include "tapihost/host.h"
#include "testpbx/test_pbx.h"

namespace benchhost {

using Clock = std::chrono::steady_clock;

inline constexpr DWORD kProviderId = 1;
inline constexpr char kHttpUser[] = "zor-admin";
inline constexpr char kPassword[] = "Pw-s3cret-77";
// What the configuration UI protects the account with, and the provider's key (the
// provider's own values).
inline constexpr WCHAR kSettingsEntropy[] = u"zor-admin-setting-20";
inline constexpr WCHAR kProviderKey[] = u"morvaselkin\u00AE PBX TAPI Service Provider";
// ControlMode: every user bound (each line is a controlled line).
inline constexpr DWORD kControlAllUsers = 1029;
// Every wait of a benchmark ends by then.
inline constexpr auto kBound = std::chrono::seconds(120);

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A scratch $BRENMOOR_ROOT (registry store, machine key, trace files), removed at the end.
class ScratchRoot {
 public:
  ScratchRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brenmoor-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    path_ = pattern;
    setenv("BRENMOOR_ROOT", path_.c_str(), 1);
    unsetenv("BRENMOOR_REGISTRY");
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

 private:
  std::string path_;
};

inline testpbx::Config PbxConfig() {
  testpbx::Config config;
  config.httpUser = kHttpUser;
  config.httpPassword = kPassword;
  return config;
}

// count users "u00000".., numbers 10000.., all registered endpoints.
inline std::vector<testpbx::User> NumberedUsers(int count) {
  std::vector<testpbx::User> users;
  users.reserve(static_cast<size_t>(count));
  char cn[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(cn, sizeof cn, "u%05d", i);
    users.push_back({.cn = cn, .e164 = std::to_string(10000 + i)});
  }
  return users;
}

inline std::vector<BYTE> Protect(const std::string& text) {
  std::u16string wide = platform::Utf8ToWide(text);
  DATA_BLOB in{static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)), reinterpret_cast<BYTE*>(wide.data())};
  DATA_BLOB entropy{sizeof kSettingsEntropy, reinterpret_cast<BYTE*>(const_cast<WCHAR*>(kSettingsEntropy))};
  DATA_BLOB out{0, nullptr};
  if (!platform::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out)) {
    std::fprintf(stderr, "cannot protect a setting\n");
    std::exit(2);
  }
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  platform::LocalFree(out.pbData);
  return blob;
}

// The hourly trace file on or off ("DoTraceFile" under the product key; on by default, as a
// provider is installed).
inline void SetTraceFile(bool on) {
  HKEY hKey = nullptr;
  if (platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\morvaselkin\\morvaselkin PBX ZOR", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot write the product key\n");
    std::exit(2);
  }
  const DWORD value = on ? 1 : 0;
  platform::RegSetValueExW(hKey, u"DoTraceFile", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  platform::RegCloseKey(hKey);
}

// The options every driver takes: "--trace-file off" runs without the hourly trace file.
inline bool TraceFileOption(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--trace-file") return std::string(argv[i + 1]) != "off";
  return true;
}

// One device at the PBX on 127.0.0.1:port, every user controlled.
inline void WriteDeviceSettings(uint16_t port, bool traceFile) {
  SetTraceFile(traceFile);
  tsplib::RegistryProfile profile(kProviderKey);
  profile.SetDWord(0, u"DeviceCount", 1);
  profile.SetDWord(0, u"Device0", kProviderId);
  profile.SetString(kProviderId, u"FQDN", u"127.0.0.1");
  profile.SetDWord(kProviderId, u"Port", port);
  profile.SetString(kProviderId, u"User", u"zor-1");
  profile.SetString(kProviderId, u"LineTemplate", u"%c (%e)");
  profile.SetDWord(kProviderId, u"ControlMode", kControlAllUsers);
  const std::vector<BYTE> user = Protect(kHttpUser);
  const std::vector<BYTE> password = Protect(kPassword);
  profile.SetBinary(kProviderId, u"admin2", user.data(), static_cast<DWORD>(user.size()));
  profile.SetBinary(kProviderId, u"admin1", password.data(), static_cast<DWORD>(password.size()));
}

// The time of every event and completion the provider gives the host, stamped on the
// provider's thread as the callback arrives. What the clock does besides taking the time stays
// small on that thread (no reallocation of the stamps while a benchmark runs), and waiters
// sleep until a stamp comes instead of polling on a timer, so that they take no CPU from the
// provider they measure.
class EventClock {
 public:
  struct Stamp {
    Clock::time_point at;
    tapihost::Record record;
    // The host's description: "LINE_CALLSTATE line 2 call 0x.. CONNECTED".
    std::string Text() const { return tapihost::DescribeRecord(record); }
  };

  // Room for `expected` stamps, touched now: a page first touched by a stamp would fault on the
  // provider's thread inside a timed region.
  static constexpr size_t kExpected = size_t{1} << 18;
  explicit EventClock(size_t expected = kExpected) {
    stamps_.resize(expected);
    stamps_.clear();
  }

  // The host's records as data: nothing is described on the provider's thread (the texts are
  // made by whoever reads the stamps). Phone events are no part of any figure.
  std::function<void(const tapihost::Record&)> Recorder() {
    return [this](const tapihost::Record& record) {
      if (record.kind == tapihost::RecordKind::PhoneEvent) return;
      const Clock::time_point now = Clock::now();
      {
        std::lock_guard lock(mutex_);
        stamps_.push_back({now, record});
      }
      stamped_.notify_all();
    };
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return stamps_.size();
  }
  std::vector<Stamp> Since(size_t first) const {
    std::lock_guard lock(mutex_);
    return {stamps_.begin() + static_cast<std::ptrdiff_t>(std::min(first, stamps_.size())), stamps_.end()};
  }
  // The first stamp from `first` on whose text contains `what`, waiting for it (bounded). The
  // texts are made outside the lock, so that the provider's thread never waits for them.
  std::optional<Stamp> WaitFor(size_t first, const std::string& what,
                               std::chrono::milliseconds bound = std::chrono::milliseconds(20000)) const {
    const Clock::time_point end = Clock::now() + bound;
    for (size_t next = first;;) {
      std::vector<Stamp> fresh;
      {
        std::unique_lock lock(mutex_);
        if (!stamped_.wait_until(lock, end, [&] { return stamps_.size() > next; })) return std::nullopt;
        fresh.assign(stamps_.begin() + static_cast<std::ptrdiff_t>(next), stamps_.end());
      }
      next += fresh.size();
      for (const Stamp& stamp : fresh)
        if (stamp.Text().find(what) != std::string::npos) return stamp;
    }
  }
  // Waits until no stamp came for `quiet` (bounded); the number of stamps then.
  size_t WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound) const {
    size_t count = Count();
    Clock::time_point changed = Clock::now();
    for (const Clock::time_point end = changed + bound; Clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const size_t now = Count();
      if (now != count) {
        count = now;
        changed = Clock::now();
      } else if (Clock::now() - changed >= quiet) {
        break;
      }
    }
    return count;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable stamped_;
  std::vector<Stamp> stamps_;
};

inline tapihost::HostOptions Options(EventClock* clock) {
  tapihost::HostOptions options;
  options.providerPath = BRENMOOR_PROVIDER_PATH;
  options.permanentProviderId = kProviderId;
  if (clock != nullptr) {
    options.record = clock->Recorder();
    options.eventLogRoom = EventClock::kExpected;  // the host's own log of the same records
  }
  return options;
}

// Shuts the host down on another thread; ends the process when that does not end in time.
inline bool ShutdownBounded(tapihost::Host& host, std::chrono::seconds bound = std::chrono::seconds(60)) {
  auto done = std::make_shared<std::promise<LONG>>();
  std::future<LONG> result = done->get_future();
  std::thread([&host, done] { done->set_value(host.Shutdown()); }).detach();
  if (result.wait_for(bound) != std::future_status::ready) {
    // A provider that hangs cannot be unloaded: the figures of this process are void.
    std::fprintf(stderr, "providerShutdown did not return\n");
    std::_Exit(3);
  }
  return result.get() == 0;
}

// One kept-alive libcurl connection to the test PBX, nothing else: the floor a provider's
// exchanges are measured against.
class BareClient {
 public:
  explicit BareClient(uint16_t port) {
    curl_ = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/PBX0/user.soap";
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl_, CURLOPT_USERNAME, kHttpUser);
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, kPassword);
    curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &BareClient::Collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
  }
  ~BareClient() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;

  // Posts one request; its time, or nullopt when the exchange failed. The body and SOAPAction
  // are set up before the clock starts.
  std::optional<double> Post(const std::string& body, const std::string& soapAction) {
    answer_.clear();
    curl_slist_free_all(headers_);
    headers_ = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    headers_ = curl_slist_append(headers_, ("SOAPAction: " + soapAction).c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    posted_ = Clock::now();
    const CURLcode code = curl_easy_perform(curl_);
    const Clock::time_point answered = Clock::now();
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200) return std::nullopt;
    return Ms(answered - posted_);
  }
  const std::string& Answer() const { return answer_; }
  // When the last Post started its exchange.
  Clock::time_point PostedAt() const { return posted_; }

 private:
  static size_t Collect(char* data, size_t size, size_t count, void* answer) {
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
  }

  std::string answer_;
  Clock::time_point posted_{};
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
};

// The text of the first element `name` of an answer ("return": a call's or user's handle, a
// session number).
inline std::string ElementText(const std::string& answer, const std::string& name) {
  const size_t tag = answer.find("<" + name);
  const size_t text = tag == std::string::npos ? tag : answer.find('>', tag);
  if (text == std::string::npos) return {};
  return answer.substr(text + 1, answer.find('<', text) - text - 1);
}

// The value below which the share p (0..1) of the samples lie (nearest rank).
inline double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<size_t>(std::max(0.0, std::ceil(p * static_cast<double>(samples.size())) - 1));
  return samples[std::min(rank, samples.size() - 1)];
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// "8 x <model name>" for the figures' heading.
inline std::string MachineText() {
  std::ifstream in("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return std::to_string(std::thread::hardware_concurrency()) + " x " + model;
}

}  // namespace benchhost
