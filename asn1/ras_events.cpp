/*
 * Packs and unpacks alias lists, and builds, prints and discards the RAS events. Constructors copy
 * the octets and texts they are given into buffer_manager buffers, while packets and handles are
 * stored as passed. The discard methods give back those buffers and the alias packet, but leave
 * the parked packet and the registration handle alone. Where a length field sits beside a copied
 * buffer, it is set to 0 when the copy is none, so the length never promises octets that are not
 * there.
 */
#include "ras_events.h"

#include <cstring>

#include "bufman.h"
#include "packet.h"

namespace {

constexpr int ALIAS_HEADER = 4;  // type and length

// The formatter's %a takes the four octets as one value in network order.
uint32_t address_value(const ip_addr& address) {
  uint32_t value;
  // Copying the octets as they lie in memory keeps network order on any host.
  std::memcpy(&value, address.octet, sizeof value);
  return value;
}

// Clears a secret's octets before its buffer goes back to the pool, where the next holder
// could read them. Written through volatile so that the compiler keeps the stores.
void wipe(void* data) {
  if (data == nullptr) return;
  volatile uint8_t* bytes = static_cast<uint8_t*>(data);
  // The size comes from the buffer manager, not from a field of the event, because the password
  // text has no length field.
  const int n = buffer_manager.length(data);
  for (int i = 0; i < n; ++i) bytes[i] = 0;
}

}  // namespace

// ---- alias list --------------------------------------------------------------------------

void alias_list_put(packet* list, uint16_t type, uint16_t length, const void* octets) {
  if (length == 0) return;
  // Type first, then length, both in host order, exactly as alias_list_get reads them back. A
  // five-digit number adds 4 + 5 = 9 octets.
  const uint16_t header[2] = {type, length};
  list->put_tail(header, sizeof header);
  list->put_tail(octets, length);
}

bool alias_list_get(packet* list, uint16_t& type, uint16_t& length, void* buffer, int capacity) {
  if (list == nullptr) return false;
  // Looked at before anything is taken, so that a refused entry leaves the list as it was.
  packet_ptr cursor;
  // Counts the octets of the empty entries passed over, so that they are removed together with the
  // entry that is accepted.
  int skipped = 0;
  uint16_t header[2];
  for (;;) {
    // Reading through the cursor takes nothing out of the packet, and each pass sees the following
    // header. Fewer than four octets means that no further entry exists.
    if (list->read(cursor, header, ALIAS_HEADER) < ALIAS_HEADER) return false;
    if (header[1] != 0) break;
    skipped += ALIAS_HEADER;
  }
  // Two empty entries before a five-octet one make a list of 17 octets: 17 - 8 - 4 = 5 are
  // available, so the entry is whole.
  const int available = list->length - skipped - ALIAS_HEADER;
  if (header[1] > capacity || header[1] > available) return false;
  // From here on the call cannot fail: the skipped entries and the header go first, which puts the
  // entry's octets at the head of the packet.
  list->rem_head(skipped + ALIAS_HEADER);
  list->get_head(buffer, header[1]);
  type = header[0];
  length = header[1];
  return true;
}

// ---- RAS events --------------------------------------------------------------------------

RAS_START::RAS_START(const void* data, int length)
    : protocol_event({buffer_manager.copy(data, length)}) {}

RAS_SET_GK_ID::RAS_SET_GK_ID(uint16_t length, const char* identifier)
    : protocol_event({length, reinterpret_cast<char*>(buffer_manager.copy(identifier, length))}) {
  // The parameter hides the field of the same name, so the field has to be reached through this.
  if (this->identifier == nullptr) this->length = 0;
}

RAS_DISCOVERY_CONFIRM::RAS_DISCOVERY_CONFIRM(packet* parked, ip_addr address, uint16_t port,
                                             const char* password, const uint8_t* password_object,
                                             uint16_t password_object_length)
    : protocol_event({parked, address, port, buffer_manager.strdup(password),
                      buffer_manager.copy(password_object, password_object_length),
                      password_object_length}) {
  if (this->password_object == nullptr) this->password_object_length = 0;
}

void RAS_DISCOVERY_CONFIRM::discard() {
  // Both wipes must precede the releases: wipe asks for the buffer's length and writes to it,
  // which is allowed only while the event still owns it.
  wipe(password);
  wipe(password_object);
  release_member(password);
  release_member(password_object);
  password_object_length = 0;
}

// An earlier id is overwritten without being freed, so an object that is used again needs release
// first.
void alternate_gatekeeper::set(ip_addr a, uint16_t length, const char16_t* characters) {
  address = a;
  id = copy_name(characters, length);
  id_length = id != nullptr ? length : 0;
}

void alternate_gatekeeper::release() {
  release_member(id);
  id_length = 0;
}

RAS_DISCOVERY_REJECT::RAS_DISCOVERY_REJECT(packet* parked, ip_addr alternate,
                                           uint16_t alternate_id_length,
                                           const char16_t* alternate_id)
    : protocol_event({parked, {}}) {
  // The event starts with an empty alternate; the identifier is then copied straight into the
  // event's own field, where discard finds it.
  this->alternate.set(alternate, alternate_id_length, alternate_id);
}

RAS_REGISTRATION::RAS_REGISTRATION(packet* parked, ip_addr address, uint16_t port, packet* aliases,
                                   uint8_t gateway, uint16_t product_length, const uint8_t* product,
                                   uint8_t verify, uint8_t authenticated, void* registration,
                                   uint16_t version_length, const uint8_t* version,
                                   const uint8_t* non_standard, int non_standard_length,
                                   uint8_t second_name)
    : protocol_event({parked, address, port, aliases, gateway, product_length,
                      buffer_manager.copy(product, product_length), verify, authenticated,
                      registration, version_length, buffer_manager.copy(version, version_length),
                      buffer_manager.copy(non_standard, non_standard_length), second_name}) {
  // The non-standard data have no such correction, as their length is taken from the buffer
  // itself.
  if (this->product == nullptr) this->product_length = 0;
  if (this->version == nullptr) this->version_length = 0;
}

int RAS_REGISTRATION::print_name(char* buffer, int size) {
  return print_event_text(buffer, size, "RAS_REGISTRATION(%a:%u) %s", address_value(address), port,
                          verify != 0 ? "verify" : "");
}

// The address, port and flags keep their values; only what the event owns is given back, and the
// two counts follow their buffers.
void RAS_REGISTRATION::discard() {
  release_member(product);
  release_member(version);
  release_member(non_standard);
  release_member(aliases);
  product_length = 0;
  version_length = 0;
}

RAS_REGISTRATION_CONFIRM::RAS_REGISTRATION_CONFIRM(packet* parked, void* registration,
                                                   serial* entity, packet* aliases, uint8_t verify,
                                                   const char* non_standard)
    : protocol_event(
          {parked, registration, entity, aliases, verify, buffer_manager.strdup(non_standard)}) {}

// The entity, like the parked packet and the registration, is only referred to by the event and is
// not released here.
void RAS_REGISTRATION_CONFIRM::discard() {
  release_member(aliases);
  release_member(non_standard);
}

RAS_REGISTRATION_REJECT::RAS_REGISTRATION_REJECT(packet* parked, ip_addr alternate,
                                                 uint16_t alternate_id_length,
                                                 const char16_t* alternate_id, uint8_t unregister,
                                                 uint8_t silent)
    : protocol_event({parked, {}, unregister, silent}) {
  this->alternate.set(alternate, alternate_id_length, alternate_id);
}

int RAS_UNREGISTRATION::print_name(char* buffer, int size) {
  return print_event_text(buffer, size, "RAS_UNREGISTRATION(%a:%u)", address_value(address), port);
}

RAS_REGISTRATION_UP::RAS_REGISTRATION_UP(ip_addr address, packet* aliases,
                                         uint16_t gatekeeper_id_length,
                                         const char16_t* gatekeeper_id, uint8_t own_kind,
                                         const uint8_t* non_standard, int non_standard_length)
    : protocol_event({address, aliases, 0, copy_name(gatekeeper_id, gatekeeper_id_length), own_kind,
                      buffer_manager.copy(non_standard, non_standard_length)}) {
  // The list above stores 0 first, and the real count is filled in only once the copied identifier
  // exists.
  if (this->gatekeeper_id != nullptr) this->gatekeeper_id_length = gatekeeper_id_length;
}

void RAS_REGISTRATION_UP::discard() {
  release_member(aliases);
  release_member(gatekeeper_id);
  release_member(non_standard);
  gatekeeper_id_length = 0;
}

// The data are copied, so the caller may reuse its own buffer at once; the registration is kept as
// a bare pointer.
RAS_NON_STANDARD_INFO::RAS_NON_STANDARD_INFO(void* registration, const void* data, int length)
    : protocol_event({registration, buffer_manager.copy(data, length)}) {}
