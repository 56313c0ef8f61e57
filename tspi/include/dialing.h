// Dialable addresses and the dialing location.
//
// TAPI hands the provider destinations as dialable-address texts; the provider object parses
// them into DialStringEntry records (one per address) that the requests carry. LOCATIONINFO is
// the user's current TAPI dialing location, read through TAPI's own library ("TAPI32.DLL",
// CTapiLocationApi) when a canonical number needs it and whenever TAPI changes the location.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/tapi.h"
#include "platform/types.h"

class CServiceProvider;

// One parsed dialable address.
struct DialStringEntry {
  std::u16string strNumber;      // upper-cased, only the allowed characters, no final ';'
  std::u16string strName;        // after '^'
  std::u16string strSubaddress;  // after '|', up to '+', '|' or '^'
  bool fIsPartialAddress = false;  // the address ended with ';'
};
using DialStringList = std::vector<DialStringEntry>;

// The characters a dialable number keeps when the caller names no set of its own.
inline constexpr const WCHAR* DIALABLE_CHARS_DEFAULT = u"0123456789ABCD*#!WPT@$+,";

// The digits "0" to "9", "*" and "#" of the text and the characters of `extra`, in their order.
std::u16string KeepDialableDigits(std::u16string_view text, std::u16string_view extra = {});

// The country calling code (ITU-T E.164) that the digits start with; the whole input when none
// does. Table lookup only: CServiceProvider::GetCountryCode is the replaceable operation.
std::u16string FindCountryCode(std::u16string_view digits);

// The current dialing location. Before a load (and when TAPI's library is missing) it holds the
// defaults: country 1, international prefix 011, everything else empty.
struct LOCATIONINFO {
  bool fLoaded = false;
  DWORD dwCurrentLocation = 0;  // TAPI's permanent location id; 0 = TAPI's current one
  std::u16string strCountryCode{u"1"};
  std::u16string strAreaCode;
  std::u16string strIntlCode{u"011"};
  std::u16string strLocalAccess;
  std::u16string strLongDistanceAccess;
  std::u16string strCallWaiting;
  std::u16string strNationalCode;

  bool IsLoaded() const { return fLoaded; }
  // Back to the defaults, not loaded; the location id is kept.
  void Reset();
  // Reads the location through TAPI's library. Never fails towards the caller: what could not
  // be read keeps its default, and the record counts as loaded either way. The access codes go
  // through the provider's GetDialableNumber.
  void Reload(const CServiceProvider& sp);
};

// TAPI's own library, loaded by name for one read of the location and freed with the holder.
class CTapiLocationApi {
 public:
  static constexpr DWORD API_VERSION = 0x00020000;

  CTapiLocationApi();
  ~CTapiLocationApi();
  CTapiLocationApi(const CTapiLocationApi&) = delete;
  CTapiLocationApi& operator=(const CTapiLocationApi&) = delete;

  // The library is loaded and has both entries.
  bool IsAvailable() const { return m_pfnGetTranslateCaps != nullptr && m_pfnGetCountry != nullptr; }

  // A buffer that starts with the structure, grown until TAPI's answer fits; null on a TAPI
  // error, a missing entry or an answer that never fits.
  std::unique_ptr<BYTE[]> GetTranslateCaps() const;
  std::unique_ptr<BYTE[]> GetCountry(DWORD dwCountryID) const;

 private:
  HMODULE m_hModule = nullptr;
  PFN_lineGetTranslateCapsA m_pfnGetTranslateCaps = nullptr;
  PFN_lineGetCountryA m_pfnGetCountry = nullptr;
};
