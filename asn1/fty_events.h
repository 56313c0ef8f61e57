// The facility block (0x0F): one event per H.450 supplementary-service operation, invoke and
// result, in decoded form, between a call's H.450 entity and its call task. Member kinds and
// ownership as for the signalling events (sig_events.h); parties of the diversion and transfer
// operations are fty_party (number with digits and name), those of pickup, message waiting and
// call completion pn_name.
//
// Every class with members has an empty constructor, which the H.450 entity's decoders fill,
// and one taking the fields in order, which copies the parties and buffers it is given.
#pragma once

#include <cstdint>

#include "sig_events.h"

class packet;

// Releases a party's buffers and clears it.
void release_party(fty_party& party);
// A deep copy of a party.
fty_party copy_party(const fty_party& source);
pn_name copy_pn_name(const pn_name& source);

// ---- call transfer (H.450.2) -------------------------------------------------------------

using FTY_CT_IDENTIFY = plain_event<0xF00, "FTY_CT_IDENTIFY">;

// The call identity (the four characters of callIdentity) and a party.
struct fty_ct_party_fields {
  uint32_t call_identity;
  fty_party party;
};
template <uint32_t Code, event_name Name>
struct fty_ct_party_event
    : protocol_event<fty_ct_party_event<Code, Name>, Code, Name, fty_ct_party_fields> {
  using base = protocol_event<fty_ct_party_event<Code, Name>, Code, Name, fty_ct_party_fields>;
  fty_ct_party_event() = default;
  fty_ct_party_event(uint32_t call_identity, const fty_party& party)
      : base(fty_ct_party_fields{call_identity, copy_party(party)}) {}
  // Duplicates every owned member.
  fty_ct_party_event(const fty_ct_party_event& other)
      : fty_ct_party_event(other.call_identity, other.party) {}
  fty_ct_party_event& operator=(const fty_ct_party_event&) = delete;
  void discard() override { release_party(this->party); }
};
using FTY_CT_IDENTIFY_RESULT = fty_ct_party_event<0xF01, "FTY_CT_IDENTIFY_RESULT">;

struct fty_ct_initiate_fields {
  uint32_t call_identity;
  fty_party party;
  ip_addr address;  // from a transport-address alias
  uint16_t port;
};
struct FTY_CT_INITIATE
    : protocol_event<FTY_CT_INITIATE, 0xF02, "FTY_CT_INITIATE", fty_ct_initiate_fields> {
  FTY_CT_INITIATE() = default;
  FTY_CT_INITIATE(uint32_t call_identity, const fty_party& party, ip_addr address, uint16_t port)
      : protocol_event({call_identity, copy_party(party), address, port}) {}
  void discard() override { release_party(party); }
};

using FTY_CT_INITIATE_RESULT = plain_event<0xF03, "FTY_CT_INITIATE_RESULT">;
using FTY_CT_SETUP = fty_ct_party_event<0xF04, "FTY_CT_SETUP">;
using FTY_CT_SETUP_RESULT = plain_event<0xF05, "FTY_CT_SETUP_RESULT">;

struct fty_ct_complete_fields {
  uint32_t end_designation;
  fty_party party;  // the redirection number and name
  uint32_t status;
};
struct FTY_CT_COMPLETE
    : protocol_event<FTY_CT_COMPLETE, 0xF06, "FTY_CT_COMPLETE", fty_ct_complete_fields> {
  FTY_CT_COMPLETE() = default;
  FTY_CT_COMPLETE(uint32_t end_designation, const fty_party& party, uint32_t status)
      : protocol_event({end_designation, copy_party(party), status}) {}
  void discard() override { release_party(party); }
};

// ---- call diversion (H.450.3) ------------------------------------------------------------

struct fty_diversion_activate_fields {
  uint16_t procedure;  // cfu 0, cfb 1, cfnr 2
  fty_party diverted_to;
  fty_party served;
  fty_party activating;
};
struct FTY_DIVERSION_ACTIVATE
    : protocol_event<FTY_DIVERSION_ACTIVATE, 0xF07, "FTY_DIVERSION_ACTIVATE",
                     fty_diversion_activate_fields> {
  FTY_DIVERSION_ACTIVATE() = default;
  FTY_DIVERSION_ACTIVATE(uint16_t procedure, const fty_party& diverted_to, const fty_party& served,
                         const fty_party& activating)
      : protocol_event(
            {procedure, copy_party(diverted_to), copy_party(served), copy_party(activating)}) {}
  void discard() override;
};

// A result: the request's procedure and the outcome (0 when the peer returned a result).
struct fty_procedure_result_fields {
  uint16_t procedure;
  uint16_t result;
};
template <uint32_t Code, event_name Name>
using fty_procedure_result_event = plain_event<Code, Name, fty_procedure_result_fields>;
using FTY_DIVERSION_ACTIVATE_RESULT =
    fty_procedure_result_event<0xF08, "FTY_DIVERSION_ACTIVATE_RESULT">;

// A procedure, the served user and the deactivating or interrogating user.
struct fty_served_fields {
  uint16_t procedure;
  fty_party served;
  fty_party other;
};
template <uint32_t Code, event_name Name>
struct fty_served_event
    : protocol_event<fty_served_event<Code, Name>, Code, Name, fty_served_fields> {
  using base = protocol_event<fty_served_event<Code, Name>, Code, Name, fty_served_fields>;
  fty_served_event() = default;
  fty_served_event(uint16_t procedure, const fty_party& served, const fty_party& other)
      : base(fty_served_fields{procedure, copy_party(served), copy_party(other)}) {}
  void discard() override {
    release_party(this->served);
    release_party(this->other);
  }
};
using FTY_DIVERSION_DEACTIVATE = fty_served_event<0xF09, "FTY_DIVERSION_DEACTIVATE">;
using FTY_DIVERSION_DEACTIVATE_RESULT =
    fty_procedure_result_event<0xF0A, "FTY_DIVERTION_DEACTIVATE_RESULT">;
using FTY_DIVERSION_INTERROGATE = fty_served_event<0xF0B, "FTY_DIVERSION_INTERROGATE">;

struct fty_activation {
  uint16_t procedure;
  uint16_t remote_enabled;
  fty_party served;
  fty_party diverted_to;
};
struct fty_diversion_interrogate_result_fields {
  static constexpr int MAX_RECORDS = 8;
  uint16_t procedure;
  uint16_t result;
  uint16_t count;
  fty_activation records[MAX_RECORDS];
};
struct FTY_DIVERSION_INTERROGATE_RESULT
    : protocol_event<FTY_DIVERSION_INTERROGATE_RESULT, 0xF0C, "FTY_DIVERTION_INTERROGATE_RESULT",
                     fty_diversion_interrogate_result_fields> {
  FTY_DIVERSION_INTERROGATE_RESULT() = default;
  FTY_DIVERSION_INTERROGATE_RESULT(uint16_t procedure, uint16_t result)
      : protocol_event({procedure, result, 0, {}}) {}
  // Appends a record, taking both parties over. A record beyond the eighth is not kept: its
  // parties are released, since nothing else would (a peer's long list must not leak).
  void add(uint16_t procedure, uint16_t remote_enabled, const fty_party& served,
           const fty_party& diverted_to);
  void discard() override;
};

struct fty_check_restriction_fields {
  fty_party served;
  fty_party diverted_to;
};
struct FTY_DIVERSION_CHECKRESTRICTION
    : protocol_event<FTY_DIVERSION_CHECKRESTRICTION, 0xF0D, "FTY_DIVERSING_CHECKRESTRICTION",
                     fty_check_restriction_fields> {
  FTY_DIVERSION_CHECKRESTRICTION() = default;
  FTY_DIVERSION_CHECKRESTRICTION(const fty_party& served, const fty_party& diverted_to)
      : protocol_event({copy_party(served), copy_party(diverted_to)}) {}
  void discard() override;
};

struct fty_result_fields {
  uint16_t result;
};
template <uint32_t Code, event_name Name>
using fty_result_event = plain_event<Code, Name, fty_result_fields>;
using FTY_DIVERSION_CHECKRESTRICTION_RESULT =
    fty_result_event<0xF0E, "FTY_DIVERSION_CHECKRESTRICTION_RESULT">;

struct fty_call_reroute_fields {
  fty_party last_rerouting;
  fty_party called;
  fty_party calling;
  fty_party original_called;
  uint16_t first_name_length;
  char16_t* first_name;
  uint16_t second_name_length;
  char16_t* second_name;
  uint32_t reason;
  uint32_t counter;
  uint8_t* octets;
  uint16_t octets_length;
  uint16_t subscription;
};
struct FTY_DIVERSION_CALLREROUTE
    : protocol_event<FTY_DIVERSION_CALLREROUTE, 0xF0F, "FTY_DIVERSION_CALLREROUTE",
                     fty_call_reroute_fields> {
  FTY_DIVERSION_CALLREROUTE() = default;
  FTY_DIVERSION_CALLREROUTE(const fty_party& last_rerouting, const fty_party& called,
                            const fty_party& calling, const fty_party& original_called,
                            uint16_t first_name_length, const char16_t* first_name,
                            uint16_t second_name_length, const char16_t* second_name,
                            uint32_t reason, uint32_t counter, const uint8_t* octets,
                            uint16_t octets_length, uint16_t subscription);
  void discard() override;
};

// A result that may carry an error, printed behind the name.
struct fty_error_fields {
  uint8_t error;
};
int print_with_error(char* buffer, int size, const char* name, uint8_t error);
template <uint32_t Code, event_name Name>
struct fty_error_event : protocol_event<fty_error_event<Code, Name>, Code, Name, fty_error_fields> {
  using base = protocol_event<fty_error_event<Code, Name>, Code, Name, fty_error_fields>;
  explicit fty_error_event(uint8_t error = 0) : base(fty_error_fields{error}) {}
  int print_name(char* buffer, int size) override {
    return print_with_error(buffer, size, Name.chars, this->error);
  }
};
using FTY_DIVERSION_CALLREROUTE_RESULT = fty_error_event<0xF10, "FTY_DIVERSION_CALLREROUTE_RESULT">;

struct fty_call_deflection_fields {
  fty_party deflect_to;
  uint8_t presentation_allowed;
};
struct FTY_DIVERSION_CALLDEFLECTION
    : protocol_event<FTY_DIVERSION_CALLDEFLECTION, 0xF11, "FTY_DIVERSION_CALLDEFLECTION",
                     fty_call_deflection_fields> {
  FTY_DIVERSION_CALLDEFLECTION() : protocol_event({{}, 1}) {}
  FTY_DIVERSION_CALLDEFLECTION(const fty_party& deflect_to, uint8_t presentation_allowed)
      : protocol_event({copy_party(deflect_to), presentation_allowed}) {}
  void discard() override { release_party(deflect_to); }
};
using FTY_DIVERSION_CALLDEFLECTION_RESULT =
    fty_error_event<0xF12, "FTY_DIVERSION_CALLDEFLECTION_RESULT">;

// divertingLegInformation1 and 4: reason, subscription option, nominated and redirecting party.
struct fty_diverting_fields {
  uint16_t reason;
  uint16_t subscription;
  fty_party nominated;
  fty_party redirecting;
};
template <uint32_t Code, event_name Name>
struct fty_diverting_event
    : protocol_event<fty_diverting_event<Code, Name>, Code, Name, fty_diverting_fields> {
  using base = protocol_event<fty_diverting_event<Code, Name>, Code, Name, fty_diverting_fields>;
  fty_diverting_event() = default;
  fty_diverting_event(uint16_t reason, uint16_t subscription, const fty_party& nominated,
                      const fty_party& redirecting)
      : base(fty_diverting_fields{reason, subscription, copy_party(nominated),
                                  copy_party(redirecting)}) {}
  void discard() override {
    release_party(this->nominated);
    release_party(this->redirecting);
  }
};
using FTY_DIVERTING_LEG1 = fty_diverting_event<0xF13, "FTY_DIVERTING_LEG1">;

struct fty_diverting_leg2_fields {
  uint16_t counter;
  uint16_t reason;
  uint16_t original_reason;
  fty_party diverting;
  fty_party original_called;
};
struct FTY_DIVERTING_LEG2
    : protocol_event<FTY_DIVERTING_LEG2, 0xF14, "FTY_DIVERTING_LEG2", fty_diverting_leg2_fields> {
  FTY_DIVERTING_LEG2() = default;
  FTY_DIVERTING_LEG2(uint16_t counter, uint16_t reason, uint16_t original_reason,
                     const fty_party& diverting, const fty_party& original_called)
      : protocol_event({counter, reason, original_reason, copy_party(diverting),
                        copy_party(original_called)}) {}
  // Duplicates every owned member.
  FTY_DIVERTING_LEG2(const FTY_DIVERTING_LEG2& other)
      : FTY_DIVERTING_LEG2(other.counter, other.reason, other.original_reason, other.diverting,
                           other.original_called) {}
  FTY_DIVERTING_LEG2& operator=(const FTY_DIVERTING_LEG2&) = delete;
  void discard() override;
};

struct fty_diverting_leg3_fields {
  uint8_t presentation_allowed;
  fty_party redirection;
};
struct FTY_DIVERTING_LEG3
    : protocol_event<FTY_DIVERTING_LEG3, 0xF15, "FTY_DIVERTING_LEG3", fty_diverting_leg3_fields> {
  FTY_DIVERTING_LEG3() = default;
  FTY_DIVERTING_LEG3(uint8_t presentation_allowed, const fty_party& redirection)
      : protocol_event({presentation_allowed, copy_party(redirection)}) {}
  void discard() override { release_party(redirection); }
};

using FTY_DIVERTING_LEG4 = fty_diverting_event<0xF16, "FTY_DIVERTING_LEG4">;

// ---- hold (H.450.4) ----------------------------------------------------------------------

using FTY_HOLD_NOTIFY = plain_event<0xF17, "FTY_HOLD_NOTIFY">;
using FTY_RETRIEVE_NOTIFY = plain_event<0xF18, "FTY_RETRIEVE_NOTIFY">;
using FTY_REMOTE_HOLD = plain_event<0xF19, "FTY_REMOTE_HOLD">;
using FTY_REMOTE_HOLD_RESULT = plain_event<0xF1A, "FTY_REMOTE_HOLD_RESULT">;
using FTY_REMOTE_RETRIEVE = plain_event<0xF1B, "FTY_REMOTE_RETRIEVE">;
using FTY_REMOTE_RETRIEVE_RESULT = plain_event<0xF1C, "FTY_REMOTE_RETRIEVE_RESULT">;

// ---- call pickup (H.450.5) ---------------------------------------------------------------

// The call pickup identifier is held in the record: 16 octets, zeros when absent.
void copy_pickup_id(uint8_t (&target)[IDENTIFIER_SIZE], const uint8_t* source);

struct fty_group_indication_on_fields {
  uint8_t pickup_id[IDENTIFIER_SIZE];
  uint32_t retrieve_call_type;
  pn_name group_member;
  pn_name party_to_retrieve;
  pn_name retrieve_address;
  uint32_t park_position;
};
struct FTY_CP_GROUP_INDICATION_ON
    : protocol_event<FTY_CP_GROUP_INDICATION_ON, 0xF1D, "FTY_CP_GROUP_INDICATION_ON",
                     fty_group_indication_on_fields> {
  FTY_CP_GROUP_INDICATION_ON() = default;
  FTY_CP_GROUP_INDICATION_ON(const uint8_t* pickup_id, uint32_t retrieve_call_type,
                             const pn_name& group_member, const pn_name& party_to_retrieve,
                             const pn_name& retrieve_address, uint32_t park_position);
  void discard() override;
};

struct fty_group_indication_off_fields {
  uint8_t pickup_id[IDENTIFIER_SIZE];
  pn_name group_member;
};
struct FTY_CP_GROUP_INDICATION_OFF
    : protocol_event<FTY_CP_GROUP_INDICATION_OFF, 0xF1E, "FTY_CP_GROUP_INDICATION_OFF",
                     fty_group_indication_off_fields> {
  FTY_CP_GROUP_INDICATION_OFF() = default;
  FTY_CP_GROUP_INDICATION_OFF(const uint8_t* pickup_id, const pn_name& group_member);
  void discard() override { group_member.release(); }
};

struct fty_pick_request_fields {
  uint8_t pickup_id[IDENTIFIER_SIZE];
  pn_name picking_up;
  pn_name party_to_retrieve;
  pn_name retrieve_address;
  int32_t park_position;  // -1 when absent
};
struct FTY_CP_PICK_REQ
    : protocol_event<FTY_CP_PICK_REQ, 0xF1F, "FTY_CP_PICK_REQ", fty_pick_request_fields> {
  FTY_CP_PICK_REQ() { park_position = -1; }
  FTY_CP_PICK_REQ(const uint8_t* pickup_id, const pn_name& picking_up,
                  const pn_name& party_to_retrieve, const pn_name& retrieve_address,
                  int32_t park_position);
  void discard() override;
};

struct fty_pick_execute_fields {
  uint8_t pickup_id[IDENTIFIER_SIZE];
  pn_name picking_up;
  pn_name party_to_retrieve;
};
struct FTY_CP_PICK_EXE
    : protocol_event<FTY_CP_PICK_EXE, 0xF20, "FTY_CP_PICK_EXE", fty_pick_execute_fields> {
  FTY_CP_PICK_EXE() = default;
  FTY_CP_PICK_EXE(const uint8_t* pickup_id, const pn_name& picking_up,
                  const pn_name& party_to_retrieve);
  void discard() override;
};

// ---- call waiting (H.450.6) --------------------------------------------------------------

struct fty_call_waiting_fields {
  uint8_t waiting_calls;  // additional calls waiting
};
struct FTY_CALL_WAITING
    : protocol_event<FTY_CALL_WAITING, 0xF21, "FTY_CALL_WAITING", fty_call_waiting_fields> {
  explicit FTY_CALL_WAITING(uint8_t waiting_calls = 0) : protocol_event({waiting_calls}) {}
};

// ---- message waiting indication (H.450.7) ------------------------------------------------

struct fty_mwi_activate_fields {
  pn_name served;
  pn_name originating;
  pn_name centre;
  char* timestamp;  // owned terminated text
  uint16_t basic_service;
  uint16_t messages;
  uint16_t priority;
};
struct FTY_MWI_ACTIVATE
    : protocol_event<FTY_MWI_ACTIVATE, 0xF22, "FTY_MWI_ACTIVATE", fty_mwi_activate_fields> {
  FTY_MWI_ACTIVATE() = default;
  FTY_MWI_ACTIVATE(const pn_name& served, const pn_name& originating, const pn_name& centre,
                   const char* timestamp, uint16_t basic_service, uint16_t messages,
                   uint16_t priority);
  void discard() override;
};

// Results of the message-waiting operations: 0, or the peer's error code plus one (0xFFFF for
// an error without a code).
using FTY_MWI_ACTIVATE_RESULT = fty_result_event<0xF23, "FTY_MWI_ACTIVATE_RESULT">;

// mwiDeactivate and mwiInterrogate: served user, message centre, basic service, callback.
struct fty_mwi_request_fields {
  pn_name served;
  pn_name centre;
  uint16_t basic_service;
  uint32_t callback;
};
template <uint32_t Code, event_name Name>
struct fty_mwi_request_event
    : protocol_event<fty_mwi_request_event<Code, Name>, Code, Name, fty_mwi_request_fields> {
  using base =
      protocol_event<fty_mwi_request_event<Code, Name>, Code, Name, fty_mwi_request_fields>;
  fty_mwi_request_event() = default;
  fty_mwi_request_event(const pn_name& served, const pn_name& centre, uint16_t basic_service,
                        uint32_t callback)
      : base(fty_mwi_request_fields{copy_pn_name(served), copy_pn_name(centre), basic_service,
                                    callback}) {}
  void discard() override {
    this->served.release();
    this->centre.release();
  }
};
using FTY_MWI_DEACTIVATE = fty_mwi_request_event<0xF24, "FTY_MWI_DEACTIVATE">;
using FTY_MWI_DEACTIVATE_RESULT = fty_result_event<0xF25, "FTY_MWI_DEACTIVATE_RESULT">;
using FTY_MWI_INTERROGATE = fty_mwi_request_event<0xF26, "FTY_MWI_INTERROGATE">;

// The records of the result are byte copies of whole FTY_MWI_ACTIVATE events in a packet; a
// record owns its members while it is in there (a byte copy, sound as event_of says).
struct fty_mwi_interrogate_result_fields {
  packet* records;  // none until the first record
  uint16_t result;
};
struct FTY_MWI_INTERROGATE_RESULT
    : protocol_event<FTY_MWI_INTERROGATE_RESULT, 0xF27, "FTY_MWI_INTERROGATE_RESULT",
                     fty_mwi_interrogate_result_fields> {
  explicit FTY_MWI_INTERROGATE_RESULT(uint16_t result = 0) : protocol_event({nullptr, result}) {}
  // Appends a copy of the record; its members move with it (the record is left holding none).
  void add(FTY_MWI_ACTIVATE& record);
  // Moves the next record into `record`; false when there is none.
  bool get_next(FTY_MWI_ACTIVATE& record);
  // Releases each record's members, then the packet.
  void discard() override;
};

// ---- name identification (H.450.8) -------------------------------------------------------

struct fty_name_identification_fields {
  uint32_t operation;  // 0 callingName, 1 alertingName, 2 connectedName, 3 busyName
  char* name;          // owned terminated text
  uint8_t restricted;
};
struct FTY_NAME_IDENTIFICATION
    : protocol_event<FTY_NAME_IDENTIFICATION, 0xF28, "FTY_NAME_IDENTIFICATION",
                     fty_name_identification_fields> {
  FTY_NAME_IDENTIFICATION() = default;
  FTY_NAME_IDENTIFICATION(uint32_t operation, const char* name, uint8_t restricted);
  void discard() override { release_member(name); }
};

// ---- call completion (H.450.9) -----------------------------------------------------------

struct fty_cc_request_fields {
  uint32_t no_reply;  // 0 ccbsRequest, 1 ccnrRequest
  pn_name a;
  pn_name b;
  uint8_t* identifier;
  uint8_t retain;  // retain the signalling connection
};
struct FTY_CC_REQUEST
    : protocol_event<FTY_CC_REQUEST, 0xF29, "FTY_CC_REQUEST", fty_cc_request_fields> {
  FTY_CC_REQUEST() = default;
  FTY_CC_REQUEST(uint32_t no_reply, const pn_name& a, const pn_name& b, const uint8_t* identifier,
                 uint8_t retain);
  void discard() override;
};
using FTY_CC_REQUEST_RESULT = fty_result_event<0xF2A, "FTY_CC_REQUEST_RESULT">;

// ccCancel, ccExecPossible and ccResume: both parties, the identifier and whether the argument
// came in its short form.
struct fty_cc_fields {
  pn_name a;
  pn_name b;
  uint8_t* identifier;
  uint8_t short_form;  // 1: shortArg
};
void release_cc(fty_cc_fields& fields);
template <uint32_t Code, event_name Name>
struct fty_cc_event : protocol_event<fty_cc_event<Code, Name>, Code, Name, fty_cc_fields> {
  using base = protocol_event<fty_cc_event<Code, Name>, Code, Name, fty_cc_fields>;
  fty_cc_event() = default;
  fty_cc_event(const pn_name& a, const pn_name& b, const uint8_t* identifier, uint8_t short_form)
      : base(fty_cc_fields{copy_pn_name(a), copy_pn_name(b), copy_identifier(identifier),
                           short_form}) {}
  void discard() override { release_cc(*this); }
};
using FTY_CC_CANCEL = fty_cc_event<0xF2B, "FTY_CC_CANCEL">;
using FTY_CC_EXEC_POSSIBLE = fty_cc_event<0xF2C, "FTY_CC_EXEC_POSSIBLE">;

struct fty_identifier_fields {
  uint8_t* identifier;
};
template <uint32_t Code, event_name Name>
struct fty_identifier_event
    : protocol_event<fty_identifier_event<Code, Name>, Code, Name, fty_identifier_fields> {
  using base = protocol_event<fty_identifier_event<Code, Name>, Code, Name, fty_identifier_fields>;
  explicit fty_identifier_event(const uint8_t* identifier = nullptr)
      : base(fty_identifier_fields{copy_identifier(identifier)}) {}
  void discard() override { release_member(this->identifier); }
};
using FTY_CC_RINGOUT = fty_identifier_event<0xF2D, "FTY_CC_RINGOUT">;
using FTY_CC_SUSPEND = fty_identifier_event<0xF2E, "FTY_CC_SUSPEND">;
using FTY_CC_RESUME = fty_cc_event<0xF2F, "FTY_CC_RESUME">;

// ---- the system's own private operations -------------------------------------------------

struct fty_remote_control_fields {
  uint16_t control;  // the chosen alternative of the control choice, 0 or 1
};
struct FTY_MORVASELKIN_REMOTE_CONTROL
    : protocol_event<FTY_MORVASELKIN_REMOTE_CONTROL, 0xF30, "FTY_MORVASELKIN_REMOTE_CONTROL",
                     fty_remote_control_fields> {
  explicit FTY_MORVASELKIN_REMOTE_CONTROL(uint16_t control = 0) : protocol_event({control}) {}
};

// ---- QSIG operations: codes and names only; no part of the system builds them -------------

struct fty_aoc_fields {
  int32_t aoc_type;
};
struct FTY_Q950_AOCECHARGINGUNIT : protocol_event<FTY_Q950_AOCECHARGINGUNIT, 0xF31,
                                                  "FTY_Q950_AOCECHARGINGUNIT", fty_aoc_fields> {
  int print_name(char* buffer, int size) override;
  // A charging amount as units with the fraction its multiplier code gives: code 0 thousandths,
  // 1 hundredths, 2 tenths (the fraction padded with zeros: 1205 with code 1 is "12.05"), 3
  // the amount, 4 to 6 the amount times 10, 100, 1000. At most size - 1 characters, terminated;
  // answers the length. Another code writes nothing and is answered itself.
  static int format_amount(char* buffer, int size, uint32_t amount, int multiplier);
};

using FTY_Q950_CCBSS_CALLINFORETAIN = plain_event<0xF32, "FTY_Q950_CCBSS_CALLINFORETAIN">;
using FTY_Q950_CCBSS_ERASE_CALLLINKAGEID = plain_event<0xF33, "FTY_Q950_CCBSS_ERASE_CALLLINKAGEID">;

using FTY_Q950_CCBSS_STATUS_REQUEST =
    owning_event<0xF34, "FTY_Q950_CCBSS_STATUS_REQUEST", octets_fields>;
using FTY_Q950_CCBSS_STATUS_REQUEST_RESULT =
    plain_event<0xF35, "FTY_Q950_CCBSS_STATUS_REQUEST_RESULT">;

struct fty_remote_user_free_fields {
  uint32_t value;
  uint8_t flag;
  uint8_t* number;
  uint8_t* octets;  // its length is the buffer's
};
struct FTY_Q950_CCBSS_REMOTEUSER_FREE
    : protocol_event<FTY_Q950_CCBSS_REMOTEUSER_FREE, 0xF36, "FTY_Q950_CCBSS_REMOTEUSER_FREE",
                     fty_remote_user_free_fields> {
  FTY_Q950_CCBSS_REMOTEUSER_FREE(uint32_t value, uint8_t flag, const uint8_t* number,
                                 const uint8_t* octets, int count);
  void discard() override;
};

using FTY_Q950_CCBSS_REQUEST = plain_event<0xF37, "FTY_Q950_CCBSS_REQUEST">;
using FTY_Q950_CCBSS_REQUEST_RESULT = plain_event<0xF38, "FTY_Q950_CCBSS_REQUEST_RESULT">;

struct fty_erase_fields {
  uint32_t value;
  uint8_t flag;
  uint32_t second_value;
  uint8_t* number;
};
struct FTY_Q950_CCBSS_ERASE
    : protocol_event<FTY_Q950_CCBSS_ERASE, 0xF39, "FTY_Q950_CCBSS_ERASE", fty_erase_fields> {
  FTY_Q950_CCBSS_ERASE(uint32_t value, uint8_t flag, uint32_t second_value, const uint8_t* number)
      : protocol_event({value, flag, second_value, pn_dup_digits(number)}) {}
  void discard() override { release_member(number); }
};

using FTY_Q950_CCBSS_CALL = plain_event<0xF3A, "FTY_Q950_CCBSS_CALL">;
using FTY_Q950_ECT_EXECUTE = plain_event<0xF3B, "FTY_Q950_ECT_EXECUTE">;
using FTY_Q950_ECT_EXPLICITECTEXECUTE = plain_event<0xF3C, "FTY_Q950_ECT_EXPLICITECTEXECUTE">;
using FTY_Q950_ECT_LINKIDREQUEST = plain_event<0xF3D, "FTY_Q950_ECT_LINKIDREQUEST">;
using FTY_Q950_ECT_LINKIDREQUEST_RESULT = plain_event<0xF3E, "FTY_Q950_ECT_LINKIDREQUEST_RESULT">;
using FTY_QSIG_CC_PATHRESERVE_REQUEST = plain_event<0xF3F, "FTY_QSIG_CC_PATHRESERVE_REQUEST">;
using FTY_QSIG_CC_PATHRESERVE_ERROR = plain_event<0xF40, "FTY_QSIG_CC_PATHRESERVE_ERROR">;
using FTY_QSIG_CC_PATHRESERVE_RESULT = plain_event<0xF41, "FTY_QSIG_CC_PATHRESERVE_RESULT">;
using FTY_QSIG_PR_INVITE = plain_event<0xF42, "FTY_QSIG_PR_INVITE">;

struct fty_propose_fields {
  fty_party party;
  packet* data;
};
struct FTY_QSIG_PR_PROPOSE
    : protocol_event<FTY_QSIG_PR_PROPOSE, 0xF43, "FTY_QSIG_PR_PROPOSE", fty_propose_fields> {
  void discard() override;
};

using FTY_QSIG_PR_SETUP = owning_event<0xF44, "FTY_QSIG_PR_SETUP", packet_fields>;
using FTY_QSIG_PR_SETUP_RESULT = plain_event<0xF45, "FTY_QSIG_PR_SETUP_RESULT">;
