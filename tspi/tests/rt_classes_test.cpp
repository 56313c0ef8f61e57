// Every request class: its type, TAPI function name, run-time class and owners; and the
// copies it keeps of the caller's arguments.
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "rt_fixture.h"

namespace rt_test {
namespace {

using ClassTest = RequestClassTest;

// Who a request names: its connection, address and call follow from that.
enum class Owner { Call, ConfCall, Address, Line, Phone };

// One row of the table: what a request made by the row must report about itself, and how to make
// it. The test walks the rows and compares each field with what the new request's getters return.
struct ClassCase {
  DWORD dwType;
  // Looked for as a part of the implementation's type name, so it must be spelled exactly like the
  // C++ class, without a namespace.
  const char* className;
  const char16_t* tapiName;
  Owner owner;
  // When false, the row's maker ignores the id it is handed, and the test expects
  // GetAsynchRequestID() to return 0. That holds for four rows: media control, digits, tone and
  // reading phone data.
  bool fHasRequestID;  // false: made without a TAPI request id
  // Returns a new request whose creator's reference passes to the caller, who has to drop it. It
  // builds from the fixture's public members, so the fixture must be set up before it is called.
  std::function<CTSPIRequest*(RequestClassTest&, DRV_REQUESTID)> make;
};

// Builds the table in the order of the type numbers: the row at index i must have type i + 1, so
// RTPrepareAddToConference, type 0x1b (27), stands at index 26. A row for a new type has to go in
// at its number, and the expected row count in the test has to grow with it.
std::vector<ClassCase> AllClasses() {
  using T = RequestClassTest;
  // The makers that need a dial list capture it by value, because they are called after this
  // function has returned. A capture by reference would leave them with a dead local.
  const DialStringList dial{{u"200", u"Two", u"", false}};
  return {
      {REQUEST_ACCEPT, "RTAccept", u"lineAccept", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTAccept(t.call, id, nullptr, 0); }},
      {REQUEST_ADDTOCONFERENCE, "RTAddToConference", u"lineAddToConference", Owner::ConfCall, true,
       [](T& t, DRV_REQUESTID id) { return new RTAddToConference(t.conf, id, t.consult); }},
      {REQUEST_ANSWER, "RTAnswer", u"lineAnswer", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTAnswer(t.call, id, nullptr, 0); }},
      {REQUEST_BLINDTRANSFER, "RTBlindTransfer", u"lineBlindTransfer", Owner::Call, true,
       [dial](T& t, DRV_REQUESTID id) { return new RTBlindTransfer(t.call, id, dial, 1); }},
      {REQUEST_COMPLETECALL, "RTCompleteCall", u"lineCompleteCall", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTCompleteCall(t.call, id, LINECALLCOMPLMODE_CAMPON, 0); }},
      {REQUEST_COMPLETETRANSFER, "RTCompleteTransfer", u"lineCompleteTransfer", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) {
         // The first call is the one the row expects back from GetCallInfo(). The consultation
         // call is a further argument and must not be reported as the owner.
         return new RTCompleteTransfer(t.call, id, t.consult, nullptr, LINETRANSFERMODE_TRANSFER);
       }},
      {REQUEST_DIAL, "RTDial", u"lineDial", Owner::Call, true,
       [dial](T& t, DRV_REQUESTID id) { return new RTDial(t.call, id, dial, 1); }},
      {REQUEST_DROPCALL, "RTDropCall", u"lineDropCall", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTDropCall(t.call, id, nullptr, 0); }},
      {REQUEST_FORWARD, "RTForward", u"lineForward", Owner::Address, true,
       [](T& t, DRV_REQUESTID id) { return new RTForward(t.line, t.address, id, {}, 3, nullptr, nullptr); }},
      {REQUEST_HOLD, "RTHold", u"lineHold", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTHold(t.call, id); }},
      {REQUEST_MAKECALL, "RTMakeCall", u"lineMakeCall", Owner::Call, true,
       [dial](T& t, DRV_REQUESTID id) { return new RTMakeCall(t.call, id, dial, 1, nullptr); }},
      {REQUEST_PARK, "RTPark", u"linePark", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTPark(t.call, id, LINEPARKMODE_DIRECTED, u"300", nullptr); }},
      {REQUEST_PICKUP, "RTPickup", u"linePickup", Owner::Call, true,
       [dial](T& t, DRV_REQUESTID id) { return new RTPickup(t.call, id, dial, u"G1"); }},
      {REQUEST_REDIRECT, "RTRedirect", u"lineRedirect", Owner::Call, true,
       [dial](T& t, DRV_REQUESTID id) { return new RTRedirect(t.call, id, dial, 1); }},
      {REQUEST_REMOVEFROMCONFERENCE, "RTRemoveFromConference", u"lineRemoveFromConference", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTRemoveFromConference(t.call, id, t.conf); }},
      {REQUEST_SECURECALL, "RTSecureCall", u"lineSecureCall", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSecureCall(t.call, id); }},
      {REQUEST_SENDUSERINFO, "RTSendUserInfo", u"lineSendUserInfo", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSendUserInfo(t.call, id, "uu", 2); }},
      {REQUEST_SETCALLPARAMS, "RTSetCallParams", u"lineSetCallParams", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetCallParams(t.call, id, LINEBEARERMODE_VOICE, 0, 0, nullptr); }},
      {REQUEST_SETTERMINAL, "RTSetTerminal", u"lineSetTerminal", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetTerminal(t.line, nullptr, t.call, id, 1, 0, true); }},
      {REQUEST_SETUPCONFERENCE, "RTSetupConference", u"lineSetupConference", Owner::ConfCall, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetupConference(t.conf, t.call, t.consult, id, 3, nullptr); }},
      {REQUEST_SETUPTRANSFER, "RTSetupTransfer", u"lineSetupTransfer", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetupTransfer(t.call, id, t.consult, nullptr); }},
      {REQUEST_SWAPHOLD, "RTSwapHold", u"lineSwapHold", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSwapHold(t.call, id, t.consult); }},
      {REQUEST_UNCOMPLETECALL, "RTUncompleteCall", u"lineUncompleteCall", Owner::Line, true,
       [](T& t, DRV_REQUESTID id) { return new RTUncompleteCall(t.line, id, 7); }},
      {REQUEST_UNHOLD, "RTUnhold", u"lineUnhold", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTUnhold(t.call, id); }},
      {REQUEST_UNPARK, "RTUnpark", u"lineUnpark", Owner::Call, true,
       [dial](T& t, DRV_REQUESTID id) { return new RTUnpark(t.call, id, dial); }},
      {REQUEST_SETMEDIACONTROL, "RTSetMediaControl", u"lineSetMediaControl", Owner::Address, false,
       [](T& t, DRV_REQUESTID) { return new RTSetMediaControl(t.line, t.address, nullptr, nullptr); }},
      {REQUEST_PREPAREADDTOCONFERENCE, "RTPrepareAddToConference", u"linePrepareAddToConference", Owner::ConfCall,
       true, [](T& t, DRV_REQUESTID id) { return new RTPrepareAddToConference(t.conf, t.consult, id, nullptr); }},
      {REQUEST_GENERATEDIGITS, "RTGenerateDigits", u"lineGenerateDigits", Owner::Call, false,
       [](T& t, DRV_REQUESTID) { return new RTGenerateDigits(t.call, 5, LINEDIGITMODE_DTMF, u"12", 100); }},
      {REQUEST_GENERATETONE, "RTGenerateTone", u"lineGenerateTone", Owner::Call, false,
       [](T& t, DRV_REQUESTID) { return new RTGenerateTone(t.call, 5, LINETONEMODE_BEEP, 100, {}); }},
      {REQUEST_RELEASEUSERINFO, "RTReleaseUserInfo", u"lineReleaseUserInfo", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTReleaseUserInfo(t.call, id); }},
      {REQUEST_SETCALLDATA, "RTSetCallData", u"lineSetCallData", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetCallData(t.call, id, "d", 1); }},
      {REQUEST_SETQUALITYOFSERVICE, "RTSetQualityOfService", u"lineSetQualityOfService", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetQualityOfService(t.call, id, nullptr, 0, nullptr, 0); }},
      {REQUEST_SETCALLTREATMENT, "RTSetCallTreatment", u"lineSetCallTreatment", Owner::Call, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetCallTreatment(t.call, id, 2); }},
      {REQUEST_SETLINEDEVSTATUS, "RTSetLineDevStatus", u"lineSetLineDevStatus", Owner::Line, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetLineDevStatus(t.line, id, 4, true); }},
      {REQUEST_SETBUTTONINFO, "RTSetButtonInfo", u"phoneSetButtonInfo", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetButtonInfo(t.phone, id, 1, nullptr); }},
      {REQUEST_SETDISPLAY, "RTSetDisplay", u"phoneSetDisplay", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetDisplay(t.phone, id, 0, 0, "hi", 2); }},
      {REQUEST_SETGAIN, "RTSetGain", u"phoneSetGain", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetGain(t.phone, id, PHONEHOOKSWITCHDEV_HANDSET, 10); }},
      {REQUEST_SETHOOKSWITCH, "RTSetHookswitch", u"phoneSetHookswitch", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) {
         return new RTSetHookswitch(t.phone, id, PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_MICSPEAKER);
       }},
      {REQUEST_SETLAMPINFO, "RTSetLampInfo", u"phoneSetLampInfo", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetLampInfo(t.phone, id, 1, PHONELAMPMODE_STEADY); }},
      {REQUEST_SETRING, "RTSetRing", u"phoneSetRing", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetRing(t.phone, id, 1, 0x8000); }},
      {REQUEST_SETVOLUME, "RTSetVolume", u"phoneSetVolume", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetVolume(t.phone, id, PHONEHOOKSWITCHDEV_HANDSET, 0x8000); }},
      {REQUEST_SETPHONEDATA, "RTSetPhoneData", u"phoneSetPhoneData", Owner::Phone, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetPhoneData(t.phone, id, 1, "x", 1); }},
      {REQUEST_GETPHONEDATA, "RTGetPhoneData", u"phoneGetPhoneData", Owner::Phone, false,
       [](T& t, DRV_REQUESTID) { return new RTGetPhoneData(t.phone, 1, nullptr, 0); }},
      {REQUEST_SETAGENTGROUP, "RTSetAgentGroup", u"lineSetAgentGroup", Owner::Address, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetAgentGroup(t.address, id, {}); }},
      {REQUEST_SETAGENTSTATE, "RTSetAgentState", u"lineSetAgentState", Owner::Address, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetAgentState(t.address, id, 1, 2); }},
      {REQUEST_SETAGENTACTIVITY, "RTSetAgentActivity", u"lineSetAgentActivity", Owner::Address, true,
       [](T& t, DRV_REQUESTID id) { return new RTSetAgentActivity(t.address, id, 3); }},
      {REQUEST_AGENTSPECIFIC, "RTAgentSpecific", u"lineSetAgentSpecific", Owner::Address, true,
       [](T& t, DRV_REQUESTID id) { return new RTAgentSpecific(t.address, id, 0, "p", 1); }},
  };
}

// All rows run against the same device, line, phone and calls; the fixture is not renewed between
// them. The checks inside the loop are EXPECTs, so one bad class does not hide the results of the
// rows after it, and SCOPED_TRACE names the class in each failure.
TEST_F(ClassTest, EveryClassHasItsTypeNameAndOwners) {
  const std::vector<ClassCase> cases = AllClasses();
  // Together with the order check in the loop this shows that types 1 to 47 each have exactly one
  // row: a row left out fails here, and a doubled or misplaced one fails there.
  ASSERT_EQ(cases.size(), 47u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const ClassCase& c = cases[i];
    SCOPED_TRACE(c.className);
    EXPECT_EQ(c.dwType, i + 1) << "the table runs in type order";
    // Gives every row an id of its own that differs from both its type and 0. RTHold, type 10,
    // gets 0x10a, so a class that mixed up the type and the id, or dropped the id, would be
    // noticed.
    const DRV_REQUESTID dwRequestID = 0x100 + c.dwType;
    // The wrapper goes out of scope at the end of each turn, so this request's creator reference
    // is dropped before the next row is made.
    RequestRef request(c.make(*this, dwRequestID));

    EXPECT_EQ(request->GetRequestType(), c.dwType);
    EXPECT_EQ(std::u16string(request->GetRequestName()), c.tapiName);
    // typeid is applied to the object and not to the pointer, which would only give CTSPIRequest*.
    // The text of name() depends on the compiler and may carry a mangled prefix or suffix, hence a
    // search instead of a comparison for equality.
    EXPECT_NE(std::string(typeid(*request.pRequest).name()).find(c.className), std::string::npos);
    EXPECT_EQ(request->GetAsynchRequestID(), c.fHasRequestID ? dwRequestID : 0u);
    // The request is only constructed here and not handed to a connection, so nothing can have
    // moved it on from its first state.
    EXPECT_EQ(request->GetState(), REQSTATE_NOTSTARTED);

    // The phone and the line have unrelated pointer types, so one branch is cast to their common
    // base to give the conditional a single type. Every owner but Phone leads to the line, because
    // the fixture's address and calls belong to it.
    CTSPIConnection* pConn = c.owner == Owner::Phone ? static_cast<CTSPIConnection*>(phone) : line;
    // A call or conference call brings its address with it, while a line or a phone has no single
    // address to name. A row such as RTForward with Owner::Address thus expects the line, the
    // address and no call.
    CTSPIAddressInfo* pAddr = c.owner == Owner::Line || c.owner == Owner::Phone ? nullptr : address;
    // The conference rows must report the conference call itself, even though their makers also
    // pass the consultation call, and RTSetupConference the plain call as well.
    CTSPICallAppearance* pCall = c.owner == Owner::Call ? call : c.owner == Owner::ConfCall ? conf : nullptr;
    EXPECT_EQ(request->GetConnectionInfo(), pConn);
    EXPECT_EQ(request->GetAddressInfo(), pAddr);
    EXPECT_EQ(request->GetCallInfo(), pCall);
  }
}

// A null address stands for all addresses of the line. The connection then has to come from the
// line argument, since there is no address to derive it from; the table's own RTForward row covers
// the case with an address.
TEST_F(ClassTest, ForwardForAllAddressesIsOwnedByTheLine) {
  RequestRef request(new RTForward(line, nullptr, 9, {}, 0, nullptr, nullptr));
  EXPECT_EQ(request->GetConnectionInfo(), line);
  EXPECT_EQ(request->GetAddressInfo(), nullptr);
}

// The type number changes during construction: the creation trace already has the final name but
// still the number 0x2 of RTAddToConference, while the finished request reports 0x1b. Anything
// that matches trace lines by number has to allow for this.
TEST_F(ClassTest, PrepareAddToConferenceIsCreatedAsAddToConference) {
  RequestRef request(new RTPrepareAddToConference(conf, consult, 0x44, nullptr));
  // The spaces around the number and the closing newline make the match exact, so 0x2 cannot be
  // found inside a longer number such as 0x2a. The text comes from the debug output listener that
  // the fixture installs in SetUp().
  EXPECT_TRUE(TraceContains(" 0x2 linePrepareAddToConference\n"));
  EXPECT_FALSE(TraceContains(" 0x1b linePrepareAddToConference\n"));
  EXPECT_EQ(request->GetRequestType(), REQUEST_PREPAREADDTOCONFERENCE);
  // Dump() reads the type at the time of the call, so it shows the final number, unlike the line
  // traced at creation.
  EXPECT_NE(platform::WideToAnsi(request->Dump()).find(" 0x1b linePrepareAddToConference\n"), std::string::npos);
}

// ---- argument copies ------------------------------------------------------------------------

// A caller's byte block that is freed (and its memory scribbled over) before the request is
// read: a request that kept the caller's pointer reads freed memory, which ASan reports.
class CallerBuffer {
 public:
  // Allocates exactly as many bytes as it is given, with no terminating zero, so a copy that reads
  // even one byte too far runs off the block and ASan can report it.
  explicit CallerBuffer(std::string_view bytes) : m_bytes(std::make_unique<char[]>(bytes.size())), m_size(bytes.size()) {
    std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
  }
  // Has to be taken before Free(), after which it returns null. Size() is not reset and still
  // gives the old length.
  LPCVOID Ptr() const { return m_bytes.get(); }
  DWORD Size() const { return static_cast<DWORD>(m_size); }
  // May be called only once per buffer: the fill needs the live block, so it comes before the
  // reset, and a second call would fill through a null pointer.
  void Free() {
    std::memset(m_bytes.get(), 0xdd, m_size);
    m_bytes.reset();
  }

 private:
  std::unique_ptr<char[]> m_bytes;
  size_t m_size;
};

// Takes the length from dwSize and not from a terminator, so zero bytes inside the data survive. A
// null pointer gives an empty string whatever the size, since a string must not be built from null
// with a length.
std::string BytesOf(LPCVOID lpData, DWORD dwSize) {
  return lpData != nullptr ? std::string(static_cast<const char*>(lpData), dwSize) : std::string();
}

TEST_F(ClassTest, ByteBlocksAreCopiedFromTheCallersBuffer) {
  // The two functions of a row belong together: read casts the request down to a concrete class
  // with static_cast, which is unchecked, so make must build that class or one derived from it.
  struct BlockCase {
    const char* name;
    std::function<CTSPIRequest*(RequestClassTest&, const CallerBuffer&)> make;
    std::function<std::string(CTSPIRequest*)> read;
  };
  const BlockCase cases[] = {
      {"user-user info", [](auto& t, auto& b) { return new RTAnswer(t.call, 1, b.Ptr(), b.Size()); },
       [](CTSPIRequest* p) {
         // Reads through RTUserUserInfo, the base that RTAnswer gets its user-user data from, so
         // the check covers the shared copy code and not something particular to answering.
         auto* r = static_cast<RTUserUserInfo*>(p);
         return BytesOf(r->GetUserUserInfoPointer(), r->GetUserUserInfoSize());
       }},
      {"call data", [](auto& t, auto& b) { return new RTSetCallData(t.call, 1, b.Ptr(), b.Size()); },
       [](CTSPIRequest* p) {
         auto* r = static_cast<RTSetCallData*>(p);
         return BytesOf(r->GetData(), r->GetSize());
       }},
      {"sending flowspec",
       [](auto& t, auto& b) { return new RTSetQualityOfService(t.call, 1, b.Ptr(), b.Size(), nullptr, 0); },
       [](CTSPIRequest* p) {
         // The two flowspec rows each fill one block and leave the other null. If the constructor
         // swapped them, this getter would give an empty string instead of the bytes.
         auto* r = static_cast<RTSetQualityOfService*>(p);
         return BytesOf(r->GetSendingFlowspec(), r->GetSendingFlowspecSize());
       }},
      {"receiving flowspec",
       [](auto& t, auto& b) { return new RTSetQualityOfService(t.call, 1, nullptr, 0, b.Ptr(), b.Size()); },
       [](CTSPIRequest* p) {
         auto* r = static_cast<RTSetQualityOfService*>(p);
         return BytesOf(r->GetReceivingFlowspec(), r->GetReceivingFlowspecSize());
       }},
      {"display", [](auto& t, auto& b) { return new RTSetDisplay(t.phone, 1, 0, 4, b.Ptr(), b.Size()); },
       [](CTSPIRequest* p) {
         auto* r = static_cast<RTSetDisplay*>(p);
         return BytesOf(r->GetBufferPtr(), r->GetBufferSize());
       }},
      {"phone data", [](auto& t, auto& b) { return new RTSetPhoneData(t.phone, 1, 2, b.Ptr(), b.Size()); },
       [](CTSPIRequest* p) {
         auto* r = static_cast<RTSetPhoneData*>(p);
         return BytesOf(r->GetData(), r->GetSize());
       }},
      {"agent-specific data", [](auto& t, auto& b) { return new RTAgentSpecific(t.address, 1, 0, b.Ptr(), b.Size()); },
       [](CTSPIRequest* p) {
         auto* r = static_cast<RTAgentSpecific*>(p);
         return BytesOf(r->GetBufferPtr(), r->GetBufferSize());
       }},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The length is passed explicitly because the block has a zero in the middle: 5 bytes of
    // "block", the zero and 4 of "data" make 10. A copy that treated the data as text would stop
    // after 5 and fail the comparison.
    CallerBuffer buffer(std::string_view("block\0data", 10));
    RequestRef request(c.make(*this, buffer));
    // The order matters: the constructor has finished with the caller's pointer, and the read
    // comes only after the memory is gone, so the bytes can only come from the request's own copy.
    buffer.Free();
    EXPECT_EQ(c.read(request.pRequest), std::string("block\0data", 10));
  }
}

TEST_F(ClassTest, NoDataGivesAnEmptyBlock) {
  RequestRef request(new RTAccept(call, 1, nullptr, 16));  // a size without data is no data
  auto* pAccept = static_cast<RTAccept*>(request.pRequest);
  // The size given was 16, but it must be stored as 0 along with the null pointer. Code that goes
  // by the size alone would otherwise read 16 bytes from null.
  EXPECT_EQ(pAccept->GetUserUserInfoSize(), 0u);
  EXPECT_EQ(pAccept->GetUserUserInfoPointer(), nullptr);
}

TEST_F(ClassTest, TextsAndListsAreCopied) {
  // The sources live on the heap so that they can be destroyed in the middle of the test. The two
  // entries differ in every field, including the partial-address flag, so a mixed-up or dropped
  // entry shows.
  auto dial = std::make_unique<DialStringList>(DialStringList{{u"200", u"Two", u"7", false}, {u"300", u"", u"", true}});
  auto group = std::make_unique<std::u16string>(u"group-1");
  auto park = std::make_unique<std::u16string>(u"park-9");
  auto digits = std::make_unique<std::u16string>(u"123#");

  // The same list goes to three requests, and each has to take its own copy.
  RequestRef makeCall(new RTMakeCall(call, 1, *dial, 49, nullptr));
  RequestRef pickup(new RTPickup(call, 2, *dial, *group));
  RequestRef unpark(new RTUnpark(call, 3, *dial));
  RequestRef parkReq(new RTPark(call, 4, LINEPARKMODE_DIRECTED, *park, nullptr));
  // The 5 is the end-to-end id and not a TAPI request id, which this class does not take; in the
  // four requests before it, the number after the call is the request id.
  RequestRef generate(new RTGenerateDigits(call, 5, LINEDIGITMODE_DTMF, digits->c_str(), 80));
  // All sources are gone before the first getter is called. Moving a read above these resets would
  // let a request that only kept a reference pass.
  dial.reset();
  group.reset();
  park.reset();
  digits.reset();

  auto* pMake = static_cast<RTMakeCall*>(makeCall.pRequest);
  // An ASSERT, because the lines below dereference the entries and would crash on a shorter list.
  ASSERT_EQ(pMake->GetCount(), 2u);
  EXPECT_EQ(pMake->GetDialableNumber(0)->strNumber, u"200");
  EXPECT_EQ(pMake->GetDialableNumber(0)->strName, u"Two");
  EXPECT_EQ(pMake->GetDialableNumber(0)->strSubaddress, u"7");
  EXPECT_TRUE(pMake->GetDialableNumber(1)->fIsPartialAddress);
  // Two entries have the indexes 0 and 1, so 2 is the first one past the end. It must give null
  // and not an out-of-range access.
  EXPECT_EQ(pMake->GetDialableNumber(2), nullptr);
  EXPECT_EQ(pMake->GetCountryCode(), 49u);

  // A picked-up or unparked call has no country of its own.
  auto* pPickup = static_cast<RTPickup*>(pickup.pRequest);
  EXPECT_EQ(pPickup->GetCountryCode(), 0u);
  EXPECT_EQ(pPickup->GetGroupID(), u"group-1");
  EXPECT_EQ(pPickup->GetDialableNumber(1)->strNumber, u"300");
  EXPECT_EQ(static_cast<RTUnpark*>(unpark.pRequest)->GetCountryCode(), 0u);

  EXPECT_EQ(static_cast<RTPark*>(parkReq.pRequest)->GetDirectedAddress(), u"park-9");
  auto* pGenerate = static_cast<RTGenerateDigits*>(generate.pRequest);
  EXPECT_EQ(pGenerate->GetDigits(), u"123#");
  EXPECT_EQ(pGenerate->GetEndToEndID(), 5u);
}

TEST_F(ClassTest, SetCallParamsAlwaysCarriesDialParams) {
  const LINEDIALPARAMS current{10, 20, 30, 40};
  // Set before the first request is made, so that there are values to fall back on. They differ
  // from those given to the second request, which shows where each request got its own.
  call->SetDialParams(&current);
  RequestRef withoutParams(new RTSetCallParams(call, 1, LINEBEARERMODE_DATA, 64, 128, nullptr));
  // This is a reference into the request, so it is valid only as long as withoutParams lives. The
  // bytewise comparison works because LINEDIALPARAMS is four DWORDs with no padding between them.
  const LINEDIALPARAMS& carried = static_cast<RTSetCallParams*>(withoutParams.pRequest)->GetDialParams();
  EXPECT_EQ(std::memcmp(&carried, &current, sizeof(current)), 0);

  auto given = std::make_unique<LINEDIALPARAMS>(LINEDIALPARAMS{1, 2, 3, 4});
  RequestRef withParams(new RTSetCallParams(call, 2, LINEBEARERMODE_DATA, 64, 128, given.get()));
  // Freed before the getters run, so the request must have copied the structure. The first and
  // last fields then read 1 and 4, where the call's own values would give 10 and 40.
  given.reset();
  auto* pParams = static_cast<RTSetCallParams*>(withParams.pRequest);
  EXPECT_EQ(pParams->GetDialParams().dwDialPause, 1u);
  EXPECT_EQ(pParams->GetDialParams().dwWaitForDialtone, 4u);
  EXPECT_EQ(pParams->GetMinRate(), 64u);
  EXPECT_EQ(pParams->GetMaxRate(), 128u);
}

TEST_F(ClassTest, KeptCallCompletionNamesTheRequestItWasCopiedFrom) {
  // Held by plain pointers and not by RequestRef, because the original has to be released halfway
  // through, while the copy lives on.
  auto* pRequest = new RTCompleteCall(call, 0x55, LINECALLCOMPLMODE_MESSAGE, 2);
  EXPECT_EQ(pRequest->GetCompletionID(), 0u);
  // Taken after the original was made, so its reference is already counted and the copy must add
  // exactly one of its own.
  const LONG callRefs = call->GetRefCount();
  auto* pKept = new RTCompleteCall(*pRequest);
  // The copy constructor does more than copy: the original's completion id is 0, and the copy gets
  // the original's handle as its id. The check against 0 below rules out a handle that would look
  // like no completion at all.
  EXPECT_EQ(pKept->GetCompletionID(), static_cast<DWORD>(pRequest->GetHandle()));
  EXPECT_NE(pKept->GetCompletionID(), 0u);
  EXPECT_EQ(pKept->GetCompletionMode(), LINECALLCOMPLMODE_MESSAGE);
  EXPECT_EQ(pKept->GetMessageID(), 2u);
  EXPECT_EQ(pKept->GetRequestType(), REQUEST_COMPLETECALL);
  EXPECT_EQ(call->GetRefCount(), callRefs + 1);
  // The original goes first, so the copy has to get by on the reference to the call that it took
  // itself.
  pRequest->DecRef();
  EXPECT_EQ(pKept->GetCallInfo(), call);
  pKept->DecRef();
}

// ---- shared records -------------------------------------------------------------------------

TEST_F(ClassTest, MediaControlIsHeldUntilItsLastHolderLetsGo) {
  auto* pInfo = new MediaControlInfo;
  // A new record starts with a count of 0, so its creator has to add a reference too. With one for
  // each of the two requests the count comes to 3.
  pInfo->AddRef();  // the creator's
  pInfo->arrDigits.push_back({u'5', LINEDIGITMODE_DTMF, LINEMEDIACONTROL_PAUSE});
  // The two requests name different owners, a call in one and an address in the other, yet share
  // one record.
  auto* pFirst = new RTSetMediaControl(line, nullptr, call, pInfo);
  auto* pSecond = new RTSetMediaControl(line, address, nullptr, pInfo);
  EXPECT_EQ(pInfo->GetRefCount(), 3);
  EXPECT_EQ(pFirst->GetCall(), call);
  EXPECT_EQ(pSecond->GetAddress(), address);
  // Each request gives back its one reference when it is destroyed, which takes the count from 3
  // over 2 to 1. The creator's reference keeps the record and its digit entry alive for the checks
  // that follow.
  pFirst->DecRef();
  pSecond->DecRef();
  EXPECT_EQ(pInfo->GetRefCount(), 1);
  EXPECT_EQ(pInfo->arrDigits.size(), 1u);
  EXPECT_EQ(pInfo->Release(), 0);  // deleted here (LeakSanitizer reports it otherwise)
}

TEST_F(ClassTest, ForwardReleasesEachEntryOnce) {
  auto* pKept = new ForwardEntry;
  pKept->AddRef();  // the address's
  auto* pOwn = new ForwardEntry;
  pOwn->dwForwardMode = LINEFORWARDMODE_BUSY;
  ForwardEntryList entries{pKept, pOwn};
  // Gives the list a reference to each entry, as the request will release one per entry. Now pKept
  // stands at 2 and pOwn at 1.
  for (ForwardEntry* pEntry : entries) pEntry->AddRef();  // the list's

  // The list's references pass to the request together with the moved vector, so the test must
  // neither release them nor use entries afterwards.
  auto* pForward = new RTForward(line, address, 1, std::move(entries), 4, nullptr, nullptr);
  EXPECT_EQ(pForward->GetForwardingCount(), 2u);
  EXPECT_EQ(pForward->GetNoAnswerRingCount(), 4u);
  // Index 1 is pOwn, so the order of the entries is kept as well.
  EXPECT_EQ(pForward->GetForwardingInfo()[1]->dwForwardMode, LINEFORWARDMODE_BUSY);
  pForward->DecRef();  // frees pOwn (LeakSanitizer reports it otherwise)
  // The count went from 2 to 1. A second release by the request would have brought it to 0 and
  // deleted an entry that the address still uses.
  EXPECT_EQ(pKept->GetRefCount(), 1);
  pKept->Release();
}

}  // namespace
}  // namespace rt_test
