/*
 * Implements the text output, member copying and cleanup shared by the events, and then the
 * signalling events themselves. A constructor copies numbers, names, texts and identifiers into
 * buffer_manager buffers but takes packets over by pointer, so a packet handed to an event must
 * not be released by the caller as well. The matching discard gives back both kinds. Causes and
 * some other short elements are stored through their own set method and do not appear in discard.
 * Printing runs through one formatter wrapper that cuts text to the caller's buffer.
 */
#include "sig_events.h"

#include <cstdarg>
#include <cstring>

#include "bufman.h"
#include "packet.h"
#include "trace_format.h"

namespace {

// Room for the longest text an event prints; anything longer is cut like a short buffer.
constexpr int EVENT_TEXT_LIMIT = 255;

}  // namespace

// ---- shared conventions ------------------------------------------------------------------

int print_event_text(char* buffer, int size, const char* format, ...) {
  // Without room for even the terminator nothing is written, and the count is 0.
  if (buffer == nullptr || size <= 0) return 0;
  // The formatter drops a piece that does not fit whole; a trace wants the start of the text.
  char text[EVENT_TEXT_LIMIT + 1];
  va_list args;
  va_start(args, format);
  const int length = str_vnprintf(text, sizeof text, format, args);
  va_end(args);
  // One octet is kept for the terminator. A text of 20 characters in a buffer of 10 leaves 9
  // characters, and 9 is returned.
  const int kept = length < size ? length : size - 1;
  std::memcpy(buffer, text, static_cast<size_t>(kept));
  buffer[kept] = '\0';
  return kept;
}

// The count is in 16-bit characters, the buffer manager works in octets: 5 characters take 10
// octets.
char16_t* copy_name(const char16_t* characters, uint16_t count) {
  return reinterpret_cast<char16_t*>(buffer_manager.copy(characters, 2 * count));
}

// There is no length argument, so an identifier that is given must have all IDENTIFIER_SIZE
// octets.
uint8_t* copy_identifier(const uint8_t* identifier) {
  return buffer_manager.copy(identifier, IDENTIFIER_SIZE);
}

void free_member_buffer(const void* buffer) { buffer_manager.free(buffer); }

// Forgets the buffers without freeing them; use release when this object owns them.
void pn_name::clear() { assign(nullptr, nullptr, 0); }

// Both objects refer to the same buffers afterwards, so only one of them may release them.
void pn_name::assign(const pn_name& other) { assign(other.number, other.name, other.length); }

void pn_name::assign(uint8_t* n, char16_t* text, uint16_t count) {
  number = n;
  name = text;
  length = count;
}

// Meant for an object that owns nothing yet: previous pointers are overwritten, not freed. Use set
// to replace contents.
void pn_name::init(const uint8_t* n, const char16_t* text, uint16_t count) {
  number = pn_dup(n);
  name = copy_name(text, count);
  length = name != nullptr ? count : 0;
}

void pn_name::set(const uint8_t* n, const char16_t* text, uint16_t count) {
  // The old buffers are freed before the new ones are copied, so n and text must not point into
  // buffers that this object owns.
  release();
  init(n, text, count);
}

void pn_name::release() {
  release_member(number);
  release_member(name);
  length = 0;
}

// ---- signalling events -------------------------------------------------------------------

SIG_ACCEPT::SIG_ACCEPT(serial* taker, const uint8_t* cause, const char* text, packet* data,
                       uint8_t flag)
    : protocol_event({taker, {}, buffer_manager.strdup(text), data, flag}) {
  // The list above leaves the cause empty, because it is filled by its set method and not from a
  // plain pointer.
  this->cause.set(cause);
}

// The taker is a reference to an entity that the event does not own, so it is not released.
void SIG_ACCEPT::discard() {
  release_member(text);
  release_member(data);
}

// The parameters have the same names as the fields, so each assignment needs this; without it a
// parameter would be assigned to itself and the field left unset.
SIG_SETUP::SIG_SETUP(const uint8_t* bearer, const uint8_t* calling, const uint8_t* called,
                     const uint8_t* calling_subaddress, const uint8_t* called_subaddress,
                     uint8_t sending_complete, uint16_t media, uint16_t calling_name_length,
                     uint16_t called_name_length, const char16_t* calling_name,
                     const char16_t* called_name, ip_addr source, ip_addr destination,
                     uint16_t source_port, uint16_t destination_port, const uint8_t* user_data,
                     const uint8_t* low_layer, const uint8_t* high_layer, const uint8_t* codeset5,
                     packet* facility, packet* fast_start, packet* non_standard, packet* progress,
                     uint32_t value, const uint8_t* conference_id, const uint8_t* call_id,
                     packet* fast_start_answer, void* reference) {
  this->bearer.set(bearer);
  // An empty number is stored as none, since pn_dup makes no buffer for length 0.
  this->calling = pn_dup(calling);
  this->called = pn_dup(called);
  this->calling_subaddress = pn_dup(calling_subaddress);
  this->called_subaddress = pn_dup(called_subaddress);
  this->sending_complete = sending_complete;
  this->media = media;
  this->calling_name = copy_name(calling_name, calling_name_length);
  this->called_name = copy_name(called_name, called_name_length);
  // A count always describes the buffer beside it.
  this->calling_name_length = this->calling_name != nullptr ? calling_name_length : 0;
  this->called_name_length = this->called_name != nullptr ? called_name_length : 0;
  this->source = source;
  this->destination = destination;
  this->source_port = source_port;
  this->destination_port = destination_port;
  // These elements carry their length in octet 0 just as numbers do, so pn_dup copies them too.
  this->user_data = pn_dup(user_data);
  this->low_layer = pn_dup(low_layer);
  this->high_layer = pn_dup(high_layer);
  this->codeset5.set(codeset5);
  // The packets are not copied: from here on they belong to the event, and discard releases them.
  this->facility = facility;
  this->fast_start = fast_start;
  this->non_standard = non_standard;
  this->progress = progress;
  this->value = value;
  this->conference_id = copy_identifier(conference_id);
  this->call_id = copy_identifier(call_id);
  this->fast_start_answer = fast_start_answer;
  // Stored as passed and never released by discard.
  this->reference = reference;
}

void SIG_SETUP::discard() {
  release_member(calling);
  release_member(called);
  release_member(calling_subaddress);
  release_member(called_subaddress);
  release_member(calling_name);
  release_member(called_name);
  // The counts are cleared with the names so that they do not describe buffers that are gone.
  calling_name_length = 0;
  called_name_length = 0;
  release_member(user_data);
  release_member(low_layer);
  release_member(high_layer);
  release_member(conference_id);
  release_member(call_id);
  release_member(facility);
  release_member(fast_start);
  release_member(non_standard);
  release_member(progress);
  release_member(fast_start_answer);
}

// Both numbers are copied, so the caller keeps ownership of the ones it passed.
SIG_INFO::SIG_INFO(const uint8_t* called, const uint8_t* second)
    : protocol_event({pn_dup(called), pn_dup(second)}) {}

void SIG_INFO::discard() {
  release_member(called);
  release_member(second);
}

SIG_PROGRESS::SIG_PROGRESS(packet* facility, packet* fast_start, packet* fast_start_answer,
                           uint8_t in_band, const uint8_t* cause, packet* progress)
    : protocol_event({facility, fast_start, fast_start_answer, in_band, {}, progress}) {
  this->cause.set(cause);
}

void SIG_PROGRESS::discard() {
  release_member(facility);
  release_member(fast_start);
  release_member(fast_start_answer);
  release_member(progress);
}

void SIG_CALL_PROC::discard() {
  release_member(fast_start);
  release_member(fast_start_answer);
}

// The initialiser goes by position, so its order must follow the field structure; the empty braces
// hold the place of codeset5, which is set in the body.
SIG_ALERT::SIG_ALERT(const uint8_t* user_data, const uint8_t* codeset5, packet* facility,
                     packet* fast_start, packet* fast_start_answer, uint8_t in_band,
                     packet* progress, packet* data)
    : protocol_event({pn_dup(user_data),
                      {},
                      facility,
                      fast_start,
                      fast_start_answer,
                      in_band,
                      progress,
                      data}) {
  this->codeset5.set(codeset5);
}

// Each pointer the constructor copied or took over has its release here; a new owned field needs
// one as well, or its buffer leaks.
void SIG_ALERT::discard() {
  release_member(user_data);
  release_member(facility);
  release_member(fast_start);
  release_member(fast_start_answer);
  release_member(progress);
  release_member(data);
}

SIG_CONN::SIG_CONN(const uint8_t* date_time, const uint8_t* connected, const uint8_t* user_data,
                   const uint8_t* codeset5, packet* facility, packet* fast_start,
                   packet* fast_start_answer, const uint8_t* conference_id)
    : protocol_event({{},
                      pn_dup(connected),
                      pn_dup(user_data),
                      {},
                      facility,
                      fast_start,
                      fast_start_answer,
                      copy_identifier(conference_id)}) {
  // Neither element is released in discard, unlike the connected number and the user data copied
  // above.
  this->date_time.set(date_time);
  this->codeset5.set(codeset5);
}

void SIG_CONN::discard() {
  release_member(connected);
  release_member(user_data);
  release_member(facility);
  release_member(fast_start);
  release_member(fast_start_answer);
  release_member(conference_id);
}

// Builds the whole text locally first, so that print_event_text can cut it to the caller's buffer
// and return the count kept.
int print_with_cause(char* buffer, int size, const char* name, const pn_inline<3>& cause) {
  char text[64];
  int used = str_nprintf(text, sizeof text, "%s", name);
  if (cause.length() > 0) used += str_nprintf(text + used, sizeof text - used, "\r\n      CAU =");
  // Octet 0 is the length, so the cause octets start at 1. A cause 02 80 90 prints as "CAU = 80
  // 90". With three octets, SIG_DISC needs 8 + 13 + 9 = 30 characters of the 64.
  for (int i = 1; i <= cause.length(); ++i) {
    used += str_nprintf(text + used, sizeof text - used, " %02x", cause.get()[i]);
  }
  return print_event_text(buffer, size, "%s", text);
}

SIG_DISC::SIG_DISC(const uint8_t* cause, uint8_t in_band, const uint8_t* user_data,
                   packet* facility, packet* progress)
    : protocol_event({{}, in_band, pn_dup(user_data), facility, progress}) {
  this->cause.set(cause);
}

int SIG_DISC::print_name(char* buffer, int size) {
  return print_with_cause(buffer, size, "SIG_DISC", cause);
}

// The cause is printed from the event itself and owns no buffer to give back.
void SIG_DISC::discard() {
  release_member(user_data);
  release_member(facility);
  release_member(progress);
}

SIG_REL::SIG_REL(const uint8_t* cause, uint8_t in_band, const uint8_t* user_data, packet* facility)
    : protocol_event({{}, in_band, pn_dup(user_data), facility}) {
  this->cause.set(cause);
}

int SIG_REL::print_name(char* buffer, int size) {
  return print_with_cause(buffer, size, "SIG_REL", cause);
}

void SIG_REL::discard() {
  release_member(user_data);
  release_member(facility);
}

void SIG_FACILITY::discard() {
  release_member(facility);
  release_member(notification);
  release_member(conference_id);
}

// The array reference lets only arrays of exactly four texts compile, which matches the loop. The
// caller owns the copies and returns them through release_endpoint.
sig_endpoint_fields copy_endpoint(const uint8_t* number, const char* const (&texts)[4]) {
  sig_endpoint_fields fields{pn_dup(number), {}};
  for (int i = 0; i < 4; ++i) fields.texts[i] = buffer_manager.strdup(texts[i]);
  return fields;
}

void release_endpoint(sig_endpoint_fields& fields) {
  release_member(fields.number);
  // Bound by reference so that release_member works on the field itself and not on a copy of the
  // pointer.
  for (char*& text : fields.texts) release_member(text);
}

int SIG_CONNECTED_TONE::print_name(char* buffer, int size) {
  return print_event_text(buffer, size, "SIG_CONNECTED_TONE %u", tone);
}
