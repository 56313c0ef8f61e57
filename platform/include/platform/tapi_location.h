// TAPI dialing locations, calling cards and countries, and the signatures of the TAPI library
// functions the provider, the UI and the installer look up at run time (location, country and
// provider management).
#pragma once

#include "platform/tapi_handles.h"
#include "platform/types.h"

constexpr DWORD LINELOCATIONOPTION_PULSEDIAL = 0x00000001;

constexpr DWORD LINECARDOPTION_PREDEFINED = 0x00000001;
constexpr DWORD LINECARDOPTION_HIDDEN = 0x00000002;

// TAPI's layout has no padding; every member sits at a multiple of 4, so packing to 4 gives the
// same layout while members keep the alignment that lets code take their address.
#pragma pack(push, 4)

struct LINETRANSLATECAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumLocations;
  DWORD dwLocationListSize;
  DWORD dwLocationListOffset;
  DWORD dwCurrentLocationID;
  DWORD dwNumCards;
  DWORD dwCardListSize;
  DWORD dwCardListOffset;
  DWORD dwCurrentPreferredCardID;
};
static_assert(sizeof(LINETRANSLATECAPS) == 44);
using LPLINETRANSLATECAPS = LINETRANSLATECAPS*;

// Texts are narrow from the ANSI entry points, wide from the wide ones.
struct LINELOCATIONENTRY {
  DWORD dwPermanentLocationID;
  DWORD dwLocationNameSize;
  DWORD dwLocationNameOffset;
  DWORD dwCountryCode;
  DWORD dwCityCodeSize;
  DWORD dwCityCodeOffset;
  DWORD dwPreferredCardID;
  // TAPI 1.4
  DWORD dwLocalAccessCodeSize;
  DWORD dwLocalAccessCodeOffset;
  DWORD dwLongDistanceAccessCodeSize;
  DWORD dwLongDistanceAccessCodeOffset;
  DWORD dwTollPrefixListSize;
  DWORD dwTollPrefixListOffset;
  DWORD dwCountryID;
  DWORD dwOptions;
  DWORD dwCancelCallWaitingSize;
  DWORD dwCancelCallWaitingOffset;
};
static_assert(sizeof(LINELOCATIONENTRY) == 68);
using LPLINELOCATIONENTRY = LINELOCATIONENTRY*;

struct LINECARDENTRY {
  DWORD dwPermanentCardID;
  DWORD dwCardNameSize;
  DWORD dwCardNameOffset;
  // TAPI 1.4
  DWORD dwCardNumberDigits;
  DWORD dwSameAreaRuleSize;
  DWORD dwSameAreaRuleOffset;
  DWORD dwLongDistanceRuleSize;
  DWORD dwLongDistanceRuleOffset;
  DWORD dwInternationalRuleSize;
  DWORD dwInternationalRuleOffset;
  DWORD dwOptions;
};
static_assert(sizeof(LINECARDENTRY) == 44);
using LPLINECARDENTRY = LINECARDENTRY*;

struct LINECOUNTRYLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumCountries;
  DWORD dwCountryListSize;
  DWORD dwCountryListOffset;
};
static_assert(sizeof(LINECOUNTRYLIST) == 24);
using LPLINECOUNTRYLIST = LINECOUNTRYLIST*;

struct LINECOUNTRYENTRY {
  DWORD dwCountryID;
  DWORD dwCountryCode;
  DWORD dwNextCountryID;
  DWORD dwCountryNameSize;
  DWORD dwCountryNameOffset;
  DWORD dwSameAreaRuleSize;
  DWORD dwSameAreaRuleOffset;
  DWORD dwLongDistanceRuleSize;
  DWORD dwLongDistanceRuleOffset;
  DWORD dwInternationalRuleSize;
  DWORD dwInternationalRuleOffset;
};
static_assert(sizeof(LINECOUNTRYENTRY) == 44);
using LPLINECOUNTRYENTRY = LINECOUNTRYENTRY*;

struct LINETRANSLATEOUTPUT {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwDialableStringSize;
  DWORD dwDialableStringOffset;
  DWORD dwDisplayableStringSize;
  DWORD dwDisplayableStringOffset;
  DWORD dwCurrentCountry;
  DWORD dwDestCountry;
  DWORD dwTranslateResults;
};
static_assert(sizeof(LINETRANSLATEOUTPUT) == 40);
using LPLINETRANSLATEOUTPUT = LINETRANSLATEOUTPUT*;

#pragma pack(pop)

// Defined with the other line structures (tapi.h); only its address is needed here.
struct LINEPROVIDERLIST;

// ---- TAPI library functions looked up by name --------------------------------------------
using PFN_lineGetTranslateCapsA = LONG (*)(HLINEAPP hLineApp, DWORD dwAPIVersion,
                                           LINETRANSLATECAPS* lpTranslateCaps);
using PFN_lineGetTranslateCapsW = PFN_lineGetTranslateCapsA;
using PFN_lineGetCountryA = LONG (*)(DWORD dwCountryID, DWORD dwAPIVersion,
                                     LINECOUNTRYLIST* lpLineCountryList);
using PFN_lineGetCountryW = PFN_lineGetCountryA;
using PFN_lineGetProviderList = LONG (*)(DWORD dwAPIVersion, LINEPROVIDERLIST* lpProviderList);
using PFN_lineAddProviderW = LONG (*)(LPCWSTR lpszProviderFilename, HWND hwndOwner,
                                      LPDWORD lpdwPermanentProviderID);
using PFN_lineConfigProvider = LONG (*)(HWND hwndOwner, DWORD dwPermanentProviderID);
using PFN_lineRemoveProvider = LONG (*)(DWORD dwPermanentProviderID, HWND hwndOwner);
