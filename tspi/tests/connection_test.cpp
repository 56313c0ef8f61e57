// The connection base: device ids, TSPI and extension version negotiation, device classes.
#include <cstring>

#include "phone.h"
#include "queue_fixture.h"

namespace queue_test {
namespace {

using ConnectionTest = QueueTest;

TEST_F(ConnectionTest, InitRegistersTheDeviceIdAndSetDeviceIdMovesIt) {
  EXPECT_EQ(line->GetDeviceID(), kLineDeviceId);
  EXPECT_EQ(line->GetDeviceInfo(), device);
  EXPECT_EQ(provider->GetConnInfoFromLineDeviceID(kLineDeviceId), line);

  line->SetDeviceID(0x22);
  EXPECT_EQ(line->GetDeviceID(), 0x22u);
  EXPECT_EQ(provider->GetConnInfoFromLineDeviceID(0x22), line);
  // The trace writes the id in decimal: 0x22 is 34.
  EXPECT_TRUE(TraceContains("changing device id to 34"));
  EXPECT_TRUE(line->IsLineDevice());
  EXPECT_FALSE(line->IsPhoneDevice());
}

TEST_F(ConnectionTest, NegotiateVersion) {
  // The agreed version is the lower of the caller's highest and our 0x00030000. A highest of
  // 0x00010003 is accepted and 0x00010002 is too old, while a lowest above 0x00030000 leaves
  // nothing in common. A refusal still reports our 0x00030000 in the version.
  const struct {
    DWORD low, high;
    LONG result;
    DWORD version;
  } cases[] = {
      {0x00030001, 0x00040000, LINEERR_INCOMPATIBLEAPIVERSION, 0x00030000},  // caller starts above us
      {0x00010003, 0x00030000, 0, 0x00030000},
      {0x00010003, 0x00040000, 0, 0x00030000},
      {0x00010003, 0x00020001, 0, 0x00020001},  // we work at the caller's lower version
      {0x00010000, 0x00010003, 0, 0x00010003},
      {0x00010000, 0x00010002, LINEERR_INCOMPATIBLEAPIVERSION, 0x00030000},
  };
  for (const auto& c : cases) {
    DWORD version = 0;
    EXPECT_EQ(line->NegotiateVersion(c.low, c.high, version), c.result) << std::hex << c.low << "-" << c.high;
    EXPECT_EQ(version, c.version) << std::hex << c.low << "-" << c.high;
  }
}

TEST_F(ConnectionTest, ExtensionsAreUnavailableWithoutAnExtension) {
  // Starts at 1 to show that the refused call resets it to 0.
  DWORD version = 1;
  EXPECT_EQ(line->NegotiateExtVersion(0x00030000, 0, 0xFFFFFFFF, version), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(version, 0u);
  EXPECT_EQ(line->SelectExtVersion(0), LINEERR_OPERATIONUNAVAIL);
  // Filled with other values first, so the zeros must have been written by the call. Asking for
  // the id succeeds even without an extension; an id of all zeros says there is none.
  DWORD id[4] = {1, 2, 3, 4};
  EXPECT_EQ(line->GetExtensionID(id), 0);
  EXPECT_EQ(id[0] | id[1] | id[2] | id[3], 0u);
}

TEST_F(ConnectionTest, NegotiateExtVersion) {
  line->SetExtVersionInfo(0x00020000, 0x00010000, 11, 12, 13, 14);  // either order
  DWORD id[4] = {};
  line->GetExtensionID(id);
  EXPECT_EQ(id[0], 11u);
  EXPECT_EQ(id[3], 14u);

  // The line's range is 0x00010000 to 0x00020000, and the result is the lower of the two upper
  // ends. A caller's highest of 0x00030000 gives 0x00020000, and 0x00018000 gives itself. Unlike
  // NegotiateVersion, a refusal writes 0 and not our own version.
  const struct {
    DWORD tspiVersion, low, high;
    LONG result;
    DWORD version;
  } cases[] = {
      {0x00020000, 0x00010000, 0x00020000, LINEERR_INCOMPATIBLEAPIVERSION, 0},  // not the TSPI version in use
      {0x00030000, 0x00010000, 0x00030000, 0, 0x00020000},                      // our highest
      {0x00030000, 0x00010000, 0x00018000, 0, 0x00018000},                      // capped at the caller's
      {0x00030000, 0x00030000, 0x00040000, LINEERR_INCOMPATIBLEAPIVERSION, 0},  // above our range
      {0x00030000, 0x00000001, 0x00000002, LINEERR_INCOMPATIBLEAPIVERSION, 0},  // below it
  };
  for (const auto& c : cases) {
    DWORD version = 1;
    EXPECT_EQ(line->NegotiateExtVersion(c.tspiVersion, c.low, c.high, version), c.result) << std::hex << c.low;
    EXPECT_EQ(version, c.version) << std::hex << c.low;
  }
}

TEST_F(ConnectionTest, SelectedExtVersionDecidesLaterNegotiations) {
  // The widest range, so that only the selected version can limit the results below.
  line->SetExtVersionInfo(0, 0xFFFFFFFF, 0, 0, 0, 0);
  DWORD version = 0;
  EXPECT_EQ(line->NegotiateExtVersion(0x00030000, 0x10, 0x20, version), 0);
  EXPECT_EQ(version, 0x20u);

  // Once 0x15 is selected, it's the only answer: 0x10 to 0x20 gives 0x15 instead of 0x20, and 0x16
  // to 0x20 is refused because 0x15 lies outside. The error is then the one for extension
  // versions, not the API version error that a missed range gives.
  EXPECT_EQ(line->SelectExtVersion(0x15), 0);
  EXPECT_EQ(line->NegotiateExtVersion(0x00030000, 0x10, 0x20, version), 0);
  EXPECT_EQ(version, 0x15u);
  EXPECT_EQ(line->NegotiateExtVersion(0x00030000, 0x16, 0x20, version), LINEERR_INCOMPATIBLEEXTVERSION);
  // Selecting 0 cancels the selection, and the range refused a moment ago works again.
  EXPECT_EQ(line->SelectExtVersion(0), 0);
  EXPECT_EQ(line->NegotiateExtVersion(0x00030000, 0x16, 0x20, version), 0);

  // 0x0F and 0x21 lie just outside this range on either side. 0 lies outside too but must be
  // accepted, because it cancels a selection.
  line->SetExtVersionInfo(0x10, 0x20, 0, 0, 0, 0);
  EXPECT_EQ(line->SelectExtVersion(0x0F), LINEERR_INCOMPATIBLEEXTVERSION);
  EXPECT_EQ(line->SelectExtVersion(0x21), LINEERR_INCOMPATIBLEEXTVERSION);
  EXPECT_EQ(line->SelectExtVersion(0), 0);
}

// lineGetID of a device class into a VARSTRING with room for `dataSize` bytes.
struct VarString {
  explicit VarString(DWORD dataSize) : bytes(sizeof(VARSTRING) + dataSize) {
    // The total size tells the callee how much room it has, and the caller must set it. The vector
    // starts the remaining bytes at zero.
    Header()->dwTotalSize = static_cast<DWORD>(bytes.size());
  }
  VARSTRING* Header() { return reinterpret_cast<VARSTRING*>(bytes.data()); }
  // The offset counts from the start of the structure and is filled in by GetID, so this is
  // meaningful only after a successful call.
  const BYTE* Data() { return bytes.data() + Header()->dwStringOffset; }
  std::vector<BYTE> bytes;
};

TEST_F(ConnectionTest, GetIdCopiesTheDeviceClassByItsFormat) {
  line->AddDeviceClassString(u"comm/datamodem/portname", u"COM\u00e91", STRINGFORMAT_ASCII);
  line->AddDeviceClassString(u"wave/name", u"Wave", STRINGFORMAT_UNICODE);
  line->AddDeviceClassDWord(u"tapi/line", 0x10);

  // The sizes include the terminator: five ANSI characters and one zero byte make 6, and "Wave"
  // with its terminator makes five 16-bit units or 10 bytes. The DWORD is copied as 4 bytes,
  // lowest first, without a terminator.
  const struct {
    const char16_t* deviceClass;
    DWORD format;
    std::vector<BYTE> data;
  } cases[] = {
      {u"comm/datamodem/portname", STRINGFORMAT_ASCII, {'C', 'O', 'M', 0xE9, '1', 0}},  // ANSI, terminator counted
      {u"WAVE/Name", STRINGFORMAT_UNICODE, {'W', 0, 'a', 0, 'v', 0, 'e', 0, 0, 0}},     // names ignore case
      {u"tapi/line", STRINGFORMAT_BINARY, {0x10, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    VarString out(64);
    ASSERT_EQ(line->GetID(c.deviceClass, out.Header(), GetCurrentProcess()), 0);
    EXPECT_EQ(out.Header()->dwStringFormat, c.format);
    ASSERT_EQ(out.Header()->dwStringSize, c.data.size());
    EXPECT_EQ(std::vector<BYTE>(out.Data(), out.Data() + c.data.size()), c.data);
  }
}

TEST_F(ConnectionTest, GetIdOfAnUnknownClassWritesNothing) {
  VarString out(16);
  // A marker that would be overwritten if the size were reported before the class is looked up.
  out.Header()->dwNeededSize = 0x77;
  EXPECT_EQ(line->GetID(u"tapi/phone", out.Header(), GetCurrentProcess()), LINEERR_INVALDEVICECLASS);
  EXPECT_EQ(out.Header()->dwNeededSize, 0x77u);
}

TEST_F(ConnectionTest, AddingAClassAgainReplacesIt) {
  line->AddDeviceClassDWord(u"tapi/line", 1);
  line->AddDeviceClassDWord(u"tapi/line", 2);
  const DeviceClassEntry* entry = line->GetDeviceClass(u"tapi/line");
  ASSERT_NE(entry, nullptr);
  DWORD value = 0;
  // Copied out bytewise, since the entry hands out raw data that need not be aligned for a DWORD.
  std::memcpy(&value, entry->GetData(), sizeof(value));
  EXPECT_EQ(value, 2u);
  EXPECT_FALSE(entry->HasHandle());
  EXPECT_EQ(line->GetDeviceClass(u"tapi/phone"), nullptr);
}

// A phone with an empty handler map of its own.
class TestPhone : public CTSPIPhoneConnection {
 public:
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }

 private:
  // Static, so the pointer handed out stays valid after a phone is gone. All phones of this class
  // share the map.
  static inline TSPIREQUESTMAP s_map;
};

TEST_F(ConnectionTest, PhoneAnswersWithPhoneErrorCodes) {
  auto* phone = new TestPhone;
  phone->Init(device, 0x40);
  EXPECT_TRUE(phone->IsPhoneDevice());
  EXPECT_FALSE(phone->IsLineDevice());

  auto* request = new TestRequest(log, "P");
  request->InitForConnection(phone, REQUEST_SETRING, 0x200);
  // The request may be finished and released inside the add, so the test keeps a reference of its
  // own to read the result afterwards.
  request->AddRef();
  // The add succeeds even though the request then fails at once: no handler takes it, and it's
  // completed with the phone's error code, not the line's.
  ASSERT_TRUE(phone->AddAsynchRequest(request));
  EXPECT_EQ(request->GetResult(), PHONEERR_OPERATIONFAILED);
  EXPECT_TRUE(log.Contains("tapi P " + Hex(PHONEERR_OPERATIONFAILED)));
  request->DecRef();

  VARSTRING out{};
  // Room for the header alone is enough, because an unknown class is refused before any data is
  // copied.
  out.dwTotalSize = sizeof(VARSTRING);
  EXPECT_EQ(phone->GetID(u"tapi/line", &out, GetCurrentProcess()), PHONEERR_INVALDEVICECLASS);
  phone->DecRef();
}

}  // namespace
}  // namespace queue_test
