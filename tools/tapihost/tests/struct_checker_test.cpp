// The structure checker against hand-made structures: one well-formed LINEDEVCAPS, then one
// fault at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/tapi.h"
#include "tapihost/struct_checker.h"
#include "tapihost/var_buffer.h"

namespace tapihost {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr DWORD kVersion3 = 0x00030000;
// The filled structure uses 326 bytes, which leaves 74 free, so the total gets in the way of no
// case but those that change the sizes.
constexpr DWORD kTotal = 400;

// A LINEDEVCAPS as a 3.0 provider fills it: fixed part, line name "Alice" at 292, the device
// classes right after it, 30 bytes left over.
class WellFormedCaps : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_.Reset(kTotal);
    caps()->dwStringFormat = STRINGFORMAT_UNICODE;
    // Used size starts at the end of the fixed part, because Append puts each block where the used
    // bytes end: the name at 292, then the classes at 304.
    caps()->dwUsedSize = sizeof(LINEDEVCAPS);
    Append(&LINEDEVCAPS::dwLineNameSize, &LINEDEVCAPS::dwLineNameOffset, u"Alice", sizeof(u"Alice"));
    // The literal's own \0 plus the implied one give the list its two closing NULs: 9 + 2
    // characters of 2 bytes are 22 bytes.
    Append(&LINEDEVCAPS::dwDeviceClassesSize, &LINEDEVCAPS::dwDeviceClassesOffset, u"tapi/line\0",
           sizeof(u"tapi/line\0"));
    caps()->dwNeededSize = caps()->dwUsedSize;
  }

  LINEDEVCAPS* caps() { return buffer_.As<LINEDEVCAPS>(); }
  BYTE* bytes() { return static_cast<BYTE*>(buffer_.data()); }

  // Takes the size and offset fields as member pointers, so one helper serves any block. The
  // offset must be stored before dwUsedSize grows, or it would point behind the data. Nothing
  // checks the room left; the caller must stay within kTotal.
  void Append(DWORD LINEDEVCAPS::*size, DWORD LINEDEVCAPS::*offset, const void* data, DWORD length) {
    std::memcpy(bytes() + caps()->dwUsedSize, data, length);
    caps()->*offset = caps()->dwUsedSize;
    caps()->*size = length;
    caps()->dwUsedSize += length;
  }

  std::vector<std::string> Check(DWORD version = kVersion3) {
    // The buffer's real size is passed beside the structure, which lets the checker notice a
    // dwTotalSize that was overwritten.
    return CheckStructure(StructKind::LineDevCaps, buffer_.data(), buffer_.size(), version);
  }

  VarBuffer buffer_;
};

TEST_F(WellFormedCaps, IsAccepted) { EXPECT_THAT(Check(), IsEmpty()); }

struct Fault {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::function<void(LINEDEVCAPS*, BYTE*)> apply;
  const char* finding;
};

// Test names and failure messages show the case's name.
void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class CapsFault : public WellFormedCaps, public ::testing::WithParamInterface<Fault> {};

TEST_P(CapsFault, IsReported) {
  GetParam().apply(caps(), bytes());
  // Exactly one finding is allowed, so a fault must not set off a second one. The wrapping offset
  // shows why the sum needs care: 0xFFFFFFF8 + 12 is 4 in 32 bits, which would look well inside
  // the 326 used bytes.
  EXPECT_THAT(Check(), ElementsAre(HasSubstr(GetParam().finding)));
}

// The name "Alice" is 12 bytes at 292; the classes 22 bytes at 304; dwUsedSize 326.
const Fault kFaults[] = {
    {"OffsetPastUsed", [](LINEDEVCAPS* c, BYTE*) { c->dwLineNameOffset = 320; },
     "LINEDEVCAPS.dwLineNameOffset 320 + 12 past dwUsedSize 326"},
    {"OffsetWrapsAround", [](LINEDEVCAPS* c, BYTE*) { c->dwLineNameOffset = 0xFFFFFFF8; },
     "dwLineNameOffset 4294967288 + 12 past dwUsedSize"},
    {"OddTextSize", [](LINEDEVCAPS* c, BYTE*) { c->dwLineNameSize = 11; }, "dwLineNameSize 11 is odd"},
    {"MissingTerminator", [](LINEDEVCAPS* c, BYTE* b) { std::memcpy(b + 302, u"X", 2); },
     "dwLineName text (12 bytes at 292) does not end in a NUL"},
    {"ListWithoutTerminator", [](LINEDEVCAPS* c, BYTE*) { c->dwDeviceClassesSize = 18; },
     "dwDeviceClasses text (18 bytes at 304) does not end in a NUL"},
    {"UsedAboveTotal",
     [](LINEDEVCAPS* c, BYTE*) {
       // Both sizes are raised together; with dwNeededSize left at 326 the checker would also
       // report it as below dwUsedSize.
       c->dwUsedSize = kTotal + 4;
       c->dwNeededSize = kTotal + 4;
     },
     "dwUsedSize 404 > dwTotalSize 400"},
    {"BlockInFixedPart", [](LINEDEVCAPS* c, BYTE*) { c->dwLineNameOffset = 40; },
     "dwLineNameOffset 40 lies inside the fixed part (292 bytes)"},
    {"NeededBelowUsed", [](LINEDEVCAPS* c, BYTE*) { c->dwNeededSize = 300; }, "dwNeededSize 300 < dwUsedSize 326"},
    {"TotalChanged", [](LINEDEVCAPS* c, BYTE*) { c->dwTotalSize = 1000; },
     "dwTotalSize changed from 400 to 1000"},
    {"UnknownStringFormat", [](LINEDEVCAPS* c, BYTE*) { c->dwStringFormat = 9; }, "dwStringFormat 9"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CapsFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WellFormedCaps, FixedPartFollowsTheNegotiatedVersion) {
  // Laid out for TSPI 2.x: texts from 252 on. Right for 2.x, wrong for a 3.0 line.
  caps()->dwLineNameOffset = 252;
  std::memcpy(bytes() + 252, u"Alice", sizeof(u"Alice"));
  // The classes still point at 304, past the new used size, so their block is emptied to keep it
  // out of the findings.
  caps()->dwDeviceClassesSize = 0;
  // 252 bytes of fixed part plus 12 for the name.
  caps()->dwUsedSize = caps()->dwNeededSize = 264;
  EXPECT_THAT(Check(0x00020000), IsEmpty());
  // The same bytes now give two findings, and ElementsAre fixes their order: sizes first, then the
  // block.
  EXPECT_THAT(Check(kVersion3), ElementsAre(HasSubstr("dwUsedSize 264 below the fixed size 292 of version 0x00030000"),
                                            HasSubstr("dwLineNameOffset 252 lies inside the fixed part")));
}

TEST_F(WellFormedCaps, NarrowTextFollowsTheStringFormat) {
  caps()->dwStringFormat = STRINGFORMAT_ASCII;
  std::memcpy(bytes() + 292, "Alice", 6);
  // Six one-byte characters with the NUL. The classes keep their two-byte text, which still ends
  // in zero bytes and so passes as narrow text too.
  caps()->dwLineNameSize = 6;
  EXPECT_THAT(Check(), IsEmpty());
  caps()->dwLineNameSize = 5;  // "Alice" without its NUL
  EXPECT_THAT(Check(), ElementsAre(HasSubstr("dwLineName text (5 bytes at 292) does not end in a NUL")));
}

TEST(StructChecker, EmptyBlockMayKeepItsOffset) {
  // An activity list whose entries did not fit: offset set, size 0.
  VarBuffer buffer(24);
  auto* list = buffer.As<LINEAGENTACTIVITYLIST>();
  list->dwUsedSize = 24;
  // Room for the 24 fixed bytes and two entries of 12 bytes each. Needed may exceed used, and an
  // entry count without entries is no fault here.
  list->dwNeededSize = 48;
  list->dwNumEntries = 2;
  list->dwListOffset = 24;
  EXPECT_THAT(CheckStructure(StructKind::LineAgentActivityList, buffer.data(), buffer.size(), kVersion3), IsEmpty());
}

TEST(StructChecker, BinaryStringMayHaveAnyLength) {
  VarBuffer buffer(27);
  auto* id = buffer.As<VARSTRING>();
  // 24 fixed bytes and a string of 3, which starts right behind them.
  id->dwUsedSize = id->dwNeededSize = 27;
  id->dwStringFormat = STRINGFORMAT_BINARY;
  id->dwStringSize = 3;
  id->dwStringOffset = 24;
  EXPECT_THAT(CheckStructure(StructKind::VarString, buffer.data(), buffer.size(), kVersion3), IsEmpty());
  // Only the format changes, and the odd length becomes a fault. It is the single finding: no
  // missing terminator is reported on top.
  id->dwStringFormat = STRINGFORMAT_UNICODE;
  EXPECT_THAT(CheckStructure(StructKind::VarString, buffer.data(), buffer.size(), kVersion3),
              ElementsAre(HasSubstr("VARSTRING.dwStringSize 3 is odd")));
}

TEST(StructChecker, BufferTooSmallForTheSizesIsReportedWithoutReading) {
  BYTE tiny[8] = {};
  // Eight bytes cannot hold the three leading size fields, which take 12, so the check must end
  // with this one finding.
  EXPECT_THAT(CheckStructure(StructKind::LineCallStatus, tiny, sizeof tiny, kVersion3),
              ElementsAre(HasSubstr("LINECALLSTATUS: a buffer of 8 bytes has no room for its sizes")));
}

TEST(StructChecker, FixedSizesByVersion) {
  struct Case {
    StructKind kind;
    DWORD version;
    DWORD size;
  };
  // The fixed part grows with the version: LINEDEVCAPS goes from 236 bytes at 1.3 to 240 at 1.4,
  // 252 at 2.1 and 292 at 3.0. A wrong size here would shift the limit that tells a block inside
  // the fixed part from a valid one.
  const Case cases[] = {
      {StructKind::LineDevCaps, 0x00010003, 236},     {StructKind::LineDevCaps, 0x00010004, 240},
      {StructKind::LineDevCaps, 0x00020001, 252},     {StructKind::LineDevCaps, 0x00030000, 292},
      {StructKind::LineDevStatus, 0x00010004, 76},    {StructKind::LineDevStatus, 0x00020000, 88},
      {StructKind::LineAddressCaps, 0x00010003, 176}, {StructKind::LineAddressCaps, 0x00010004, 180},
      {StructKind::LineAddressCaps, 0x00030000, 228}, {StructKind::LineCallInfo, 0x00010004, 296},
      {StructKind::LineCallInfo, 0x00020002, 324},    {StructKind::LineCallInfo, 0x00030000, 344},
      {StructKind::LineCallStatus, 0x00010004, 36},   {StructKind::LineCallStatus, 0x00020000, 56},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FixedSize(c.kind, c.version), c.size) << StructName(c.kind) << " version " << std::hex << c.version;
}

}  // namespace
}  // namespace tapihost
