// The stand-in for TAPI's library: what lineGetTranslateCapsA and lineGetCountryA answer from the
// registry store, and TAPI's size rules for their structures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/tapi.h"
#include "tapi32/location_store.h"

namespace {

// Version 2.0, major number in the high word and minor in the low word. The tests pass it wherever
// the version itself is not under test.
constexpr DWORD kApi = 0x00020000;

const tapi32::Country kGermany{49, 49, u"Deutschland", u"G", u"0FG", u"00EFG"};
const tapi32::Country kUsa{1, 1, u"United States of America", u"G", u"1FG", u"011EFG"};
// The umlauts make the narrow text differ from a plain copy of ASCII. This location has the higher
// id and is listed second, yet WriteSample makes it the current one, so answering with the first
// entry's id would fail.
const tapi32::Location kOffice{7, u"Z\u00fcrich B\u00fcro", u"89", 49, u"9", u"8", u"*70", 0};
// The empty texts cover the case where an entry reports size 0 instead of a lone NUL.
const tapi32::Location kHome{3, u"Home", u"", 1, u"", u"", u"", LINELOCATIONOPTION_PULSEDIAL};

class Tapi32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(platform::ToWindowsPath(TAPI32_LIBRARY_PATH).c_str());
    ASSERT_NE(module_, nullptr);
    getCaps_ = reinterpret_cast<PFN_lineGetTranslateCapsA>(GetProcAddress(module_, "lineGetTranslateCapsA"));
    getCountry_ = reinterpret_cast<PFN_lineGetCountryA>(GetProcAddress(module_, "lineGetCountryA"));
    // A failed ASSERT here keeps the test body from running, so the tests call both pointers
    // without checking them. TearDown still runs after such a failure, hence its null check.
    ASSERT_NE(getCaps_, nullptr);
    ASSERT_NE(getCountry_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  void WriteSample() {
    ASSERT_TRUE(tapi32::WriteCountry(kUsa));
    ASSERT_TRUE(tapi32::WriteCountry(kGermany));
    ASSERT_TRUE(tapi32::WriteLocation(kHome));
    ASSERT_TRUE(tapi32::WriteLocation(kOffice));
    ASSERT_TRUE(tapi32::WriteCurrentLocationID(kOffice.dwID));
  }

  // A buffer of `size` bytes with dwTotalSize set, filled by `call`; its result in *result.
  static std::vector<DWORD> Call(DWORD size, const std::function<LONG(void*)>& call, LONG* result) {
    // Whole DWORDs keep the structures aligned. The size is rounded up and one DWORD is added, so
    // buffer[0] exists even for size 0: 41 bytes give 44 / 4 + 1 = 12 elements. The 0xCC fill
    // shows later which bytes the call left alone.
    std::vector<DWORD> buffer((size + 3) / 4 + 1, 0xCCCCCCCCu);
    buffer[0] = size;
    *result = call(buffer.data());
    return buffer;
  }
  // `size` counts the terminating NUL and `offset` runs from the start of the whole structure, not
  // from the entry. For "89" the size is 3: the byte at offset + 2 must be NUL and two characters
  // are returned.
  static std::string Text(const std::vector<DWORD>& buffer, DWORD size, DWORD offset) {
    if (size == 0) return {};
    const char* base = reinterpret_cast<const char*>(buffer.data());
    EXPECT_EQ(base[offset + size - 1], '\0');
    return std::string(base + offset, size - 1);
  }

  // Built before SetUp and destroyed after TearDown, so it exists for as long as the library is
  // loaded and the sample is written.
  brenmoor_testing::TempRoot root_;
  HMODULE module_ = nullptr;
  PFN_lineGetTranslateCapsA getCaps_ = nullptr;
  PFN_lineGetCountryA getCountry_ = nullptr;
};

// ---- size rules, the same for both structures ----------------------------------------------------

struct Function {
  const char* name;
  // The size of the structure without lists and texts, the smallest dwTotalSize the function
  // accepts.
  DWORD fixedSize;
  std::function<LONG(Tapi32Test&, DWORD api, void*)> call;
};

// The parameter is an index into the table in Fn(), so each TEST_P below runs once for each
// function.
class Tapi32SizeTest : public Tapi32Test, public ::testing::WithParamInterface<int> {
 protected:
  const Function& Fn() const {
    // The table is built once and outlives the fixture that first asks for it. The lambdas
    // therefore capture nothing and get the current fixture as an argument.
    static const Function functions[] = {
        {"lineGetTranslateCapsA", sizeof(LINETRANSLATECAPS),
         [](Tapi32Test& t, DWORD api, void* p) {
           // The function pointers are protected members of the base, reachable here only through
           // the derived type. The cast holds because the tests pass *this of a Tapi32SizeTest.
           return static_cast<Tapi32SizeTest&>(t).getCaps_(nullptr, api, static_cast<LINETRANSLATECAPS*>(p));
         }},
        {"lineGetCountryA", sizeof(LINECOUNTRYLIST),
         [](Tapi32Test& t, DWORD api, void* p) {
           return static_cast<Tapi32SizeTest&>(t).getCountry_(0, api, static_cast<LINECOUNTRYLIST*>(p));
         }},
    };
    return functions[GetParam()];
  }
  LONG CallAt(DWORD size, std::vector<DWORD>* out, DWORD api = kApi) {
    LONG result = 0;
    *out = Call(size, [&](void* p) { return Fn().call(*this, api, p); }, &result);
    return result;
  }
};

TEST_P(Tapi32SizeTest, NeededSizeRules) {
  WriteSample();
  std::vector<DWORD> buffer;
  // The first call has room for the fixed part alone and serves to learn dwNeededSize, from which
  // the sizes in the loop are derived.
  ASSERT_EQ(CallAt(Fn().fixedSize, &buffer), 0) << Fn().name;
  const DWORD needed = buffer[1];
  // The sample must need more than the fixed part. Otherwise needed - 1 would fall below the
  // smallest accepted size and the loop would test something else.
  ASSERT_GT(needed, Fn().fixedSize);
  // Sizes below what is needed get the fixed part only, lists empty; from there on everything.
  for (DWORD size : {Fn().fixedSize, needed - 1, needed, needed + 64}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(CallAt(size, &buffer), 0);
    EXPECT_EQ(buffer[0], size);      // dwTotalSize kept
    EXPECT_EQ(buffer[1], needed);    // dwNeededSize
    const bool fits = size >= needed;
    EXPECT_EQ(buffer[2], fits ? needed : Fn().fixedSize);  // dwUsedSize
    // The fourth DWORD is dwNumLocations in one structure and dwNumCountries in the other, so one
    // index serves both.
    EXPECT_EQ(buffer[3] != 0, fits);                       // the number of list entries
    // Nothing is written past dwUsedSize.
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    // With needed + 64 this checks the 64 spare bytes; with an exact fit used equals size and the
    // loop has nothing to do.
    for (DWORD i = buffer[2]; i < size; ++i) ASSERT_EQ(bytes[i], 0xCC) << i;
  }
}

TEST_P(Tapi32SizeTest, RefusesWhatItCannotFill) {
  WriteSample();
  std::vector<DWORD> buffer;
  EXPECT_EQ(CallAt(Fn().fixedSize - 1, &buffer), LINEERR_STRUCTURETOOSMALL);
  // Versions 1.2 and 4.0 lie on either side of the accepted 2.0. The size is sufficient here, so
  // the version is the one reason to refuse.
  EXPECT_EQ(CallAt(Fn().fixedSize, &buffer, 0x00010002), LINEERR_INCOMPATIBLEAPIVERSION);
  EXPECT_EQ(CallAt(Fn().fixedSize, &buffer, 0x00040000), LINEERR_INCOMPATIBLEAPIVERSION);
  // Called directly because CallAt would pass a buffer of its own.
  EXPECT_EQ(Fn().call(*this, kApi, nullptr), LINEERR_INVALPOINTER);
}

INSTANTIATE_TEST_SUITE_P(BothFunctions, Tapi32SizeTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The order must match the table in Fn(): index 0 is
                           // lineGetTranslateCapsA, index 1 lineGetCountryA.
                           return std::string(info.param == 0 ? "TranslateCaps" : "Country");
                         });

// ---- contents ------------------------------------------------------------------------------

TEST_F(Tapi32Test, TranslateCapsListsTheLocationsWithNarrowTexts) {
  WriteSample();
  LONG result = 0;
  auto buffer = Call(1024, [&](void* p) { return getCaps_(nullptr, kApi, static_cast<LINETRANSLATECAPS*>(p)); },
                     &result);
  ASSERT_EQ(result, 0);
  LINETRANSLATECAPS caps;
  std::memcpy(&caps, buffer.data(), sizeof(caps));
  EXPECT_EQ(caps.dwCurrentLocationID, kOffice.dwID);
  EXPECT_EQ(caps.dwNumCards, 0u);
  ASSERT_EQ(caps.dwNumLocations, 2u);
  // The list size covers the two fixed entries alone; their texts lie outside it and are found by
  // the offsets in each entry.
  EXPECT_EQ(caps.dwLocationListSize, 2 * sizeof(LINELOCATIONENTRY));
  LINELOCATIONENTRY home, office;
  std::memcpy(&home, reinterpret_cast<const BYTE*>(buffer.data()) + caps.dwLocationListOffset, sizeof(home));
  // The entries follow each other without a gap, so the second starts sizeof(home) bytes after the
  // first.
  std::memcpy(&office, reinterpret_cast<const BYTE*>(buffer.data()) + caps.dwLocationListOffset + sizeof(home),
              sizeof(office));
  EXPECT_EQ(home.dwPermanentLocationID, kHome.dwID);
  EXPECT_EQ(home.dwCountryCode, 1u);
  EXPECT_EQ(home.dwOptions, LINELOCATIONOPTION_PULSEDIAL);
  EXPECT_EQ(home.dwCityCodeSize, 0u);  // an empty text has no bytes

  EXPECT_EQ(office.dwPermanentLocationID, kOffice.dwID);
  EXPECT_EQ(office.dwCountryID, 49u);
  EXPECT_EQ(office.dwCountryCode, 49u);
  // Windows-1252 is single-byte: a name with umlauts takes one byte a character, plus the NUL.
  EXPECT_EQ(office.dwLocationNameSize, kOffice.strName.size() + 1);
  EXPECT_EQ(Text(buffer, office.dwLocationNameSize, office.dwLocationNameOffset), "Z\xfcrich B\xfcro");
  EXPECT_EQ(Text(buffer, office.dwCityCodeSize, office.dwCityCodeOffset), "89");
  EXPECT_EQ(Text(buffer, office.dwLocalAccessCodeSize, office.dwLocalAccessCodeOffset), "9");
  EXPECT_EQ(Text(buffer, office.dwLongDistanceAccessCodeSize, office.dwLongDistanceAccessCodeOffset), "8");
  EXPECT_EQ(Text(buffer, office.dwCancelCallWaitingSize, office.dwCancelCallWaitingOffset), "*70");
}

TEST_F(Tapi32Test, WithoutLocationsTapisDataIsMissing) {
  // A country is present, which leaves the absent locations as the cause of the error.
  ASSERT_TRUE(tapi32::WriteCountry(kGermany));
  LONG result = 0;
  Call(1024, [&](void* p) { return getCaps_(nullptr, kApi, static_cast<LINETRANSLATECAPS*>(p)); }, &result);
  EXPECT_EQ(result, LINEERR_INIFILECORRUPT);
}

TEST_F(Tapi32Test, CountryListGivesOneCountryOrAllLinkedByNextId) {
  WriteSample();
  // Id 0 asks for the whole list. dwNextCountryID describes the order in the store, not in the
  // answer: asking for 1 alone still names 49 as next, and 0 ends the chain.
  struct Case {
    DWORD countryId;
    std::vector<DWORD> ids;    // in the list, in order
    std::vector<DWORD> next;   // their dwNextCountryID
  } const cases[] = {
      {0, {1, 49}, {49, 0}},
      {1, {1}, {49}},
      {49, {49}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.countryId);
    LONG result = 0;
    auto buffer = Call(
        1024, [&](void* p) { return getCountry_(c.countryId, kApi, static_cast<LINECOUNTRYLIST*>(p)); }, &result);
    ASSERT_EQ(result, 0);
    LINECOUNTRYLIST list;
    std::memcpy(&list, buffer.data(), sizeof(list));
    ASSERT_EQ(list.dwNumCountries, c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      LINECOUNTRYENTRY entry;
      std::memcpy(&entry,
                  reinterpret_cast<const BYTE*>(buffer.data()) + list.dwCountryListOffset + i * sizeof(entry),
                  sizeof(entry));
      EXPECT_EQ(entry.dwCountryID, c.ids[i]);
      EXPECT_EQ(entry.dwNextCountryID, c.next[i]);
      if (entry.dwCountryID == 49) {
        EXPECT_EQ(entry.dwCountryCode, 49u);
        EXPECT_EQ(Text(buffer, entry.dwCountryNameSize, entry.dwCountryNameOffset), "Deutschland");
        EXPECT_EQ(Text(buffer, entry.dwSameAreaRuleSize, entry.dwSameAreaRuleOffset), "G");
        EXPECT_EQ(Text(buffer, entry.dwLongDistanceRuleSize, entry.dwLongDistanceRuleOffset), "0FG");
        EXPECT_EQ(Text(buffer, entry.dwInternationalRuleSize, entry.dwInternationalRuleOffset), "00EFG");
      }
    }
  }
  LONG result = 0;
  // The sample holds no country 33, so an unknown id is an error and not an empty list.
  Call(1024, [&](void* p) { return getCountry_(33, kApi, static_cast<LINECOUNTRYLIST*>(p)); }, &result);
  EXPECT_EQ(result, LINEERR_INVALCOUNTRYCODE);
}

TEST_F(Tapi32Test, ExportsOnlyTapisNames) {
  const auto exports = platform::ListExports(TAPI32_LIBRARY_PATH);
  ASSERT_TRUE(exports.has_value());
  // The whole vector is compared, so an additional export, a missing one or a different order
  // fails.
  EXPECT_EQ(*exports, (std::vector<std::string>{"lineAddProviderW", "lineConfigProvider", "lineGetCountryA",
                                                "lineGetProviderList", "lineGetProviderListA", "lineGetTranslateCapsA",
                                                "lineRemoveProvider"}));
}

}  // namespace
