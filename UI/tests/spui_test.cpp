// CServiceProviderUI's requests to the provider through TAPI's UI callback, its registry
// accessors on the provider and device keys, and the removal of a key tree.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry.h"
#include "ui_test_support.h"

namespace {

using ui_testing::kProviderKey;

// TAPI's UI callback as the provider answers it: a line or phone id's provider (0xAB110301)
// and a line's permanent id (0xAB110303), or a fixed answer block.
struct Answer {
  // Written over the request code in the caller's block. The request code plus one marks an
  // answer, so 0xAB110302 answers 0xAB110301; the request code left as it was means nobody
  // answered.
  DWORD code;
  DWORD value;
  LONG result;
};
Answer g_answer{};
DWORD g_lastType = 0;
DWORD_PTR g_lastId = 0;

// Plays the provider's side: it records which object was asked about, then overwrites the two
// DWORDs in place, the first with the code and the second with the value. The size of 8 is just
// those two DWORDs.
LONG TSPIAPI Callback(DWORD_PTR dwObjectId, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize) {
  g_lastType = dwObjectType;
  g_lastId = dwObjectId;
  EXPECT_EQ(dwSize, 8u);
  auto* block = static_cast<DWORD*>(lpParams);
  block[0] = g_answer.code;
  block[1] = g_answer.value;
  return g_answer.result;
}

class SpUiTest : public ::testing::Test {
 protected:
  // The callback must be registered before any request, since without one the requests fail at
  // once.
  SpUiTest() { sp_.SetCallbackContext(TUISPIDLL_OBJECT_PROVIDERID, 5, &Callback); }

  brenmoor_testing::TempRoot root_;
  ui_testing::TestSP sp_;
};

TEST_F(SpUiTest, TheProviderIdOfALineOrPhoneComesFromTheAnswer) {
  DWORD id = 0;
  g_answer = {0xAB110302, 77, 0};
  EXPECT_EQ(sp_.GetLineProviderID(12, id), 0);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(g_lastType, TUISPIDLL_OBJECT_LINEID);
  EXPECT_EQ(g_lastId, 12u);
  EXPECT_EQ(sp_.GetPhoneProviderID(3, id), 0);
  EXPECT_EQ(g_lastType, TUISPIDLL_OBJECT_PHONEID);

  // The callback returns 0, but the code still equals the request, so 99 must not be taken as an
  // id. Lines and phones each report the failure with their own error constant.
  g_answer = {0xAB110301, 99, 0};  // not answered
  EXPECT_EQ(sp_.GetLineProviderID(12, id), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(sp_.GetPhoneProviderID(3, id), PHONEERR_OPERATIONFAILED);
}

TEST_F(SpUiTest, ThePermanentLineIdIsZeroUnlessAnswered) {
  DWORD id = 5;
  g_answer = {0xAB110304, 0x30002, 0};
  EXPECT_EQ(sp_.GetPermanentLineID(4, id), 0);
  EXPECT_EQ(id, 0x30002u);
  // A failing result is handed on unchanged, even a line error from a phone request, and the id is
  // cleared instead of keeping 0x30002 from the call before.
  g_answer = {0xAB110303, 0x30002, LINEERR_INVALLINEHANDLE};
  EXPECT_EQ(sp_.GetPermanentPhoneID(4, id), LINEERR_INVALLINEHANDLE) << "the callback's result";
  EXPECT_EQ(id, 0u);
}

TEST_F(SpUiTest, WithoutACallbackNothingIsAsked) {
  CServiceProviderUI bare(kProviderKey);
  DWORD id = 1;
  // The id starts at 1, so the zero checked at the end shows that it was cleared although no
  // request was sent.
  EXPECT_EQ(bare.GetLineProviderID(1, id), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(bare.GetPermanentLineID(1, id), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(id, 0u);
}

TEST_F(SpUiTest, AccessorsGiveTheirDefaultForAnotherTypeOrSize) {
  ASSERT_TRUE(sp_.SetDeviceString(4, u"Text", u"value"));
  // The value exists but holds text, so the number accessor falls back to its default of 9 just as
  // it would for a missing value.
  EXPECT_EQ(sp_.GetDeviceDWORD(4, u"Text", 9), 9u);
  EXPECT_EQ(sp_.GetDeviceString(4, u"Missing", u"dflt"), u"dflt");
  const BYTE three[3] = {1, 2, 3};
  ASSERT_TRUE(sp_.SetDeviceBinary(4, u"Bin", three, 3));
  // One byte less than the stored three, so the read has to fail and not return a cut value.
  BYTE buffer[2];
  DWORD size = sizeof(buffer);
  EXPECT_FALSE(sp_.GetDeviceBinary(4, u"Bin", buffer, size)) << "does not fit";
  EXPECT_EQ(sp_.GetDeviceString(4, u"Bin", u"dflt"), u"dflt");
  // A REG_DWORD of another size is not a value.
  ASSERT_TRUE(sp_.SetDeviceBinary(4, u"Short", three, 3));
  EXPECT_EQ(sp_.GetDeviceDWORD(4, u"Short", 9), 9u);
}

TEST_F(SpUiTest, DeleteKeyTreeRemovesEveryLevel) {
  HKEY hKey = nullptr;
  const std::u16string base = u"Software\\tree-test";
  // The tree has branches of different depth, and the parent keys are created along the way. A key
  // that has subkeys cannot be removed by a plain RegDeleteKey, so the deletion has to work from
  // the leaves upwards.
  for (LPCWSTR path : {u"\\a\\b\\c", u"\\a\\d", u"\\e"}) {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
  }
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_ALL_ACCESS, &hKey), ERROR_SUCCESS);
  EXPECT_TRUE(CServiceProviderUI::DeleteKeyTree(hKey, u"tree-test"));
  EXPECT_FALSE(CServiceProviderUI::DeleteKeyTree(hKey, u"tree-test")) << "nothing left to delete";
  RegCloseKey(hKey);
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, base.c_str(), 0, KEY_READ, &hKey), ERROR_SUCCESS);
}

TEST_F(SpUiTest, DeleteDeviceEntryTakesAKeyOrElseAValue) {
  // Storing a string for device 6 creates a key named Device6 under the provider key, and the next
  // line adds a value of the same name beside it. One name therefore stands for two entries, and
  // each delete call removes one of them, the key first.
  ASSERT_TRUE(sp_.SetDeviceString(6, u"FQDN", u"x"));
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"Device6", 6));
  EXPECT_TRUE(sp_.DeleteDeviceEntry(0, u"Device6")) << "the device key";
  EXPECT_EQ(sp_.GetDeviceString(6, u"FQDN", u"gone"), u"gone");
  EXPECT_EQ(sp_.GetDeviceDWORD(0, u"Device6", 0), 6u) << "the value stays while there was a key";
  EXPECT_TRUE(sp_.DeleteDeviceEntry(0, u"Device6")) << "then the value";
  EXPECT_EQ(sp_.GetDeviceDWORD(0, u"Device6", 0), 0u);
  // With both the key and the value gone, a third call has nothing to remove and reports failure.
  EXPECT_FALSE(sp_.DeleteDeviceEntry(0, u"Device6"));
}

}  // namespace
