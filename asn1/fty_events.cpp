/*
 * Builds, prints and frees the decoded facility events that pass between a call's H.450 entity and
 * its call task. The constructors deep-copy the parties, names and buffers they are given, so an
 * event owns its members and the caller keeps its own; each discard frees what its event owns. The
 * add methods of the two interrogate results work the other way and take over what they are
 * passed. Diversion records sit in a fixed array, while message-waiting records are queued as byte
 * copies in a packet.
 */
#include "fty_events.h"

#include <cstring>

#include "bufman.h"
#include "packet.h"

// The clear after the release leaves no stale pointer or count behind, so a record that is
// discarded and then reused starts empty.
void release_party(fty_party& party) {
  party.release();
  party.clear();
}

// The result owns its own buffers, so whoever receives it must release it; the event constructors
// pass that duty on to discard.
fty_party copy_party(const fty_party& source) {
  fty_party party;
  party.copy(source);
  if (party.name == nullptr) party.name_length = 0;  // the count describes the buffer
  return party;
}

// As copy_party, but for the parties of pickup, message waiting and call completion, which the
// discards free with a plain release.
pn_name copy_pn_name(const pn_name& source) {
  pn_name party;
  party.copy(source);
  return party;
}

// ---- call diversion ----------------------------------------------------------------------

void FTY_DIVERSION_ACTIVATE::discard() {
  release_party(diverted_to);
  release_party(served);
  release_party(activating);
}

// Both parties belong to this event after the call, whether or not the record fits, so the caller
// must not release or reuse them.
void FTY_DIVERSION_INTERROGATE_RESULT::add(uint16_t procedure, uint16_t remote_enabled,
                                           const fty_party& served, const fty_party& diverted_to) {
  if (count >= MAX_RECORDS) {
    // The parameters are const, so the release runs on local copies.
    fty_party dropped[] = {served, diverted_to};
    for (fty_party& party : dropped) party.release();
    return;
  }
  // With count 7 this fills records[7] and makes count 8; the next call then takes the branch
  // above.
  fty_activation& record = records[count++];
  record.procedure = procedure;
  record.remote_enabled = remote_enabled;
  record.served.assign(served);
  record.diverted_to.assign(diverted_to);
}

// Only the first count entries were filled. Resetting count makes a second discard do nothing and
// lets add start again at the first slot.
void FTY_DIVERSION_INTERROGATE_RESULT::discard() {
  for (int i = 0; i < count; ++i) {
    release_party(records[i].served);
    release_party(records[i].diverted_to);
  }
  count = 0;
}

void FTY_DIVERSION_CHECKRESTRICTION::discard() {
  release_party(served);
  release_party(diverted_to);
}

// The three buffer lengths start at 0 and are set in the body only once the matching copy exists,
// so a missing buffer is never paired with a nonzero length.
FTY_DIVERSION_CALLREROUTE::FTY_DIVERSION_CALLREROUTE(
    const fty_party& last_rerouting, const fty_party& called, const fty_party& calling,
    const fty_party& original_called, uint16_t first_name_length, const char16_t* first_name,
    uint16_t second_name_length, const char16_t* second_name, uint32_t reason, uint32_t counter,
    const uint8_t* octets, uint16_t octets_length, uint16_t subscription)
    : protocol_event({copy_party(last_rerouting), copy_party(called), copy_party(calling),
                      copy_party(original_called), 0, copy_name(first_name, first_name_length), 0,
                      copy_name(second_name, second_name_length), reason, counter,
                      buffer_manager.copy(octets, octets_length), 0, subscription}) {
  // The parameters hide the members of the same name, so this-> is what selects the copy made
  // above rather than the caller's pointer.
  if (this->first_name != nullptr) this->first_name_length = first_name_length;
  if (this->second_name != nullptr) this->second_name_length = second_name_length;
  if (this->octets != nullptr) this->octets_length = octets_length;
}

// The lengths are zeroed with their buffers, which keeps the constructor's rule that no buffer
// means length 0.
void FTY_DIVERSION_CALLREROUTE::discard() {
  release_party(last_rerouting);
  release_party(called);
  release_party(calling);
  release_party(original_called);
  release_member(octets);
  release_member(first_name);
  release_member(second_name);
  octets_length = 0;
  first_name_length = 0;
  second_name_length = 0;
}

int print_with_error(char* buffer, int size, const char* name, uint8_t error) {
  return print_event_text(buffer, size, "%s err=%u", name, error);
}

void FTY_DIVERTING_LEG2::discard() {
  release_party(diverting);
  release_party(original_called);
}

// ---- call pickup -------------------------------------------------------------------------

void copy_pickup_id(uint8_t (&target)[IDENTIFIER_SIZE], const uint8_t* source) {
  // A source that is given must hold at least IDENTIFIER_SIZE octets, as no length is passed along
  // to check.
  if (source != nullptr) {
    std::memcpy(target, source, IDENTIFIER_SIZE);
  } else {
    std::memset(target, 0, IDENTIFIER_SIZE);
  }
}

// An array member cannot be initialised from a pointer, so the identifier starts as zeros and the
// body fills it in. The other pickup constructors do the same.
FTY_CP_GROUP_INDICATION_ON::FTY_CP_GROUP_INDICATION_ON(
    const uint8_t* pickup_id, uint32_t retrieve_call_type, const pn_name& group_member,
    const pn_name& party_to_retrieve, const pn_name& retrieve_address, uint32_t park_position)
    : protocol_event({{},
                      retrieve_call_type,
                      copy_pn_name(group_member),
                      copy_pn_name(party_to_retrieve),
                      copy_pn_name(retrieve_address),
                      park_position}) {
  copy_pickup_id(this->pickup_id, pickup_id);
}

// The pickup identifier lies inside the record and needs no release; only the three parties own
// buffers.
void FTY_CP_GROUP_INDICATION_ON::discard() {
  group_member.release();
  party_to_retrieve.release();
  retrieve_address.release();
}

FTY_CP_GROUP_INDICATION_OFF::FTY_CP_GROUP_INDICATION_OFF(const uint8_t* pickup_id,
                                                         const pn_name& group_member)
    : protocol_event({{}, copy_pn_name(group_member)}) {
  copy_pickup_id(this->pickup_id, pickup_id);
}

FTY_CP_PICK_REQ::FTY_CP_PICK_REQ(const uint8_t* pickup_id, const pn_name& picking_up,
                                 const pn_name& party_to_retrieve, const pn_name& retrieve_address,
                                 int32_t park_position)
    : protocol_event({{},
                      copy_pn_name(picking_up),
                      copy_pn_name(party_to_retrieve),
                      copy_pn_name(retrieve_address),
                      park_position}) {
  copy_pickup_id(this->pickup_id, pickup_id);
}

void FTY_CP_PICK_REQ::discard() {
  picking_up.release();
  party_to_retrieve.release();
  retrieve_address.release();
}

FTY_CP_PICK_EXE::FTY_CP_PICK_EXE(const uint8_t* pickup_id, const pn_name& picking_up,
                                 const pn_name& party_to_retrieve)
    : protocol_event({{}, copy_pn_name(picking_up), copy_pn_name(party_to_retrieve)}) {
  copy_pickup_id(this->pickup_id, pickup_id);
}

void FTY_CP_PICK_EXE::discard() {
  picking_up.release();
  party_to_retrieve.release();
}

// ---- message waiting indication ----------------------------------------------------------

FTY_MWI_ACTIVATE::FTY_MWI_ACTIVATE(const pn_name& served, const pn_name& originating,
                                   const pn_name& centre, const char* timestamp,
                                   uint16_t basic_service, uint16_t messages, uint16_t priority)
    : protocol_event({copy_pn_name(served), copy_pn_name(originating), copy_pn_name(centre),
                      buffer_manager.strdup(timestamp), basic_service, messages, priority}) {}

void FTY_MWI_ACTIVATE::discard() {
  served.release();
  originating.release();
  centre.release();
  release_member(timestamp);
}

// Copies the whole event object, not just its fields, so that get_next can read it back as a
// complete event of the same size.
void FTY_MWI_INTERROGATE_RESULT::add(FTY_MWI_ACTIVATE& record) {
  // The packet is created on the first add, so a result without records keeps a null pointer,
  // which get_next accepts.
  if (records == nullptr) records = new packet();
  records->put_tail(&record, static_cast<int>(record.size));
  // The packet's copy owns the members now.
  record.served.clear();
  record.originating.clear();
  record.centre.clear();
  record.timestamp = nullptr;
}

// Records come out in the order they were added. The bytes overwrite `record` without releasing
// what it held, so it must own nothing on entry; afterwards the caller has to discard it.
bool FTY_MWI_INTERROGATE_RESULT::get_next(FTY_MWI_ACTIVATE& record) {
  if (records == nullptr || records->length < static_cast<int>(sizeof record)) return false;
  records->get_head(&record, static_cast<int>(sizeof record));
  return true;
}

void FTY_MWI_INTERROGATE_RESULT::discard() {
  // Each pass takes one record off the packet and frees its members, which deleting the packet
  // alone would not do, as it holds them only as bytes.
  FTY_MWI_ACTIVATE record;
  while (get_next(record)) record.discard();
  release_member(records);
}

// ---- name identification and call completion ---------------------------------------------

FTY_NAME_IDENTIFICATION::FTY_NAME_IDENTIFICATION(uint32_t operation, const char* name,
                                                 uint8_t restricted)
    : protocol_event({operation, buffer_manager.strdup(name), restricted}) {}

FTY_CC_REQUEST::FTY_CC_REQUEST(uint32_t no_reply, const pn_name& a, const pn_name& b,
                               const uint8_t* identifier, uint8_t retain)
    : protocol_event(
          {no_reply, copy_pn_name(a), copy_pn_name(b), copy_identifier(identifier), retain}) {}

void FTY_CC_REQUEST::discard() {
  a.release();
  b.release();
  release_member(identifier);
}

// Takes the plain field struct, so one function serves every instance of the fty_cc_event
// template.
void release_cc(fty_cc_fields& fields) {
  fields.a.release();
  fields.b.release();
  release_member(fields.identifier);
}

// ---- QSIG --------------------------------------------------------------------------------

int FTY_Q950_AOCECHARGINGUNIT::print_name(char* buffer, int size) {
  return print_event_text(buffer, size, "FTY_Q950_AOCECHARGINGUNIT aoc_type=%i", aoc_type);
}

int FTY_Q950_AOCECHARGINGUNIT::format_amount(char* buffer, int size, uint32_t amount,
                                             int multiplier) {
  // Codes 0 to 2: the divisor and the fraction's digits; 3 to 6: the factor.
  static constexpr struct {
    uint32_t divisor;
    const char* format;
  } fractions[] = {{1000, "%u.%03u"}, {100, "%u.%02u"}, {10, "%u.%01u"}};
  static constexpr uint64_t factors[] = {1, 10, 100, 1000};
  if (multiplier >= 0 && multiplier < 3) {
    // With code 0, an amount of 1205 gives 1205 / 1000 = 1 and 1205 % 1000 = 205, printed "1.205";
    // 50 gives "0.050".
    const auto& f = fractions[multiplier];
    return print_event_text(buffer, size, f.format, amount / f.divisor, amount % f.divisor);
  }
  if (multiplier >= 3 && multiplier <= 6) {
    // The 64-bit factor widens the product, so even the largest 32-bit amount times 1000 does not
    // wrap. Code 5 picks factors[2], turning 12 into 1200.
    const unsigned long long units = amount * factors[multiplier - 3];
    return print_event_text(buffer, size, "%llu", units);
  }
  // Reached for codes below 0 or above 6, with the buffer untouched.
  return multiplier;
}

FTY_Q950_CCBSS_REMOTEUSER_FREE::FTY_Q950_CCBSS_REMOTEUSER_FREE(uint32_t value, uint8_t flag,
                                                               const uint8_t* number,
                                                               const uint8_t* octets, int count)
    : protocol_event({value, flag, pn_dup_digits(number), buffer_manager.copy(octets, count)}) {}

// Frees the two copies made by the constructor; the value and flag own nothing.
void FTY_Q950_CCBSS_REMOTEUSER_FREE::discard() {
  release_member(number);
  release_member(octets);
}

void FTY_QSIG_PR_PROPOSE::discard() {
  release_party(party);
  release_member(data);
}
