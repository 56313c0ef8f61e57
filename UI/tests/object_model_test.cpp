// The UI's object model in the device stream: loading and saving devices with their counts, the
// layouts of lines, addresses and phones with the version tag, and the failures a stored stream
// can hold.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/format.h"
#include "platform/text.h"
#include "regstream.h"
#include "ui_test_support.h"

namespace {

using tsplib::TRegstream;
using ui_testing::kProviderKey;

// A stream in memory that cannot step back, as the base stream.
class PlainStream : public tsplib::TStream {
 public:
  // A read is all or nothing: when fewer bytes remain than asked for, nothing is copied and the
  // position stays, so a short stream shows up as a failed read and not as partial data.
  bool Read(LPVOID lpBuffer, DWORD dwCount) override {
    if (m_read + dwCount > m_bytes.size()) return false;
    std::copy_n(m_bytes.data() + m_read, dwCount, static_cast<BYTE*>(lpBuffer));
    m_read += dwCount;
    return true;
  }
  // Bytes are appended whatever the read position is, so a test can write an object and then read
  // it back from the start through the same stream.
  bool Write(LPCVOID lpBuffer, DWORD dwCount) override {
    m_bytes.insert(m_bytes.end(), static_cast<const BYTE*>(lpBuffer), static_cast<const BYTE*>(lpBuffer) + dwCount);
    return true;
  }
  size_t Readable() const override { return m_bytes.size() - m_read; }

 private:
  std::vector<BYTE> m_bytes;
  size_t m_read = 0;
};

class ObjectModelTest : public ::testing::Test {
 protected:
  // Trace entries outlive a single test, so they are dropped here; otherwise a search for a trace
  // could match one left by an earlier test.
  ObjectModelTest() { platform::ClearDebugOutput(); }

  // The device key exists and the profile is the UI's.
  void PrepareDevice(DWORD dwId) {
    // Without UseZorUI a device gets no stream at all, so this must be set before a test saves or
    // loads. The zero LineCount is there to bring the device's own key into being.
    ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"UseZorUI", 1));
    ASSERT_TRUE(sp_.SetDeviceDWORD(dwId, u"LineCount", 0));
  }

  // Reads the raw bytes through a newly opened stream, so it sees what reached the registry and
  // not what a saving object still holds in memory.
  std::vector<BYTE> StoredStream(DWORD dwId) {
    TRegstream stream(dwId, kProviderKey);
    stream.Open();
    std::vector<BYTE> bytes(stream.Readable());
    EXPECT_TRUE(stream.Read(bytes.data(), static_cast<DWORD>(bytes.size())));
    return bytes;
  }

  // Declared before the provider object so that the temporary root is built first and destroyed
  // last.
  brenmoor_testing::TempRoot root_;
  CServiceProviderUI sp_{kProviderKey};
};

TEST_F(ObjectModelTest, ADeviceWithoutChildrenStoresItsIdAndZeroCounts) {
  sp_.AddDevice(42);
  PrepareDevice(42);
  sp_.SaveObjects();
  EXPECT_EQ(sp_.GetDeviceDWORD(0, u"DeviceCount"), 1u);
  EXPECT_EQ(sp_.GetDeviceDWORD(0, u"Device0"), 42u);
  // The default of 99 tells a stored zero from a missing value, which would read as 99.
  for (LPCWSTR name : {u"LineCount", u"PhoneCount", u"AgentActivityCount", u"AgentGroupCount"})
    EXPECT_EQ(sp_.GetDeviceDWORD(42, name, 99), 0u) << platform::WideToUtf8(name);
  const std::vector<BYTE> bytes = StoredStream(42);
  // The id is a little-endian DWORD: 42 is stored as 2A 00 00 00. Byte 0 is therefore 42, bytes 1
  // to 3 are zero, and byte 4 already belongs to the field after the id.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 42);
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3] | bytes[4], 0) << "the provider id, then nothing";
}

TEST_F(ObjectModelTest, SavingNoDevicesDeletesOnlyUseZorUI) {
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"UseZorUI", 1));
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"DeviceCount", 1));
  sp_.SaveObjects();
  // The default 7 comes back only because the value is gone; it was 1 before the save. DeviceCount
  // keeps its old 1 although there are no devices, so the save does not rewrite the count in this
  // case.
  EXPECT_EQ(sp_.GetDeviceDWORD(0, u"UseZorUI", 7), 7u);
  EXPECT_EQ(sp_.GetDeviceDWORD(0, u"DeviceCount"), 1u);
}

TEST_F(ObjectModelTest, AMissingIndexValueLoadsTheIndexAsTheId) {
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"UseZorUI", 1));
  // Three indexes give two devices: index 0 holds the id 0 and is passed over, index 1 gives 9,
  // and index 2 has no value and so gives its own number, 2.
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"DeviceCount", 3));
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"Device0", 0));  // skipped
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"Device1", 9));
  sp_.LoadObjects();
  ASSERT_EQ(sp_.GetDeviceCount(), 2u);
  EXPECT_EQ(sp_.GetDevice(0)->GetProviderID(), 9u);
  EXPECT_EQ(sp_.GetDevice(1)->GetProviderID(), 2u) << "index 2 without a value";
}

TEST_F(ObjectModelTest, WithoutUseZorUINoStreamIsOpened) {
  // The device exists in memory, but PrepareDevice was not called, so UseZorUI is missing and the
  // stream is refused.
  CTSPUIDevice* pDevice = sp_.AddDevice(5);
  EXPECT_EQ(pDevice->OpenStream(), nullptr);
}

TEST_F(ObjectModelTest, ChildrenComeBackAsTheyWereStored) {
  const DWORD block[4] = {11, 12, 13, 14};
  {
    CTSPUIDevice* pDevice = sp_.AddDevice(8);
    PrepareDevice(8);
    auto pLine = std::make_unique<CTSPUILineConnection>(100, 2, u"line one");
    pLine->SetGuid(0, GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
    // The ten numbers around the block are 1 to 10 in argument order, four before it and six
    // after, so the loop further down can compare each value with its own position and would catch
    // two swapped fields.
    pLine->AddAddress(std::make_unique<CTSPUIAddressInfo>(u"first", u"second", false, true, 1, 2, 3, 4, block, 5,
                                                          6, 7, 8, 9, 10));
    pDevice->AddLine(std::move(pLine));
    pDevice->AddPhone(std::make_unique<CTSPUIPhoneConnection>());
    pDevice->Activities().push_back({3, u"lunch"});
    pDevice->Groups().push_back({{1, 2, 3, 4}, u"sales"});
    sp_.SaveObjects();
  }
  // A second provider object starts without devices, so whatever it returns must have come from
  // the registry and not from the objects that were saved.
  CServiceProviderUI loaded(kProviderKey);
  loaded.LoadObjects();
  ASSERT_EQ(loaded.GetDeviceCount(), 1u);
  CTSPUIDevice* pDevice = loaded.GetDevice(0);
  ASSERT_EQ(pDevice->GetLineCount(), 1u);
  const CTSPUILineConnection* pLine = pDevice->GetLine(0);
  EXPECT_EQ(pLine->GetDeviceID(), 100u);
  EXPECT_EQ(pLine->GetLineType(), 2);
  EXPECT_EQ(pLine->GetName(), u"line one");
  EXPECT_EQ(pLine->GetGuid(0).Data1, 1u);
  ASSERT_EQ(pLine->GetAddressCount(), 1u);
  const CTSPUIAddressInfo* pAddress = pLine->GetAddress(0);
  EXPECT_EQ(pAddress->First(), u"first");
  EXPECT_EQ(pAddress->Second(), u"second");
  // Value counts from 1, unlike the indexes of lines, addresses and block entries.
  for (size_t n = 1; n <= 10; ++n) EXPECT_EQ(pAddress->Value(n), n);
  EXPECT_EQ(pAddress->Block()[3], 14u);
  EXPECT_EQ(pDevice->GetPhoneCount(), 1u);
  ASSERT_EQ(pDevice->Activities().size(), 1u);
  EXPECT_EQ(pDevice->Activities()[0].name, u"lunch");
  ASSERT_EQ(pDevice->Groups().size(), 1u);
  EXPECT_EQ(pDevice->Groups()[0].dwGroupId[2], 3u);
  EXPECT_EQ(pDevice->Groups()[0].name, u"sales");
}

TEST_F(ObjectModelTest, ALineWithoutVersionTagIsReadFromItsFirstByteWithoutGuids) {
  PrepareDevice(3);
  {
    TRegstream stream(3, kProviderKey);
    stream.Open();
    // No tag: the device id comes first; then type, phone, name, no addresses, flag, and bytes
    // that would be GUIDs to a reader that took them.
    stream << DWORD{77} << LONG{1} << DWORD{0xFFFFFFFF} << u"old" << DWORD{0} << true << DWORD{0xDEAD};
    // The bytes must be flushed before the second stream below opens the same device, since that
    // one reads the stored form.
    ASSERT_TRUE(stream.Flush());
  }
  TRegstream stream(3, kProviderKey);
  stream.Open();
  CTSPUILineConnection line;
  line.read(stream);
  EXPECT_EQ(line.GetDeviceID(), 77u);
  EXPECT_EQ(line.GetName(), u"old");
  // A zero GUID alone would not prove the point, as a reader could have taken zeros; the 0xDEAD
  // still waiting in the stream shows that the read stopped after the flag.
  EXPECT_EQ(line.GetGuid(0).Data1, 0u);
  DWORD dwNext = 0;
  stream >> dwNext;
  EXPECT_EQ(dwNext, 0xDEADu) << "the GUIDs were not read";
}

TEST_F(ObjectModelTest, AStreamThatCannotStepBackCarriesNoVersionTag) {
  PlainStream stream;
  // The reader must cope with the missing tag by taking the first DWORD, 5, as the device id,
  // without going back in the stream.
  CTSPUILineConnection(5, 1, u"x").write(stream);
  CTSPUILineConnection line;
  line.read(stream);
  EXPECT_EQ(line.GetDeviceID(), 5u);
  EXPECT_EQ(line.GetName(), u"x");
}

TEST_F(ObjectModelTest, AStoredCountBeyondTheStreamFailsThatObjectOnly) {
  PrepareDevice(4);
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"DeviceCount", 1));
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"Device0", 4));
  // The device key promises one line and one activity, while the stream below breaks off inside
  // the line, so loading has to cope with the failure and still finish the device.
  ASSERT_TRUE(sp_.SetDeviceDWORD(4, u"LineCount", 1));
  ASSERT_TRUE(sp_.SetDeviceDWORD(4, u"AgentActivityCount", 1));
  {
    TRegstream stream(4, kProviderKey);
    stream.Open();
    // A line whose address count claims far more than the stream holds.
    stream << DWORD{4} << DWORD{tsplibui::kVersionTagBase + 3} << DWORD{1} << LONG{1} << DWORD{0} << u"l"
           << DWORD{0x10000000};
    ASSERT_TRUE(stream.Flush());
  }
  sp_.LoadObjects();
  ASSERT_EQ(sp_.GetDeviceCount(), 1u);
  // The load does not drop the device or the line when the address count 0x10000000 cannot be met;
  // the failure is reported only in the trace.
  EXPECT_EQ(sp_.GetDevice(0)->GetLineCount(), 1u) << "the line is kept with what it read";
  EXPECT_TRUE(ui_testing::AnyTraceContains(u"Caught exception [operator>>(unsigned long)] reading information from stream"));
}

TEST_F(ObjectModelTest, AnEmptyTextReadsAsEmpty) {
  PlainStream stream;
  stream << DWORD{0};
  // The text starts out filled, so the check fails if a stored length of zero merely leaves the
  // target untouched.
  std::u16string text = u"before";
  stream >> text;
  EXPECT_EQ(text, u"");
}

TEST_F(ObjectModelTest, LinesAndPhonesKeepTheirAssociationOnBothSides) {
  CTSPUIDevice* pDevice = sp_.AddDevice(1);
  pDevice->AddLine(std::make_unique<CTSPUILineConnection>(10, 1, u"a"));
  auto pPhone = std::make_unique<CTSPUIPhoneConnection>();
  // The ids 10 for the line and 20 for the phone are what the association calls take and return;
  // they are not positions in the device's lists.
  pPhone->SetDeviceID(20);
  pDevice->AddPhone(std::move(pPhone));
  CTSPUILineConnection* pLine = pDevice->GetLine(0);
  CTSPUIPhoneConnection* pPhoneConn = pDevice->GetPhone(0);

  // Set on the line only, yet the phone must answer with the line's id: one call keeps both ends
  // in step.
  pLine->SetAssociatedPhone(20);
  EXPECT_EQ(pLine->GetAssociatedPhone(), 20u);
  EXPECT_EQ(pPhoneConn->GetAssociatedLine(), 10u);
  // An unknown id does not leave the earlier pair standing. Both ends go back to 0xFFFFFFFF, which
  // means no association.
  pLine->SetAssociatedPhone(21);  // no such phone
  EXPECT_EQ(pLine->GetAssociatedPhone(), 0xFFFFFFFFu);
  EXPECT_EQ(pPhoneConn->GetAssociatedLine(), 0xFFFFFFFFu) << "the old phone was let go";
  // The same link made from the phone's end, to show that either side may start it.
  pPhoneConn->SetAssociatedLine(10);
  EXPECT_EQ(pLine->GetAssociatedPhone(), 20u);
}

TEST_F(ObjectModelTest, ObjectsAreMadeOnlyAsTheExpectedClass) {
  // A line's class does not derive from the device class, so nothing is made; CUIDevice does
  // derive from it and is accepted where the base is expected.
  EXPECT_EQ(CreateObjectAs<CTSPUIDevice>(RuntimeClassOf<CTSPUILineConnection>()), nullptr);
  EXPECT_NE(CreateObjectAs<CTSPUIDevice>(RuntimeClassOf<CUIDevice>()), nullptr);
}

}  // namespace
