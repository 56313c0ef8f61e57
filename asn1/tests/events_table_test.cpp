// Every event code of the signalling, RAS, facility, channel and media blocks in one table:
// its code word, its size within one buffer, its trace text, whether packet_ref names a
// payload, and that a discard of the event built with every owned member set gives every
// buffer and packet back.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "bufman.h"
#include "channel_events.h"
#include "events_test_support.h"
#include "fty_events.h"
#include "packet.h"
#include "ras_events.h"
#include "sig_events.h"

using namespace events_test;

namespace {

// Sources of the members; the events copy them (packets they take over).
int g_reference;
// The address shows up in the expected trace texts of the registration and unregistration rows, so
// a change here has to be made there too.
const ip_addr kAddress(10, 0, 0, 5);
// Bare octets with no length in front, unlike the information elements below.
const uint8_t kOctets[] = {0x41, 0x42};
// The four texts that the endpoint add and change events take as one array.
const char* const kTexts[4] = {"a", "b", "c", "d"};

// The vector is static so that the returned pointer stays valid for the whole run; the other octet
// sources below do the same.
const uint8_t* number() {
  // The qualification is needed: inside this namespace the plain name means this function itself,
  // which hides the helper of the test support.
  static const bytes n = events_test::number("201");
  return n.data();
}
// The first octet is the length, 2. The two octets after it are what the SIG_DISC row expects in
// its text as 80 90.
const uint8_t* cause() {
  static const bytes c = {2, 0x80, 0x90};
  return c.data();
}
// It differs from cause() so that the SIG_REL row can only pass by printing its own octets, 81 9f.
const uint8_t* release_cause() {
  static const bytes c = {2, 0x81, 0x9F};
  return c.data();
}
// Length 3, then the three octets of the element.
const uint8_t* bearer() {
  static const bytes b = {3, 0x80, 0x90, 0xA3};
  return b.data();
}
const uint8_t* codeset5() {
  static const bytes c = {1, 0x32};
  return c.data();
}
// Length 6, then year, month, day, hour, minute and second, one octet each. It is the same moment
// as the digit string in the message-waiting rows.
const uint8_t* date_time() {
  static const bytes d = {6, 11, 3, 7, 14, 5, 9};
  return d.data();
}
// The length 3 covers the leading 0x05 as well as the two characters.
const uint8_t* user_data() {
  static const bytes u = {3, 0x05, 'h', 'i'};
  return u.data();
}
const uint8_t* identifier() {
  // The parentheses matter: they make sixteen octets of 0x5A, while braces would make a vector of
  // the two octets 16 and 0x5A. There is no length in front of this value.
  static const bytes i(16, 0x5A);
  return i.data();
}
// Two characters. Nothing in the pointer tells the length, so it is passed beside it as 2.
const char16_t* name() { return u"Al"; }
// A new packet with each call, because an event takes its packet over and releases it at the
// discard. Two members given the same packet would release it twice.
packet* data() { return some_packet(); }
// A packet holding a single alias, for the RAS events that carry an alias list. As with data(),
// the event that receives it owns it.
packet* aliases() {
  packet* list = new packet();
  // The length is in octets here: two UTF-16 characters of two octets make 4.
  alias_list_put(list, ALIAS_H323_ID, 4, name());
  return list;
}
// The result only points at the static sources above and owns nothing. An event constructor copies
// what it is given, but code that fills a member by hand has to go through copy_party.
fty_party party() {
  fty_party p;
  // The members are pointers to non-const data, hence the casts.
  p.number = const_cast<uint8_t*>(number());
  // Counted in characters, not in octets as in aliases().
  p.name_length = 2;
  p.name = const_cast<char16_t*>(name());
  return p;
}
pn_name pname() {
  pn_name p;
  // The same number and name as in party(), again with the length in characters.
  p.assign(const_cast<uint8_t*>(number()), const_cast<char16_t*>(name()), 2);
  return p;
}

// What packet_ref answers: none, a member holding the payload, or a member left none.
enum payload { NONE, SET, EMPTY };

// Turns a constructor call into a function that builds the event at a given address. The macro is
// variadic because the commas of brace lists would otherwise split the argument. The lambda
// captures nothing, so it converts to the plain function pointer of the table, and its arguments
// are evaluated only when the row runs: packets are created after that row's baseline is taken.
#define MAKE(...) [](void* at) -> event* { return new (at) __VA_ARGS__; }

// Each row is built in place, checked against its columns and discarded, and the pools must then
// stand where they stood before. A new event needs a row that sets every member it owns; a member
// left empty would hide a release missing from its discard.
TEST(EventTable, EveryCodeIsSizedNamedAndReleasesWhatItOwns) {
  // A row pairs the expected values with the function that builds the event, since every event is
  // a type of its own and only the base class is common to them.
  const struct {
    // The high part of the code tells the block: 0x500 signalling, 0x600 RAS, 0xF00 facility,
    // 0x800 channel and 0x300 media.
    uint32_t code;
    // Compared in full with what the event prints, which is not always the class name: PH_SEND
    // prints PH-SEND, SIG_CONNECTED_TONE adds its value, and SIG_DISC adds a second line with the
    // cause.
    const char* text;
    // NONE does not mean that the event owns no packet: SIG_SETUP is given several and still
    // answers none. It only says that packet_ref names no payload.
    payload ref;
    // Builds the event in the storage passed in and returns it as its base class, so the loop
    // needs no knowledge of the type.
    event* (*make)(void* at);
  } cases[] = {
      {0x500, "SIG_LISTEN", NONE, MAKE(SIG_LISTEN())},
      {0x501, "SIG_LISTEN_CANCEL", NONE, MAKE(SIG_LISTEN_CANCEL())},
      {0x502, "SIG_LISTEN_CANCEL_COMPLETE", NONE, MAKE(SIG_LISTEN_CANCEL_COMPLETE())},
      {0x503, "SIG_ACCEPT", NONE, MAKE(SIG_ACCEPT(nullptr, cause(), "text", data(), 1))},
      {0x504, "SIG_ACCEPT_COMPLETE", NONE, MAKE(SIG_ACCEPT_COMPLETE(&g_reference))},
      {0x505, "SIG_SETUP", NONE,
       MAKE(SIG_SETUP(bearer(), number(), number(), number(), number(), 1, 0xFFFF, 2, 2, name(),
                      name(), kAddress, kAddress, 1720, 1721, user_data(), number(), number(),
                      codeset5(), data(), data(), data(), data(), 7, identifier(), identifier(),
                      data(), &g_reference))},
      {0x506, "SIG_REQUEST_SETUP", NONE, MAKE(SIG_REQUEST_SETUP(&g_reference))},
      {0x507, "SIG_DEL_SETUP_FTY", NONE, MAKE(SIG_DEL_SETUP_FTY(&g_reference))},
      {0x508, "SIG_SETUP_SENT", NONE, MAKE(SIG_SETUP_SENT())},
      {0x509, "SIG_SETUP_ACK", NONE, MAKE(SIG_SETUP_ACK(1))},
      {0x50A, "SIG_INFO", NONE, MAKE(SIG_INFO(number(), number()))},
      {0x50B, "SIG_PROGRESS", NONE, MAKE(SIG_PROGRESS(data(), data(), data(), 1, cause(), data()))},
      {0x50C, "SIG_CALL_PROC", NONE, MAKE(SIG_CALL_PROC(data(), data(), 1))},
      {0x50D, "SIG_ALERT", NONE,
       MAKE(SIG_ALERT(user_data(), codeset5(), data(), data(), data(), 1, data(), data()))},
      {0x50E, "SIG_CONN", NONE,
       MAKE(SIG_CONN(date_time(), number(), user_data(), codeset5(), data(), data(), data(),
                     identifier()))},
      {0x50F, "SIG_CONN_ACK", NONE, MAKE(SIG_CONN_ACK())},
      {0x510, "SIG_DISC\r\n      CAU = 80 90", NONE,
       MAKE(SIG_DISC(cause(), 1, user_data(), data(), data()))},
      {0x511, "SIG_REL\r\n      CAU = 81 9f", NONE,
       MAKE(SIG_REL(release_cause(), 0, user_data(), data()))},
      {0x512, "SIG_HOLD", NONE, MAKE(SIG_HOLD())},
      {0x513, "SIG_HOLD_ACK", NONE, MAKE(SIG_HOLD_ACK())},
      {0x514, "SIG_HOLD_REJ", NONE, MAKE(SIG_HOLD_REJ())},
      {0x515, "SIG_RETRIEVE", NONE, MAKE(SIG_RETRIEVE())},
      {0x516, "SIG_RETRIEVE_ACK", NONE, MAKE(SIG_RETRIEVE_ACK())},
      {0x517, "SIG_RETRIEVE_REJ", NONE, MAKE(SIG_RETRIEVE_REJ())},
      {0x518, "SIG_TRANSFER", NONE, MAKE(SIG_TRANSFER())},
      {0x519, "SIG_FACILITY", NONE, MAKE(SIG_FACILITY(data(), data(), identifier()))},
      {0x51A, "SIG_USER_INFO", NONE, MAKE(SIG_USER_INFO(user_data()))},
      {0x51B, "SIG_CEI_FACILITY", NONE,
       [](void* at) -> event* {
         // The event is built without arguments, so its packet is set by hand; without that the
         // discard would have nothing to release and the row would check less.
         auto* e = new (at) SIG_CEI_FACILITY();
         e->data = data();
         return e;
       }},
      {0x51C, "SIG_CEI_DISCONNECT", NONE, MAKE(SIG_CEI_DISCONNECT())},
      {0x51D, "SIG_CEI", NONE, MAKE(SIG_CEI(&g_reference, kAddress, 1720))},
      {0x51E, "SIG_CHANNEL_OPEN", NONE, MAKE(SIG_CHANNEL_OPEN())},
      {0x51F, "SIG_CHANNEL_CLOSE", NONE, MAKE(SIG_CHANNEL_CLOSE())},
      {0x520, "SIG_MEDIA_INFO", NONE, MAKE(SIG_MEDIA_INFO(media_statistics{}, media_statistics{}))},
      {0x521, "SIG_LINK_INFO", NONE, MAKE(SIG_LINK_INFO())},
      {0x522, "SIG_ENDPOINT_ADD", NONE, MAKE(SIG_ENDPOINT_ADD(number(), kTexts))},
      {0x523, "SIG_ENDPOINT_DELETE", NONE, MAKE(SIG_ENDPOINT_DELETE(number()))},
      {0x524, "SIG_ENDPOINT_CHANGE", NONE, MAKE(SIG_ENDPOINT_CHANGE(number(), kTexts))},
      {0x525, "SIG_CONNECTED_TONE 3", NONE, MAKE(SIG_CONNECTED_TONE(3))},
      {0x600, "RAS_START", NONE, MAKE(RAS_START("ns", 2))},
      {0x601, "RAS_STOP", NONE, MAKE(RAS_STOP())},
      {0x602, "RAS_SET_GK_ID", NONE, MAKE(RAS_SET_GK_ID(3, "gk1"))},
      {0x603, "RAS_DISCOVERY", SET, MAKE(RAS_DISCOVERY(nullptr, kAddress, 1719, 1, 0, aliases()))},
      {0x604, "RAS_DISCOVERY_CONFIRM", NONE,
       MAKE(RAS_DISCOVERY_CONFIRM(nullptr, kAddress, 1719, "pw", kOctets, 2))},
      {0x605, "RAS_DISCOVERY_REJECT", NONE,
       MAKE(RAS_DISCOVERY_REJECT(nullptr, kAddress, 2, name()))},
      {0x606, "RAS_REGISTRATION(10.0.0.5:1719) verify", SET,
       MAKE(RAS_REGISTRATION(nullptr, kAddress, 1719, aliases(), 1, 2, kOctets, 1, 1, &g_reference,
                             2, kOctets, kOctets, 2, 0))},
      {0x607, "RAS_REGISTRATION_CONFIRM", NONE,
       MAKE(RAS_REGISTRATION_CONFIRM(nullptr, &g_reference, nullptr, aliases(), 0, "ns"))},
      {0x608, "RAS_REGISTRATION_REJECT", NONE,
       MAKE(RAS_REGISTRATION_REJECT(nullptr, kAddress, 2, name(), 1, 0))},
      {0x609, "RAS_REGISTRATION_VERIFY", NONE, MAKE(RAS_REGISTRATION_VERIFY(kAddress, 1719, 0, 1))},
      {0x60A, "RAS_UNREGISTRATION(10.0.0.5:1719)", EMPTY,
       MAKE(RAS_UNREGISTRATION(kAddress, 1719, nullptr, &g_reference))},
      {0x60B, "RAS_REGISTRATION_UP", SET,
       MAKE(RAS_REGISTRATION_UP(kAddress, aliases(), 2, name(), 1, kOctets, 2))},
      {0x60C, "RAS_REGISTRATION_DOWN", NONE, MAKE(RAS_REGISTRATION_DOWN(0x101))},
      {0x60D, "RAS_UNREGISTER", NONE, MAKE(RAS_UNREGISTER())},
      {0x60E, "RAS_UNREGISTER_CONFIRM", NONE, MAKE(RAS_UNREGISTER_CONFIRM())},
      {0x60F, "RAS_NON_STANDARD_INFO", NONE, MAKE(RAS_NON_STANDARD_INFO(&g_reference, kOctets, 2))},
      {0xF00, "FTY_CT_IDENTIFY", NONE, MAKE(FTY_CT_IDENTIFY())},
      {0xF01, "FTY_CT_IDENTIFY_RESULT", NONE, MAKE(FTY_CT_IDENTIFY_RESULT(0x31323334, party()))},
      {0xF02, "FTY_CT_INITIATE", NONE, MAKE(FTY_CT_INITIATE(0x31323334, party(), kAddress, 1720))},
      {0xF03, "FTY_CT_INITIATE_RESULT", NONE, MAKE(FTY_CT_INITIATE_RESULT())},
      {0xF04, "FTY_CT_SETUP", NONE, MAKE(FTY_CT_SETUP(0x31323334, party()))},
      {0xF05, "FTY_CT_SETUP_RESULT", NONE, MAKE(FTY_CT_SETUP_RESULT())},
      {0xF06, "FTY_CT_COMPLETE", NONE, MAKE(FTY_CT_COMPLETE(1, party(), 0))},
      {0xF07, "FTY_DIVERSION_ACTIVATE", NONE,
       MAKE(FTY_DIVERSION_ACTIVATE(0, party(), party(), party()))},
      {0xF08, "FTY_DIVERSION_ACTIVATE_RESULT", NONE,
       MAKE(FTY_DIVERSION_ACTIVATE_RESULT(fty_procedure_result_fields{1, 0}))},
      {0xF09, "FTY_DIVERSION_DEACTIVATE", NONE,
       MAKE(FTY_DIVERSION_DEACTIVATE(0, party(), party()))},
      {0xF0A, "FTY_DIVERTION_DEACTIVATE_RESULT", NONE,
       MAKE(FTY_DIVERSION_DEACTIVATE_RESULT(fty_procedure_result_fields{1, 0}))},
      {0xF0B, "FTY_DIVERSION_INTERROGATE", NONE,
       MAKE(FTY_DIVERSION_INTERROGATE(0, party(), party()))},
      {0xF0C, "FTY_DIVERTION_INTERROGATE_RESULT", NONE,
       [](void* at) -> event* {
         // The result starts without entries, and add puts one in, so that the discard has an
         // entry to release as well.
         auto* e = new (at) FTY_DIVERSION_INTERROGATE_RESULT(0, 0);
         // The entry needs parties of its own: party() points at static octets, which do not come
         // from the pools and must not be given back to them.
         e->add(0, 1, copy_party(party()), copy_party(party()));
         return e;
       }},
      {0xF0D, "FTY_DIVERSING_CHECKRESTRICTION", NONE,
       MAKE(FTY_DIVERSION_CHECKRESTRICTION(party(), party()))},
      {0xF0E, "FTY_DIVERSION_CHECKRESTRICTION_RESULT", NONE,
       MAKE(FTY_DIVERSION_CHECKRESTRICTION_RESULT(fty_result_fields{0}))},
      {0xF0F, "FTY_DIVERSION_CALLREROUTE", NONE,
       MAKE(FTY_DIVERSION_CALLREROUTE(party(), party(), party(), party(), 2, name(), 2, name(), 1,
                                      1, kOctets, 2, 0))},
      {0xF10, "FTY_DIVERSION_CALLREROUTE_RESULT err=5", NONE,
       MAKE(FTY_DIVERSION_CALLREROUTE_RESULT(5))},
      {0xF11, "FTY_DIVERSION_CALLDEFLECTION", NONE, MAKE(FTY_DIVERSION_CALLDEFLECTION(party(), 1))},
      {0xF12, "FTY_DIVERSION_CALLDEFLECTION_RESULT err=0", NONE,
       MAKE(FTY_DIVERSION_CALLDEFLECTION_RESULT(0))},
      {0xF13, "FTY_DIVERTING_LEG1", NONE, MAKE(FTY_DIVERTING_LEG1(1, 0, party(), party()))},
      {0xF14, "FTY_DIVERTING_LEG2", NONE, MAKE(FTY_DIVERTING_LEG2(1, 2, 3, party(), party()))},
      {0xF15, "FTY_DIVERTING_LEG3", NONE, MAKE(FTY_DIVERTING_LEG3(1, party()))},
      {0xF16, "FTY_DIVERTING_LEG4", NONE, MAKE(FTY_DIVERTING_LEG4(1, 0, party(), party()))},
      {0xF17, "FTY_HOLD_NOTIFY", NONE, MAKE(FTY_HOLD_NOTIFY())},
      {0xF18, "FTY_RETRIEVE_NOTIFY", NONE, MAKE(FTY_RETRIEVE_NOTIFY())},
      {0xF19, "FTY_REMOTE_HOLD", NONE, MAKE(FTY_REMOTE_HOLD())},
      {0xF1A, "FTY_REMOTE_HOLD_RESULT", NONE, MAKE(FTY_REMOTE_HOLD_RESULT())},
      {0xF1B, "FTY_REMOTE_RETRIEVE", NONE, MAKE(FTY_REMOTE_RETRIEVE())},
      {0xF1C, "FTY_REMOTE_RETRIEVE_RESULT", NONE, MAKE(FTY_REMOTE_RETRIEVE_RESULT())},
      {0xF1D, "FTY_CP_GROUP_INDICATION_ON", NONE,
       MAKE(FTY_CP_GROUP_INDICATION_ON(identifier(), 1, pname(), pname(), pname(), 2))},
      {0xF1E, "FTY_CP_GROUP_INDICATION_OFF", NONE,
       MAKE(FTY_CP_GROUP_INDICATION_OFF(identifier(), pname()))},
      {0xF1F, "FTY_CP_PICK_REQ", NONE,
       MAKE(FTY_CP_PICK_REQ(identifier(), pname(), pname(), pname(), -1))},
      {0xF20, "FTY_CP_PICK_EXE", NONE, MAKE(FTY_CP_PICK_EXE(identifier(), pname(), pname()))},
      {0xF21, "FTY_CALL_WAITING", NONE, MAKE(FTY_CALL_WAITING(2))},
      {0xF22, "FTY_MWI_ACTIVATE", NONE,
       MAKE(FTY_MWI_ACTIVATE(pname(), pname(), pname(), "20110307140509", 1, 2, 9))},
      {0xF23, "FTY_MWI_ACTIVATE_RESULT", NONE, MAKE(FTY_MWI_ACTIVATE_RESULT(fty_result_fields{0}))},
      {0xF24, "FTY_MWI_DEACTIVATE", NONE, MAKE(FTY_MWI_DEACTIVATE(pname(), pname(), 1, 0))},
      {0xF25, "FTY_MWI_DEACTIVATE_RESULT", NONE,
       MAKE(FTY_MWI_DEACTIVATE_RESULT(fty_result_fields{0}))},
      {0xF26, "FTY_MWI_INTERROGATE", NONE, MAKE(FTY_MWI_INTERROGATE(pname(), pname(), 1, 0))},
      {0xF27, "FTY_MWI_INTERROGATE_RESULT", NONE,
       [](void* at) -> event* {
         auto* e = new (at) FTY_MWI_INTERROGATE_RESULT(0);
         // An entry is handed over as an activation event, here with the same arguments as the
         // FTY_MWI_ACTIVATE row. Nothing in this function discards the record, and the pools must
         // still balance at the end of the row.
         FTY_MWI_ACTIVATE record(pname(), pname(), pname(), "20110307140509", 1, 2, 9);
         e->add(record);
         return e;
       }},
      {0xF28, "FTY_NAME_IDENTIFICATION", NONE, MAKE(FTY_NAME_IDENTIFICATION(0, "Al", 1))},
      {0xF29, "FTY_CC_REQUEST", NONE, MAKE(FTY_CC_REQUEST(0, pname(), pname(), identifier(), 1))},
      {0xF2A, "FTY_CC_REQUEST_RESULT", NONE, MAKE(FTY_CC_REQUEST_RESULT(fty_result_fields{0}))},
      {0xF2B, "FTY_CC_CANCEL", NONE, MAKE(FTY_CC_CANCEL(pname(), pname(), identifier(), 1))},
      {0xF2C, "FTY_CC_EXEC_POSSIBLE", NONE,
       MAKE(FTY_CC_EXEC_POSSIBLE(pname(), pname(), identifier(), 0))},
      {0xF2D, "FTY_CC_RINGOUT", NONE, MAKE(FTY_CC_RINGOUT(identifier()))},
      {0xF2E, "FTY_CC_SUSPEND", NONE, MAKE(FTY_CC_SUSPEND(identifier()))},
      {0xF2F, "FTY_CC_RESUME", NONE, MAKE(FTY_CC_RESUME(pname(), pname(), identifier(), 1))},
      {0xF30, "FTY_MORVASELKIN_REMOTE_CONTROL", NONE, MAKE(FTY_MORVASELKIN_REMOTE_CONTROL(1))},
      {0xF31, "FTY_Q950_AOCECHARGINGUNIT aoc_type=2", NONE,
       [](void* at) -> event* {
         auto* e = new (at) FTY_Q950_AOCECHARGINGUNIT();
         // The value is printed, so it has to agree with aoc_type=2 in the expected text.
         e->aoc_type = 2;
         return e;
       }},
      {0xF32, "FTY_Q950_CCBSS_CALLINFORETAIN", NONE, MAKE(FTY_Q950_CCBSS_CALLINFORETAIN())},
      {0xF33, "FTY_Q950_CCBSS_ERASE_CALLLINKAGEID", NONE,
       MAKE(FTY_Q950_CCBSS_ERASE_CALLLINKAGEID())},
      {0xF34, "FTY_Q950_CCBSS_STATUS_REQUEST", NONE,
       [](void* at) -> event* {
         auto* e = new (at) FTY_Q950_CCBSS_STATUS_REQUEST();
         // A buffer from the pool, holding the two octets. Pointing at kOctets directly would make
         // the discard return memory that the pool never gave out.
         e->data = buffer_manager.copy(kOctets, 2);
         return e;
       }},
      {0xF35, "FTY_Q950_CCBSS_STATUS_REQUEST_RESULT", NONE,
       MAKE(FTY_Q950_CCBSS_STATUS_REQUEST_RESULT())},
      {0xF36, "FTY_Q950_CCBSS_REMOTEUSER_FREE", NONE,
       MAKE(FTY_Q950_CCBSS_REMOTEUSER_FREE(1, 1, number(), kOctets, 2))},
      {0xF37, "FTY_Q950_CCBSS_REQUEST", NONE, MAKE(FTY_Q950_CCBSS_REQUEST())},
      {0xF38, "FTY_Q950_CCBSS_REQUEST_RESULT", NONE, MAKE(FTY_Q950_CCBSS_REQUEST_RESULT())},
      {0xF39, "FTY_Q950_CCBSS_ERASE", NONE, MAKE(FTY_Q950_CCBSS_ERASE(1, 1, 2, number()))},
      {0xF3A, "FTY_Q950_CCBSS_CALL", NONE, MAKE(FTY_Q950_CCBSS_CALL())},
      {0xF3B, "FTY_Q950_ECT_EXECUTE", NONE, MAKE(FTY_Q950_ECT_EXECUTE())},
      {0xF3C, "FTY_Q950_ECT_EXPLICITECTEXECUTE", NONE, MAKE(FTY_Q950_ECT_EXPLICITECTEXECUTE())},
      {0xF3D, "FTY_Q950_ECT_LINKIDREQUEST", NONE, MAKE(FTY_Q950_ECT_LINKIDREQUEST())},
      {0xF3E, "FTY_Q950_ECT_LINKIDREQUEST_RESULT", NONE, MAKE(FTY_Q950_ECT_LINKIDREQUEST_RESULT())},
      {0xF3F, "FTY_QSIG_CC_PATHRESERVE_REQUEST", NONE, MAKE(FTY_QSIG_CC_PATHRESERVE_REQUEST())},
      {0xF40, "FTY_QSIG_CC_PATHRESERVE_ERROR", NONE, MAKE(FTY_QSIG_CC_PATHRESERVE_ERROR())},
      {0xF41, "FTY_QSIG_CC_PATHRESERVE_RESULT", NONE, MAKE(FTY_QSIG_CC_PATHRESERVE_RESULT())},
      {0xF42, "FTY_QSIG_PR_INVITE", NONE, MAKE(FTY_QSIG_PR_INVITE())},
      {0xF43, "FTY_QSIG_PR_PROPOSE", NONE,
       [](void* at) -> event* {
         auto* e = new (at) FTY_QSIG_PR_PROPOSE();
         // This event owns both kinds of resource, buffers through the party and a packet through
         // data, and the row sets both. The assignment copies no contents by itself, hence
         // copy_party.
         e->party = copy_party(party());
         e->data = data();
         return e;
       }},
      {0xF44, "FTY_QSIG_PR_SETUP", NONE,
       [](void* at) -> event* {
         auto* e = new (at) FTY_QSIG_PR_SETUP();
         // The packet passes to the event, although packet_ref does not name it: the row expects
         // NONE.
         e->data = data();
         return e;
       }},
      {0xF45, "FTY_QSIG_PR_SETUP_RESULT", NONE, MAKE(FTY_QSIG_PR_SETUP_RESULT())},
      {0x800, "CHANNEL_INIT", NONE, MAKE(CHANNEL_INIT(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12))},
      {0x801, "CHANNEL_CONNECT(1,2)", NONE,
       [](void* at) -> event* {
         auto* e = new (at) CHANNEL_CONNECT();
         // The two values differ, so the text (1,2) also fixes the order in which they are
         // printed.
         e->first = 1;
         e->second = 2;
         return e;
       }},
      {0x802, "CHANNEL_DISCONNECT", NONE, MAKE(CHANNEL_DISCONNECT())},
      {0x803, "CHANNEL_TRANSFER", NONE, MAKE(CHANNEL_TRANSFER())},
      {0x804, "CHANNEL_MSG", SET, MAKE(CHANNEL_MSG({data()}))},
      {0x805, "CHANNEL_NEW", NONE, MAKE(CHANNEL_NEW())},
      {0x806, "CHANNEL_SWITCH_ALLOCATED", NONE, MAKE(CHANNEL_SWITCH_ALLOCATED())},
      {0x807, "CHANNEL_SWITCH_CONNECT", NONE, MAKE(CHANNEL_SWITCH_CONNECT())},
      {0x808, "CHANNEL_SWITCH_DISCONNECT", NONE, MAKE(CHANNEL_SWITCH_DISCONNECT())},
      {0x809, "CHANNEL_PAUSE", NONE, MAKE(CHANNEL_PAUSE(4))},
      {0x80A, "CHANNEL_UNPAUSE", NONE, MAKE(CHANNEL_UNPAUSE(1))},
      {0x80B, "CHANNEL_UNPAUSE_ACK", NONE, MAKE(CHANNEL_UNPAUSE_ACK())},
      {0x80C, "CHANNEL_REQ_TCS", NONE, MAKE(CHANNEL_REQ_TCS())},
      {0x80D, "CHANNEL_RESERVATION", NONE, MAKE(CHANNEL_RESERVATION())},
      {0x80E, "CHANNEL_RESERVATION_COMPLETE", NONE, MAKE(CHANNEL_RESERVATION_COMPLETE())},
      {0x80F, "CHANNEL_MEDIA_INITIALIZED", NONE, MAKE(CHANNEL_MEDIA_INITIALIZED(nullptr, 1))},
      {0x810, "CHANNEL_MEDIA_REJECT", NONE, MAKE(CHANNEL_MEDIA_REJECT())},
      {0x811, "CHANNEL_MEDIA_BIND", NONE, MAKE(CHANNEL_MEDIA_BIND())},
      {0x812, "CHANNEL_MEDIA_BIND_COMPLETE", NONE, MAKE(CHANNEL_MEDIA_BIND_COMPLETE())},
      {0x813, "CHANNEL_MEDIA_BIND_REQUEST", NONE, MAKE(CHANNEL_MEDIA_BIND_REQUEST())},
      {0x814, "CHANNEL_MEDIA_BIND_REJECT", NONE, MAKE(CHANNEL_MEDIA_BIND_REJECT())},
      {0x815, "CHANNEL_MEDIA_NEW", NONE, MAKE(CHANNEL_MEDIA_NEW())},
      {0x816, "CHANNEL_MEDIA_UNBIND", NONE, MAKE(CHANNEL_MEDIA_UNBIND())},
      {0x817, "CHANNEL_MEDIA_CONFIG", NONE,
       MAKE(CHANNEL_MEDIA_CONFIG(channel_mode_rtp(2), kAddress, 5004, 5005, kAddress, 0, 0))},
      {0x818, "CHANNEL_MEDIA_STATISTICS", NONE, MAKE(CHANNEL_MEDIA_STATISTICS(1, 2, 3))},
      {0x819, "CHANNEL_CLIP", NONE, MAKE(CHANNEL_CLIP())},
      {0x300, "PH-ACTIVATE", NONE, MAKE(PH_ACTIVATE())},
      {0x301, "PH-DEACTIVATE", NONE, MAKE(PH_DEACTIVATE())},
      {0x302, "PH-SEND", SET, MAKE(PH_SEND({data(), 7}))},
      {0x303, "PH-FAX-SEND", SET, MAKE(PH_FAX_SEND({1, data()}))},
      {0x304, "PH-SEND-RESULT", NONE, MAKE(PH_SEND_RESULT())},
      {0x305, "PH-RECV", NONE, MAKE(PH_RECV())},
      {0x306, "PH-RECV-RESULT", SET, MAKE(PH_RECV_RESULT({data(), 7}))},
      {0x307, "PH-FAX-RECV-RESULT", SET, MAKE(PH_FAX_RECV_RESULT({1, data()}))},
      {0x308, "PH-TONE-ON", NONE, MAKE(PH_TONE_ON())},
      {0x309, "PH-TONE-OFF", NONE, MAKE(PH_TONE_OFF())},
      {0x30A, "PH-DTMF", NONE, MAKE(PH_DTMF('5'))},
      {0x30B, "PH-DTMF-NEAR", NONE, MAKE(PH_DTMF_NEAR())},
      {0x30C, "PH-DTMF-FAR", NONE, MAKE(PH_DTMF_FAR())},
      {0x30D, "PH-METERING", NONE, MAKE(PH_METERING())},
      {0x30E, "PH-RESTART", NONE, MAKE(PH_RESTART())},
  };
  for (const auto& c : cases) {
    // The checks below do not stop the loop, so a failure needs the row's text to show which event
    // it belongs to.
    SCOPED_TRACE(c.text);
    // Taken before the event is built, so everything the constructor and its arguments allocate
    // counts against this row alone.
    const pool_use baseline = pools_in_use();
    // Raw memory of the largest permitted event size, aligned for any member. Events are built in
    // it by placement new, so no destructor runs at the end of the row and discard alone has to
    // release what they own.
    alignas(std::max_align_t) unsigned char storage[MAX_EVENT_SIZE];
    event* e = c.make(storage);
    EXPECT_EQ(e->code, c.code);
    // The size must cover at least the common base and fit one event buffer.
    EXPECT_GE(e->size, sizeof(event));
    EXPECT_LE(e->size, MAX_EVENT_SIZE);
    // Printing comes before the discard, because the text may be made from owned members such as
    // the cause.
    EXPECT_EQ(printed(*e), c.text);
    // The answer is the address of the event's own pointer, not the packet: through it a receiver
    // can take the packet and clear the member, so that the discard leaves it alone.
    packet** ref = e->packet_ref();
    // A null answer is NONE. Otherwise the pointer it names decides: a packet there is SET, a null
    // one EMPTY, as for RAS_UNREGISTRATION, which is built with no alias list.
    EXPECT_EQ(ref == nullptr ? NONE : *ref != nullptr ? SET : EMPTY, c.ref);
    // Releases what the event owns, not the event itself, which lies in the local storage.
    e->discard();
    // A member that the discard forgot leaves the use above the baseline. The static sources do
    // not disturb the comparison, as they are plain vectors and arrays outside the pools.
    EXPECT_EQ(pools_in_use(), baseline);
  }
}

#undef MAKE

}  // namespace
