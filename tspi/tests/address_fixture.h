// A provider whose exported TSPI functions the test chooses, one line that records the events it
// is asked to send, and addresses made on that line, for the address tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "entry.h"
#include "line.h"
#include "platform/text.h"
#include "provider.h"
#include "recording_line.h"
#include "tracelog.h"

namespace address_test {

// The functions the program's provider exports.
inline const std::vector<DWORD> kProgramExports = {
    TSPI_LINEANSWER,     TSPI_LINEBLINDTRANSFER, TSPI_LINECOMPLETETRANSFER, TSPI_LINEFORWARD,
    TSPI_LINEHOLD,       TSPI_LINEMAKECALL,      TSPI_LINEPICKUP,           TSPI_LINEREDIRECT,
    TSPI_LINESETCALLDATA, TSPI_LINESETCALLPARAMS, TSPI_LINESWAPHOLD,        TSPI_LINEUNHOLD,
};

using device_model_test::ExportingProvider;
using device_model_test::SentEvent;
using RecordingLine = device_model_test::EventRecordingLine;

// What Init takes beside the line and the id.
struct AddressTerms {
  LPCWSTR number = u"200";
  LPCWSTR name = u"Reception";
  bool incoming = true;
  bool outgoing = true;
  DWORD mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  DWORD maxActive = 1;
  DWORD sharing = LINEADDRESSSHARING_PRIVATE;
};

class AddressTest : public ::testing::Test {
 protected:
  AddressTest() {
    sp_.SetExportedFunctions(kProgramExports);
    line_->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
  }
  ~AddressTest() override {
    for (CTSPIAddressInfo* pAddr : addresses_) pAddr->DecRef();
    line_->DecRef();
  }

  CTSPIAddressInfo* MakeAddress(const AddressTerms& terms = {}) {
    auto* pAddr = new CTSPIAddressInfo;
    pAddr->Init(line_, static_cast<DWORD>(addresses_.size()), terms.number, terms.name, terms.incoming,
                terms.outgoing, terms.mediaModes, LINEBEARERMODE_VOICE, 0, 0, terms.maxActive, 1, 1, 0, 0,
                terms.sharing, 0);
    addresses_.push_back(pAddr);
    return pAddr;
  }

  brenmoor_testing::TempRoot root_;
  ExportingProvider sp_;
  RecordingLine* line_ = new RecordingLine;
  std::vector<CTSPIAddressInfo*> addresses_;
};

// A caller's buffer for a TAPI structure: dwTotalSize bytes and a guard area behind them that
// must stay untouched.
class CallerBuffer {
 public:
  static constexpr BYTE GUARD = 0xCD;
  explicit CallerBuffer(DWORD dwTotalSize, DWORD dwGuard = 256) : bytes_(dwTotalSize + dwGuard, GUARD), total_(dwTotalSize) {
    std::memset(bytes_.data(), 0, dwTotalSize);
    if (dwTotalSize >= sizeof(DWORD)) std::memcpy(bytes_.data(), &dwTotalSize, sizeof(DWORD));
  }
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(bytes_.data());
  }
  bool GuardIntact() const {
    for (size_t i = total_; i < bytes_.size(); ++i)
      if (bytes_[i] != GUARD) return false;
    return true;
  }
  // The wide text at that offset (to its NUL).
  std::u16string TextAt(DWORD dwOffset, DWORD dwSize) const {
    std::u16string text(dwSize / sizeof(WCHAR), u'\0');
    std::memcpy(text.data(), bytes_.data() + dwOffset, dwSize);
    return text;
  }

 private:
  std::vector<BYTE> bytes_;
  DWORD total_;
};

// The findings about one variable part: inside what was filled and, for text, NUL-terminated.
inline std::vector<std::string> CheckBlock(const char* name, const BYTE* lpStruct, DWORD dwFixed, DWORD dwSize,
                                           DWORD dwOffset, bool fText) {
  std::vector<std::string> findings;
  if (dwSize == 0) return findings;
  const auto* header = reinterpret_cast<const VARSTRUCT_HEADER*>(lpStruct);
  if (dwOffset < dwFixed) findings.push_back(std::string(name) + " inside the fixed part");
  if (static_cast<uint64_t>(dwOffset) + dwSize > header->dwUsedSize)
    findings.push_back(std::string(name) + " past dwUsedSize");
  else if (fText && (dwSize % 2 != 0 || reinterpret_cast<const WCHAR*>(lpStruct + dwOffset)[dwSize / 2 - 1] != 0))
    findings.push_back(std::string(name) + " not a terminated wide text");
  return findings;
}

inline std::string Narrow(const std::u16string& text) { return platform::WideToUtf8(text); }

}  // namespace address_test
