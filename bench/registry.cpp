// The registry store on the provider's start-up path: device enumeration writes one key with
// three values for every PBX user it has not seen before (its permanent line id), so its cost
// grows with the number of users. Each write its own transaction, and the four as one batch.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"

namespace {

// A scratch $BRENMOOR_ROOT for the store, removed at the end.
class ScratchStore {
 public:
  ScratchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brenmoor-bench-reg-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    setenv("BRENMOOR_ROOT", path_.c_str(), 1);
    unsetenv("BRENMOOR_REGISTRY");
  }
  ~ScratchStore() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

// One permanent line id as enumeration stores it: the GUID's key, its id, active flag and name.
void WriteLineGuid(HKEY parent, int n) {
  char guid[40];
  std::snprintf(guid, sizeof guid, "0A1B2C3D00004000800000%010d", n);
  HKEY key = nullptr;
  platform::RegCreateKeyExW(parent, platform::Utf8ToWide(guid).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  const DWORD id = 0x10001 + (static_cast<DWORD>(n) << 16), active = 1;
  const std::u16string cn = u"user " + platform::Utf8ToWide(std::to_string(n));
  platform::RegSetValueExW(key, u"permanentLineID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
  platform::RegSetValueExW(key, u"active", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&active), sizeof active);
  platform::RegSetValueExW(key, u"cn", 0, REG_SZ, reinterpret_cast<const BYTE*>(cn.c_str()),
                           static_cast<DWORD>((cn.size() + 1) * sizeof(WCHAR)));
  platform::RegCloseKey(key);
}

void NewLineGuid(benchmark::State& state) {
  ScratchStore store;
  HKEY guids = nullptr;
  platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\bench\\lineGUIDs", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &guids, nullptr);
  int n = 0;
  for (auto _ : state) WriteLineGuid(guids, n++);
  platform::RegCloseKey(guids);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NewLineGuid)->UseRealTime();

// The same writes as one transaction of the store, as the provider makes them.
void NewLineGuidInOneBatch(benchmark::State& state) {
  ScratchStore store;
  HKEY guids = nullptr;
  platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\bench\\lineGUIDs", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &guids, nullptr);
  int n = 0;
  for (auto _ : state) {
    platform::RegWriteBatch batch;
    WriteLineGuid(guids, n++);
  }
  platform::RegCloseKey(guids);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NewLineGuidInOneBatch)->UseRealTime();

}  // namespace
