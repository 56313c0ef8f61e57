// Device-specific requests against the test PBX: vendor 1's login request becomes one client
// command for the line's user; the other vendors and malformed blocks are refused.
#include <cstring>

#include "line_forward_fixture.h"

namespace {

using forward_testing::ForwardFixture;

// Builds binary login blocks, sends them through a line's device-specific request and checks both
// the returned result and the Admin commands the test PBX received. LoginBlock writes raw fields
// at fixed offsets, FullLogin fills them all, and the tests damage or replace single fields of
// such a block. The fixture hands out only the commands received since its last query, so each
// test must read off older ones before it compares.
constexpr DWORD kLoginVendor = 0x01000005;
constexpr size_t kLoginSize = 552;

// Byte offsets of the text slots. They lie end to end, so each slot's size is the distance to the
// next: 20 + 64 = 84, and the last one, 468 + 84, ends at 552, the block's size.
enum Slot : size_t {
  kE164 = 20,
  kAlias = 84,
  kPassword = 212,
  kGkAddress = 276,
  kAltGk = 308,
  kGkId = 340,
  kSession = 468,
};

// An unknown offset gives 0, which makes Text refuse even an empty string there, since its
// terminator needs room.
size_t SlotSize(size_t offset) {
  switch (offset) {
    case kE164: return 64;
    case kAlias: return 128;
    case kPassword: return 64;
    case kGkAddress: return 32;
    case kAltGk: return 32;
    case kGkId: return 128;
    case kSession: return 84;
    default: return 0;
  }
}

// A login request block as an application fills it.
class LoginBlock {
 public:
  // The zero fill matters: a slot nobody writes reads as an empty text, and Text relies on it for
  // its terminators.
  LoginBlock(bool fWide, DWORD dwMode) : m_fWide(fWide), m_bytes(kLoginSize, 0) {
    Put(0, 1);
    m_bytes[12] = fWide ? 1 : 0;
    Put(16, dwMode);
  }
  // The text with its terminator, which must fit the slot.
  LoginBlock& Text(size_t offset, const std::string& text) {
    const std::u16string wide = platform::Utf8ToWide(text);
    const std::string ansi = platform::WideToAnsi(wide);
    const size_t size = m_fWide ? wide.size() * 2 : ansi.size();
    const size_t slot = SlotSize(offset);
    if (size + (m_fWide ? 2 : 1) > slot) {
      ADD_FAILURE() << "'" << text << "' does not fit its slot of " << slot << " bytes";
      return *this;
    }
    // Only the text is copied; the terminator is the zero already in the block. A text replacing
    // an earlier one must therefore be at least as long, or the old tail stays behind it.
    std::memcpy(m_bytes.data() + offset, m_fWide ? static_cast<const void*>(wide.data()) : ansi.data(), size);
    return *this;
  }
  // Fills the slot to its end without a terminator.
  LoginBlock& Unterminated(size_t offset, size_t size) {
    // In a wide block two fill bytes make one non-zero unit, 0x3737, so neither form finds a
    // terminator inside the slot.
    std::memset(m_bytes.data() + offset, '7', size);
    return *this;
  }
  LoginBlock& Put(size_t offset, DWORD value) {
    std::memcpy(m_bytes.data() + offset, &value, sizeof value);
    return *this;
  }
  std::vector<BYTE> Bytes() const { return m_bytes; }

 private:
  bool m_fWide;
  std::vector<BYTE> m_bytes;
};

LoginBlock FullLogin(bool fWide, DWORD dwMode) {
  LoginBlock block(fWide, dwMode);
  block.Text(kE164, "201")
      .Text(kAlias, "anna desk")
      .Text(kPassword, "S3cret&pw")
      .Text(kGkAddress, "10.0.0.1")
      .Text(kAltGk, "10.0.0.2")
      .Text(kGkId, "gk-1")
      .Text(kSession, "s-42");
  return block;
}

class DevSpecificTest : public ForwardFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Connect({{.cn = "anna", .e164 = "201"}, {.cn = "bert", .e164 = "202"}}));
    anna_ = AddLine("anna");
    ASSERT_NE(anna_, nullptr);
    // Reads off whatever connecting and adding the line sent, so that a test sees its own commands
    // only.
    NewAdminCommands();
  }
  CTSPLine* anna_ = nullptr;
};

TEST_F(DevSpecificTest, ALoginRequestSendsOneClientCommandForTheLinesUser) {
  struct Case {
    bool fWide;
    DWORD dwMode;
    const char* verb;
  };
  for (const Case& c : {Case{true, 1, "unregister"}, Case{false, 2, "register /switchto"}, Case{true, 7, "register"}}) {
    SCOPED_TRACE(c.verb);
    EXPECT_EQ(DevSpecific(anna_, kLoginVendor, FullLogin(c.fWide, c.dwMode).Bytes()), 0);
    const std::vector<std::string> sent = NewAdminCommands();
    ASSERT_EQ(sent.size(), 1u);
    // The options come in the command's own order, not that of the slots. The blank in the alias
    // becomes %20 and the ampersand in the password %26.
    EXPECT_EQ(sent[0], std::string(R"(<client cn="anna">mod cmd PHONEAPP0 )") + c.verb +
                           " /gk-addr 10.0.0.1 /h323 anna%20desk /alt-gk 10.0.0.2 /e164 201 /gk-id gk-1"
                           " /gk-pwd S3cret%26pw /session s-42</client>");
  }
}

TEST_F(DevSpecificTest, EmptyFieldsGiveNoOption) {
  EXPECT_EQ(DevSpecific(anna_, kLoginVendor, LoginBlock(true, 3).Text(kE164, "201").Bytes()), 0);
  EXPECT_EQ(NewAdminCommands(),
            std::vector<std::string>{R"(<client cn="anna">mod cmd PHONEAPP0 register /e164 201</client>)"});
}

TEST_F(DevSpecificTest, MalformedLoginBlocksAreRefusedWithoutACommand) {
  struct Case {
    const char* name;
    std::vector<BYTE> block;
  };
  // Cuts a valid block or pads it with zeros, so that its length is the only thing wrong with it.
  auto sized = [](size_t size) {
    std::vector<BYTE> block = FullLogin(true, 3).Bytes();
    block.resize(size);
    return block;
  };
  // The injected session is 56 characters: with its terminator it fits the 84-byte slot as ANSI,
  // but would need 114 bytes as wide text. The surrogate case writes one DWORD, which on a
  // little-endian machine is the unit 0xD800 followed by a zero unit, so the text is terminated
  // and only its content is bad.
  const Case cases[] = {
      {"551 bytes", sized(551)},
      {"553 bytes", sized(553)},
      {"8 bytes", sized(8)},
      {"empty", {}},
      {"opcode 2", FullLogin(true, 3).Put(0, 2).Bytes()},
      // A field is read only inside its slot: one without a terminator is no text.
      {"wide e164 unterminated", FullLogin(true, 3).Unterminated(kE164, 64).Bytes()},
      {"ansi gatekeeper id unterminated", FullLogin(false, 3).Unterminated(kGkId, 128).Bytes()},
      {"session up to the block's end", FullLogin(false, 3).Unterminated(kSession, 84).Bytes()},
      // A value that is not escaped must stay one option.
      {"session with blanks", FullLogin(true, 3).Text(kSession, "s /gk-id other").Bytes()},
      {"session injecting a command",
       FullLogin(false, 3).Text(kSession, R"(x</client><client cn="bert">mod cmd PHONEAPP0 unregister)").Bytes()},
      {"unpaired surrogate", LoginBlock(true, 3).Put(kGkAddress, 0xD800).Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DevSpecific(anna_, kLoginVendor, c.block), LINEERR_INVALPARAM);
  }
  // Nothing reads the commands inside the loop, so this one check covers all the cases.
  EXPECT_TRUE(NewAdminCommands().empty());
}

// What an escaped field or a one-token field holds stays inside anna's one command.
TEST_F(DevSpecificTest, MarkupInTheFieldsCannotAddACommand) {
  const std::string injected = R"(</client><client cn="bert">mod cmd PHONEAPP0 unregister</client>)";
  // The ANSI form is needed here: the 64 injected characters would take 130 bytes as wide text,
  // more than the alias slot's 128.
  LoginBlock block = FullLogin(false, 3);
  block.Text(kAlias, injected).Text(kGkId, R"(x</client><client>)");
  EXPECT_EQ(DevSpecific(anna_, kLoginVendor, block.Bytes()), 0);
  const std::vector<std::string> sent = NewAdminCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind(R"(<client cn="anna">)", 0), 0u) << sent[0];
  // The search starts at 1 to skip the command's own opening tag; any further one would be a
  // second command.
  EXPECT_EQ(sent[0].find("<client", 1), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("/gk-id x&lt;/client&gt;&lt;client&gt; "), std::string::npos) << sent[0];
}

TEST_F(DevSpecificTest, ThePasswordNeverReachesTheTrace) {
  EXPECT_EQ(DevSpecific(anna_, kLoginVendor, FullLogin(false, 3).Bytes()), 0);
  // Trace lines arrive from another thread, so the test waits for this one before it searches the
  // text.
  ASSERT_TRUE(WaitForTrace(u"login:recv:"));
  const std::string traces = AllTraces();
  // The searched part stops before the ampersand, so it would match the password both raw and
  // escaped.
  EXPECT_EQ(traces.find("S3cret"), std::string::npos) << traces;
  EXPECT_NE(traces.find("/gk-pwd <passwordhidden>"), std::string::npos);
  EXPECT_NE(traces.find("pwd=<passwordhidden>"), std::string::npos);
}

// The PBX refuses with a SOAP fault or in-band with an <error/> answer.
TEST_F(DevSpecificTest, AFailedAdminExchangeFailsTheRequest) {
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "Admin", .times = 1});
  EXPECT_EQ(DevSpecific(anna_, kLoginVendor, FullLogin(true, 1).Bytes()), LINEERR_OPERATIONFAILED);
  pbx_.RefuseAdmin("client", true);
  EXPECT_EQ(DevSpecific(anna_, kLoginVendor, FullLogin(true, 1).Bytes()), LINEERR_OPERATIONFAILED);
  pbx_.RefuseAdmin("client", false);
  // The same request succeeds once the refusal is lifted, so the two failures leave nothing behind
  // that blocks the line.
  EXPECT_EQ(DevSpecific(anna_, kLoginVendor, FullLogin(true, 1).Bytes()), 0);
}

TEST_F(DevSpecificTest, ALineWhoseNameIsNotLatin1LogsItsOwnUserOn) {
  // The other user's name is U+674E, whose low byte is 0x4E, the letter N. A conversion that drops
  // the high byte would log this user on instead.
  pbx_.AddUser({.cn = "N", .e164 = "300"});
  pbx_.AddUser({.cn = "\xE6\x9D\x8E", .e164 = "301"});
  CTSPLine* li = AddLine("\xE6\x9D\x8E");
  ASSERT_NE(li, nullptr);
  NewAdminCommands();
  EXPECT_EQ(DevSpecific(li, kLoginVendor, LoginBlock(true, 1).Bytes()), 0);
  EXPECT_EQ(NewAdminCommands(),
            std::vector<std::string>{"<client cn=\"\xE6\x9D\x8E\">mod cmd PHONEAPP0 unregister</client>"});
}

TEST_F(DevSpecificTest, OtherVendorsAreRefusedByTheirRules) {
  struct Case {
    DWORD dwVersion;
    DWORD dwFeature;
    size_t size;
    LONG lResult;
  };
  // Feature 0 goes through DevSpecific, the others through DevSpecificFeature. The last two cases
  // have the login block's size, so their refusal comes from the version and not from the length.
  const Case cases[] = {
      {0x02000001, 0, 400, LINEERR_OPERATIONUNAVAIL},
      {0x03000001, 3, 400, LINEERR_OPERATIONUNAVAIL},
      {0x02000001, 2, 274, LINEERR_INVALPARAM},
      {0x03000001, 2, 275, LINEERR_OPERATIONUNAVAIL},
      {0x05000001, 0, 552, LINEERR_INVALEXTVERSION},
      {0x00000000, 0, 552, LINEERR_INVALEXTVERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwVersion << "/" << c.dwFeature << "/" << std::dec << c.size);
    EXPECT_EQ(DevSpecific(anna_, c.dwVersion, std::vector<BYTE>(c.size), c.dwFeature), c.lResult);
  }
  EXPECT_TRUE(NewAdminCommands().empty());
}

}  // namespace
