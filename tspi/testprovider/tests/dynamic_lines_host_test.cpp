// Lines created and removed at run time, as TAPI sees them: LINE_CREATE with a temporary id
// that providerCreateLineDevice turns into a device id the line then opens under, and
// LINE_REMOVE with the line's device id.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "dm_host_fixture.h"

namespace dmtest {
namespace {

using tapihost::IsLineCreated;
using tapihost::Record;
using tapihost::RecordKind;

class DynamicLines : public DMHostTest {
 protected:
  // Adds a line and waits for TAPI's answer; the new device id, or kNoDevice.
  DWORD AddAnsweredLine(DWORD* pdwTempId = nullptr) {
    const DWORD dwTempId = control_->AddLine(kProviderId);
    EXPECT_NE(dwTempId, 0u);
    if (pdwTempId != nullptr) *pdwTempId = dwTempId;
    auto created = host_.WaitForEvent(IsLineCreated(dwTempId), kWait);
    EXPECT_TRUE(created) << "no providerCreateLineDevice for temp " << dwTempId;
    if (!created) return tapihost::kNoDevice;
    EXPECT_EQ(created->result, 0);
    return created->deviceId;
  }

  static tapihost::RecordFilter IsLineRemove() {
    return [](const Record& r) { return r.kind == RecordKind::CreateEvent && r.message == LINE_REMOVE; };
  }
};

TEST_F(DynamicLines, AnnouncedWithTheProviderHandleAndATemporaryIdTapiAnswers) {
  ASSERT_TRUE(Start(2));
  const DWORD dwTempId = control_->AddLine(kProviderId);
  ASSERT_NE(dwTempId, 0u);
  auto announce = host_.WaitForEvent(
      [](const Record& r) { return r.kind == RecordKind::CreateEvent && r.message == LINE_CREATE; }, kWait);
  ASSERT_TRUE(announce);
  EXPECT_EQ(announce->param1, reinterpret_cast<DWORD_PTR>(host_.ProviderHandle()));
  EXPECT_EQ(announce->param2, dwTempId);
  EXPECT_EQ(announce->param3, 0u);

  auto created = host_.WaitForEvent(IsLineCreated(dwTempId), kWait);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->result, 0);
  EXPECT_EQ(created->deviceId, 2u);  // the next free device id after the two enumerated
  EXPECT_EQ(control_->DeviceIdOfTemporary(dwTempId), 2u);
}

TEST_F(DynamicLines, OpenUnderTheirNewDeviceIdBesideTheEnumeratedLines) {
  ASSERT_TRUE(Start(2));
  ASSERT_EQ(host_.OpenLine(0), 0);
  const DWORD dwDeviceId = AddAnsweredLine();
  ASSERT_EQ(dwDeviceId, 2u);
  EXPECT_EQ(host_.OpenLine(dwDeviceId), 0);
  // The enumerated lines keep their ids.
  EXPECT_EQ(host_.OpenLine(1), 0);
  EXPECT_NE(control_->GetTickCount(0), 0xFFFFFFFFu);
  EXPECT_NE(control_->GetTickCount(1), 0xFFFFFFFFu);
  EXPECT_NE(control_->GetTickCount(dwDeviceId), 0xFFFFFFFFu);
}

TEST_F(DynamicLines, EachLineGetsATemporaryIdAndADeviceIdOfItsOwn) {
  ASSERT_TRUE(Start(1));
  std::set<DWORD> tempIds, deviceIds;
  for (int i = 0; i < 4; ++i) {
    DWORD dwTempId = 0;
    const DWORD dwDeviceId = AddAnsweredLine(&dwTempId);
    tempIds.insert(dwTempId);
    deviceIds.insert(dwDeviceId);
    EXPECT_EQ(host_.OpenLine(dwDeviceId), 0);
  }
  EXPECT_EQ(tempIds.size(), 4u);
  EXPECT_EQ(deviceIds, (std::set<DWORD>{1, 2, 3, 4}));
}

struct RemoveCase {
  const char* name;
  bool fDynamic;  // a line created at run time, else an enumerated one
  bool fOpen;     // open when it is removed
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class LineRemoval : public DynamicLines, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(LineRemoval, SendsLineRemoveWithTheDeviceId) {
  ASSERT_TRUE(Start(2));
  const DWORD dwDeviceId = GetParam().fDynamic ? AddAnsweredLine() : 1;
  ASSERT_NE(dwDeviceId, tapihost::kNoDevice);
  if (GetParam().fOpen) {
    ASSERT_EQ(host_.OpenLine(dwDeviceId), 0);
  }

  ASSERT_EQ(control_->RemoveLine(dwDeviceId), 0);
  auto removed = host_.WaitForEvent(IsLineRemove(), kWait);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->param1, dwDeviceId);
  EXPECT_EQ(removed->htLine, nullptr);
  EXPECT_EQ(removed->htCall, nullptr);
  // Only that line went.
  for (const tapihost::LineEntry& line : host_.Lines()) {
    EXPECT_EQ(line.removed, line.deviceId == dwDeviceId) << line.deviceId;
  }
}

const RemoveCase kRemoveCases[] = {
    {"EnumeratedClosed", false, false},
    {"EnumeratedOpen", false, true},
    {"DynamicClosed", true, false},
    {"DynamicOpen", true, true},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineRemoval, ::testing::ValuesIn(kRemoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DynamicLines, RemovingAnUnknownLineSendsNothing) {
  ASSERT_TRUE(Start(1));
  EXPECT_EQ(control_->RemoveLine(7), LINEERR_BADDEVICEID);
  EXPECT_FALSE(host_.WaitForEvent(IsLineRemove(), std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace dmtest
