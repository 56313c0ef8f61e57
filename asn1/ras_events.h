// The RAS block (0x06): the endpoint's RAS client and its user (the signalling task), and the
// gatekeeper RAS engine "GK-RAS" and its users. Member kinds and ownership as for the
// signalling events (sig_events.h).
//
// The parked copy is the packet in which the gatekeeper RAS engine keeps a byte copy of a
// request while its users decide: a reference, never released by the event.
#pragma once

#include <cstdint>

#include "sig_events.h"

class packet;
class serial;

// The alias list: a packet of entries, each a type (u16), a length (u16, octets that follow)
// and the octets; both values in host order (the list never leaves the process).
enum : uint16_t {
  ALIAS_DIGITS = 0,   // dialled digits, one IA5 octet each
  ALIAS_H323_ID = 1,  // 16-bit characters, two octets each
};
// Appends an entry; an empty one is not written.
void alias_list_put(packet* list, uint16_t type, uint16_t length, const void* octets);
// Takes the next entry (skipping empty ones) into buffer, which holds capacity octets. False,
// with the packet as it was, when no whole entry remains or the entry is longer than capacity.
bool alias_list_get(packet* list, uint16_t& type, uint16_t& length, void* buffer, int capacity);

struct RAS_START : protocol_event<RAS_START, 0x600, "RAS_START", octets_fields> {
  explicit RAS_START(const void* data = nullptr, int length = 0);
  void discard() override { release_member(data); }
};

using RAS_STOP = plain_event<0x601, "RAS_STOP">;

struct ras_set_gk_id_fields {
  uint16_t length;
  char* identifier;  // owned 8-bit characters, not terminated
};
struct RAS_SET_GK_ID : protocol_event<RAS_SET_GK_ID, 0x602, "RAS_SET_GK_ID", ras_set_gk_id_fields> {
  RAS_SET_GK_ID(uint16_t length, const char* identifier);
  void discard() override { release_member(identifier); }
};

struct ras_discovery_fields {
  packet* parked;
  ip_addr address;
  uint16_t port;
  uint8_t named;        // the request's gatekeeper identifier is one of this user's
  uint8_t second_name;  // ... its second one
  packet* aliases;
};
struct RAS_DISCOVERY : protocol_event<RAS_DISCOVERY, 0x603, "RAS_DISCOVERY", ras_discovery_fields> {
  RAS_DISCOVERY(packet* parked, ip_addr address, uint16_t port, uint8_t named, uint8_t second_name,
                packet* aliases)
      : protocol_event({parked, address, port, named, second_name, aliases}) {}
  packet** packet_ref() override { return &aliases; }
  void discard() override { release_member(aliases); }
};

// The password is kept out of the record (an owned buffer), so that the event trace's byte
// copy of the record never holds it, no print shows it, and discard wipes it before the buffer
// goes back to the pool.
struct ras_discovery_confirm_fields {
  packet* parked;
  ip_addr address;  // where the confirm goes
  uint16_t port;
  char* password;            // owned terminated text, or none
  uint8_t* password_object;  // owned octets, or none; replaces the text when given
  uint16_t password_object_length;
};
struct RAS_DISCOVERY_CONFIRM : protocol_event<RAS_DISCOVERY_CONFIRM, 0x604, "RAS_DISCOVERY_CONFIRM",
                                              ras_discovery_confirm_fields> {
  RAS_DISCOVERY_CONFIRM() = default;
  RAS_DISCOVERY_CONFIRM(packet* parked, ip_addr address, uint16_t port, const char* password,
                        const uint8_t* password_object, uint16_t password_object_length);
  void discard() override;
};

// The alternate gatekeeper a reject names: its address (null for none) and identifier.
struct alternate_gatekeeper {
  void set(ip_addr address, uint16_t id_length, const char16_t* id);
  void release();

  ip_addr address;
  uint16_t id_length;
  char16_t* id;  // owned
};

struct ras_discovery_reject_fields {
  packet* parked;
  alternate_gatekeeper alternate;
};
struct RAS_DISCOVERY_REJECT : protocol_event<RAS_DISCOVERY_REJECT, 0x605, "RAS_DISCOVERY_REJECT",
                                             ras_discovery_reject_fields> {
  RAS_DISCOVERY_REJECT() = default;
  RAS_DISCOVERY_REJECT(packet* parked, ip_addr alternate, uint16_t alternate_id_length,
                       const char16_t* alternate_id);
  void discard() override { this->alternate.release(); }
};

struct ras_registration_fields {
  packet* parked;
  ip_addr address;
  uint16_t port;
  packet* aliases;
  uint8_t gateway;
  uint16_t product_length;
  uint8_t* product;
  uint8_t verify;
  uint8_t authenticated;
  void* registration;
  uint16_t version_length;
  uint8_t* version;
  uint8_t* non_standard;  // its length is the buffer's
  uint8_t second_name;
};
struct RAS_REGISTRATION
    : protocol_event<RAS_REGISTRATION, 0x606, "RAS_REGISTRATION", ras_registration_fields> {
  RAS_REGISTRATION(packet* parked, ip_addr address, uint16_t port, packet* aliases, uint8_t gateway,
                   uint16_t product_length, const uint8_t* product, uint8_t verify,
                   uint8_t authenticated, void* registration, uint16_t version_length,
                   const uint8_t* version, const uint8_t* non_standard, int non_standard_length,
                   uint8_t second_name);
  int print_name(char* buffer, int size) override;
  packet** packet_ref() override { return &aliases; }
  void discard() override;
};

struct ras_registration_confirm_fields {
  packet* parked;
  void* registration;  // the application's handle
  serial* entity;      // the signalling entity that serves the endpoint
  packet* aliases;     // for the confirm; ownership passes
  uint8_t verify;
  char* non_standard;  // owned text
};
struct RAS_REGISTRATION_CONFIRM
    : protocol_event<RAS_REGISTRATION_CONFIRM, 0x607, "RAS_REGISTRATION_CONFIRM",
                     ras_registration_confirm_fields> {
  RAS_REGISTRATION_CONFIRM() = default;
  RAS_REGISTRATION_CONFIRM(packet* parked, void* registration, serial* entity, packet* aliases,
                           uint8_t verify, const char* non_standard);
  void discard() override;
};

struct ras_registration_reject_fields {
  packet* parked;
  alternate_gatekeeper alternate;
  uint8_t unregister;
  uint8_t silent;
};
struct RAS_REGISTRATION_REJECT
    : protocol_event<RAS_REGISTRATION_REJECT, 0x608, "RAS_REGISTRATION_REJECT",
                     ras_registration_reject_fields> {
  RAS_REGISTRATION_REJECT() = default;
  RAS_REGISTRATION_REJECT(packet* parked, ip_addr alternate, uint16_t alternate_id_length,
                          const char16_t* alternate_id, uint8_t unregister, uint8_t silent);
  void discard() override { this->alternate.release(); }
};

struct ras_registration_verify_fields {
  ip_addr address;  // the null address: every endpoint
  uint16_t port;
  uint8_t unregister;
  uint8_t check;
};
struct RAS_REGISTRATION_VERIFY
    : protocol_event<RAS_REGISTRATION_VERIFY, 0x609, "RAS_REGISTRATION_VERIFY",
                     ras_registration_verify_fields> {
  RAS_REGISTRATION_VERIFY() = default;
  RAS_REGISTRATION_VERIFY(ip_addr address, uint16_t port, uint8_t unregister, uint8_t check)
      : protocol_event({address, port, unregister, check}) {}
};

struct ras_unregistration_fields {
  ip_addr address;
  uint16_t port;
  packet* data;  // none from the engine
  void* registration;
};
// The packet is always none from the engine; one that is set is released rather than lost.
struct RAS_UNREGISTRATION
    : packet_event<protocol_event<RAS_UNREGISTRATION, 0x60A, "RAS_UNREGISTRATION",
                                  ras_unregistration_fields>> {
  RAS_UNREGISTRATION(ip_addr address, uint16_t port, packet* data, void* registration)
      : packet_event({address, port, data, registration}) {}
  int print_name(char* buffer, int size) override;
};

struct ras_registration_up_fields {
  ip_addr address;  // the endpoint's registered address
  packet* aliases;  // the terminal aliases the gatekeeper confirmed
  uint16_t gatekeeper_id_length;
  char16_t* gatekeeper_id;
  uint8_t own_kind;       // the confirm carried non-standard data under our own identifier
  uint8_t* non_standard;  // those data octets; the length is the buffer's
};
struct RAS_REGISTRATION_UP : protocol_event<RAS_REGISTRATION_UP, 0x60B, "RAS_REGISTRATION_UP",
                                            ras_registration_up_fields> {
  RAS_REGISTRATION_UP(ip_addr address, packet* aliases, uint16_t gatekeeper_id_length,
                      const char16_t* gatekeeper_id, uint8_t own_kind, const uint8_t* non_standard,
                      int non_standard_length);
  packet** packet_ref() override { return &aliases; }
  void discard() override;
};

struct ras_registration_down_fields {
  uint16_t reason;  // 0x100 + the gatekeeper's reject reason, or 1, 2 for the client's own ends
};
struct RAS_REGISTRATION_DOWN : protocol_event<RAS_REGISTRATION_DOWN, 0x60C, "RAS_REGISTRATION_DOWN",
                                              ras_registration_down_fields> {
  explicit RAS_REGISTRATION_DOWN(uint16_t reason) : protocol_event({reason}) {}
};

using RAS_UNREGISTER = plain_event<0x60D, "RAS_UNREGISTER">;
using RAS_UNREGISTER_CONFIRM = plain_event<0x60E, "RAS_UNREGISTER_CONFIRM">;

struct ras_non_standard_info_fields {
  void* registration;
  uint8_t* data;  // owned; its length is the buffer's
};
struct RAS_NON_STANDARD_INFO : protocol_event<RAS_NON_STANDARD_INFO, 0x60F, "RAS_NON_STANDARD_INFO",
                                              ras_non_standard_info_fields> {
  RAS_NON_STANDARD_INFO(void* registration, const void* data, int length);
  void discard() override { release_member(data); }
};
