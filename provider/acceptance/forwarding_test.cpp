// Forwarding and the device-specific login request through TAPI: lineForward changes the
// user's call diversions at the PBX with Admin commands, the line's address shows them after
// the user's next record, and lineDevSpecific sends the login block as a client command. A
// command the PBX refuses (in either form a PBX may use) fails its request.
#include <cstring>

#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::kBound;

constexpr char kCfb300[] = R"(<cd type="cfb"><ep e164="300"/></cd>)";
constexpr char kCfu123[] = R"(<cd type="cfu"><ep e164="123"/></cd>)";

struct Forwarding {
  DWORD dwMode;
  std::u16string destination;
};

// A LINEFORWARDLIST as an application builds it: entries, then their destination texts.
std::vector<BYTE> ForwardList(const std::vector<Forwarding>& entries) {
  const size_t fixed = offsetof(LINEFORWARDLIST, ForwardList) + entries.size() * sizeof(LINEFORWARD);
  size_t total = std::max(fixed, sizeof(LINEFORWARDLIST));
  for (const Forwarding& f : entries) total += (f.destination.size() + 1) * 2;
  std::vector<BYTE> bytes(total, 0);
  auto* pList = reinterpret_cast<LINEFORWARDLIST*>(bytes.data());
  pList->dwTotalSize = static_cast<DWORD>(total);
  pList->dwNumEntries = static_cast<DWORD>(entries.size());
  size_t offset = std::max(fixed, sizeof(LINEFORWARDLIST));
  for (size_t i = 0; i < entries.size(); ++i) {
    LINEFORWARD& entry = pList->ForwardList[i];
    entry.dwForwardMode = entries[i].dwMode;
    entry.dwDestAddressOffset = static_cast<DWORD>(offset);
    entry.dwDestAddressSize = static_cast<DWORD>((entries[i].destination.size() + 1) * 2);
    std::memcpy(bytes.data() + offset, entries[i].destination.c_str(), entry.dwDestAddressSize);
    offset += entry.dwDestAddressSize;
  }
  return bytes;
}

class Forward : public AcceptanceTest {
 protected:
  explicit Forward(acceptance::Options setup = {}) : AcceptanceTest(std::move(setup)) {}

  HDRVLINE LineHandle(DWORD deviceId) {
    for (const tapihost::LineEntry& entry : host().Lines())
      if (entry.deviceId == deviceId) return entry.hdLine;
    return nullptr;
  }

  // lineForward on all of the line's addresses; the request's result.
  std::optional<LONG> LineForward(DWORD deviceId, const std::vector<Forwarding>& entries) {
    auto* forward = TAPIHOST_EXPORT(host().Module(), TSPI_lineForward);
    if (forward == nullptr) return std::nullopt;
    std::vector<BYTE> list = ForwardList(entries);
    HDRVCALL hdConsult = nullptr;
    const AsyncRequest request = host().Async("TSPI_lineForward", [&](DRV_REQUESTID id) {
      return forward(id, LineHandle(deviceId), TRUE, 0, reinterpret_cast<LPLINEFORWARDLIST>(list.data()), 0,
                     reinterpret_cast<HTAPICALL>(0x7001), &hdConsult, nullptr);
    });
    return ResultOf(request);
  }

  // The address's forwarding as lineGetAddressStatus gives it: mode and destination of each.
  std::vector<std::pair<DWORD, std::u16string>> AddressForwards(DWORD deviceId) {
    auto* status = TAPIHOST_EXPORT(host().Module(), TSPI_lineGetAddressStatus);
    std::vector<std::pair<DWORD, std::u16string>> forwards;
    if (status == nullptr) return forwards;
    std::vector<BYTE> buffer(4096);
    auto* pStatus = reinterpret_cast<LPLINEADDRESSSTATUS>(buffer.data());
    pStatus->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (status(LineHandle(deviceId), 0, pStatus) != 0) return forwards;
    for (DWORD i = 0; i < pStatus->dwForwardNumEntries; ++i) {
      LINEFORWARD entry;
      std::memcpy(&entry, buffer.data() + pStatus->dwForwardOffset + i * sizeof entry, sizeof entry);
      std::u16string destination(entry.dwDestAddressSize / 2 > 0 ? entry.dwDestAddressSize / 2 - 1 : 0, u'\0');
      std::memcpy(destination.data(), buffer.data() + entry.dwDestAddressOffset, destination.size() * 2);
      forwards.emplace_back(entry.dwForwardMode, destination);
    }
    return forwards;
  }

  // The extension version under which lineDevSpecific carries login requests.
  bool SelectLoginExtension(DWORD deviceId) {
    auto* select = TAPIHOST_EXPORT(host().Module(), TSPI_lineSelectExtVersion);
    return select != nullptr && select(LineHandle(deviceId), 0x01000000) == 0;
  }
  // A login request (unregister) with a gatekeeper password.
  static std::vector<BYTE> LoginBlock() {
    std::vector<BYTE> block(552, 0);
    const DWORD opcode = 1, mode = 1;
    std::memcpy(block.data(), &opcode, sizeof opcode);
    std::memcpy(block.data() + 16, &mode, sizeof mode);
    std::memcpy(block.data() + 20, "201", 3);       // E.164 number, bytes
    std::memcpy(block.data() + 212, "Gk-Pw-9", 7);  // gatekeeper password
    return block;
  }

  // Admin commands whose text starts with the prefix.
  std::vector<std::string> AdminCommandsStarting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& command : pbx().AdminCommands())
      if (command.rfind(prefix, 0) == 0) found.push_back(command);
    return found;
  }
};

TEST_F(Forward, LineForwardReplacesTheDiversionAndTheNextUserRecordShowsIt) {
  pbx().SetDiversions("Alice", {kCfu123, kCfb300});
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  EXPECT_EQ(LineForward(alice, {{LINEFORWARDMODE_BUSY, u"200"}}), std::optional<LONG>(0));

  EXPECT_EQ(AdminCommandsStarting("<del-attrib>"),
            std::vector<std::string>{R"(<del-attrib><user cn="Alice"><cd type="cfb"><ep e164="300"/></cd></user>)"
                                     R"(</del-attrib>)"});
  EXPECT_EQ(AdminCommandsStarting("<add-attrib>"),
            std::vector<std::string>{R"(<add-attrib><user cn="Alice"><cd type="cfb"><ep e164="200"/></cd></user>)"
                                     R"(</add-attrib>)"});
  EXPECT_EQ(pbx().Diversions("Alice"), (std::vector<std::string>{kCfu123, R"(<cd type="cfb"><ep e164="200"/></cd>)"}));

  // Alice's next user record brings the new forwarding to her address.
  pbx().ChangeUser("Alice", [](testpbx::User& user) { user.dn = "Alice A."; });
  const std::vector<std::pair<DWORD, std::u16string>> expected = {{LINEFORWARDMODE_UNCOND, u"123"},
                                                                  {LINEFORWARDMODE_BUSY, u"200"}};
  EXPECT_TRUE(Eventually([&] { return AddressForwards(alice) == expected; }));
}

// With the provider's ShowForwardStatus setting off, user records read no diversions.
TEST_F(Forward, ShowForwardStatusOffLeavesTheDiversionsUnread) {
  HKEY hKey = nullptr;
  ASSERT_EQ(platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\morvaselkin\\morvaselkin PBX ZOR", 0, nullptr, 0,
                                      KEY_WRITE, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  const DWORD off = 0;
  ASSERT_EQ(platform::RegSetValueExW(hKey, u"ShowForwardStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off),
                                     sizeof off),
            ERROR_SUCCESS);
  platform::RegCloseKey(hKey);
  pbx().SetDiversions("Alice", {kCfu123});
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  // Two records in turn: once the second is shown, the first one's status update is over.
  for (const char* number : {"211", "212"}) {
    pbx().ChangeUser("Alice", [&](testpbx::User& user) { user.e164 = number; });
    const std::u16string name = u"Alice (" + platform::Utf8ToWide(number) + u")";
    ASSERT_TRUE(Eventually([&] { return LineName(alice) == name; }));
  }
  EXPECT_TRUE(AdminCommandsStarting("<show>").empty());
  EXPECT_TRUE(AddressForwards(alice).empty());
}

class ForwardWithoutTrunk : public Forward {
 protected:
  ForwardWithoutTrunk() : Forward(NoTrunk()) {}
  static acceptance::Options NoTrunk() {
    acceptance::Options setup;
    setup.users = {{.cn = "Alice", .e164 = "201"}, {.cn = "Bob", .e164 = "202"}};
    return setup;
  }
};

TEST_F(ForwardWithoutTrunk, InternalForwardingIsUnavailable) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  EXPECT_EQ(LineForward(alice, {{LINEFORWARDMODE_UNCONDINTERNAL, u"300"}}),
            std::optional<LONG>(LINEERR_OPERATIONUNAVAIL));
  EXPECT_TRUE(AdminCommandsStarting("<add-attrib>").empty());
  EXPECT_TRUE(pbx().Diversions("Alice").empty());
}

TEST_F(Forward, DevSpecificSendsTheLoginBlockAsAClientCommand) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_TRUE(SelectLoginExtension(alice));
  std::vector<BYTE> block = LoginBlock();

  std::vector<BYTE> shorter(block.begin(), block.end() - 1);
  const AsyncRequest refused = host().DevSpecific(alice, 0, nullptr, shorter.data(), static_cast<DWORD>(shorter.size()));
  EXPECT_EQ(ResultOf(refused), std::optional<LONG>(LINEERR_INVALPARAM));
  EXPECT_TRUE(AdminCommandsStarting("<client").empty());

  const AsyncRequest request = host().DevSpecific(alice, 0, nullptr, block.data(), static_cast<DWORD>(block.size()));
  EXPECT_TRUE(request.accepted());
  EXPECT_EQ(ResultOf(request), std::optional<LONG>(0));
  EXPECT_EQ(AdminCommandsStarting("<client"),
            std::vector<std::string>{
                R"(<client cn="Alice">mod cmd PHONEAPP0 unregister /e164 201 /gk-pwd Gk-Pw-9</client>)"});
  // The trace file shows the command, but never the password.
  EXPECT_TRUE(WaitForTraceFile("login:recv:"));
  EXPECT_EQ(TraceFileCount("Gk-Pw-9"), 0u);
  EXPECT_GE(TraceFileCount("/gk-pwd <passwordhidden>"), 1u);
}

// A PBX refuses an Admin command with an <error/> answer or with a SOAP fault: either way the
// request that sent it fails, and a status read that is refused leaves the address as it was.
class RefusedAdmin : public Forward, public ::testing::WithParamInterface<testpbx::Config::AdminRefusal> {
 protected:
  RefusedAdmin()
      : Forward(acceptance::WithPbx([form = GetParam()](testpbx::Config& pbx) { pbx.adminRefusal = form; })) {}
};

TEST_P(RefusedAdmin, ARefusedCommandFailsItsRequest) {
  pbx().SetDiversions("Alice", {kCfu123, kCfb300});
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  const std::vector<std::pair<DWORD, std::u16string>> shown = {{LINEFORWARDMODE_UNCOND, u"123"},
                                                               {LINEFORWARDMODE_BUSY, u"300"}};
  ASSERT_TRUE(Eventually([&] { return AddressForwards(alice) == shown; }));

  // The new diversion is refused after the old one of its mode went.
  pbx().RefuseAdmin("add-attrib", true);
  EXPECT_EQ(LineForward(alice, {{LINEFORWARDMODE_BUSY, u"200"}}), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(pbx().Diversions("Alice"), std::vector<std::string>{kCfu123});
  // Nothing is deleted when the user's diversions cannot be read.
  pbx().RefuseAdmin("show", true);
  EXPECT_EQ(LineForward(alice, {}), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(AdminCommandsStarting("<del-attrib>").size(), 1u);
  // A user record whose status read is refused leaves the forwarding shown; the next one that
  // is answered shows the PBX's.
  const size_t shows = AdminCommandsStarting("<show>").size();
  pbx().ChangeUser("Alice", [](testpbx::User& user) { user.dn = "Alice A."; });
  ASSERT_TRUE(Eventually([&] { return AdminCommandsStarting("<show>").size() > shows; }));
  EXPECT_EQ(AddressForwards(alice), shown);
  pbx().RefuseAdmin("show", false);
  pbx().ChangeUser("Alice", [](testpbx::User& user) { user.dn = "Alice B."; });
  const std::vector<std::pair<DWORD, std::u16string>> now = {{LINEFORWARDMODE_UNCOND, u"123"}};
  EXPECT_TRUE(Eventually([&] { return AddressForwards(alice) == now; }));

  // A refused client command fails the login request.
  ASSERT_TRUE(SelectLoginExtension(alice));
  pbx().RefuseAdmin("client", true);
  std::vector<BYTE> block = LoginBlock();
  const AsyncRequest login = host().DevSpecific(alice, 0, nullptr, block.data(), static_cast<DWORD>(block.size()));
  EXPECT_EQ(ResultOf(login), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(AdminCommandsStarting("<client").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, RefusedAdmin,
                         ::testing::Values(testpbx::Config::AdminRefusal::InBand,
                                           testpbx::Config::AdminRefusal::SoapFault),
                         [](const auto& info) {
                           return std::string(info.param == testpbx::Config::AdminRefusal::InBand ? "InBand"
                                                                                                   : "SoapFault");
                         });

}  // namespace
