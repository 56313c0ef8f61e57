// The signalling block (0x05): what the API's signalling and call tasks, the H.225.0 signalling
// entity, its calls and their H.245 channels tell each other. Also what every protocol event
// block (signalling, RAS, facility, channel, media) shares: the kinds of members an event
// record holds, how they are copied in and released, and how events print.
//
// An event is a flat record (why the kernel may copy it as bytes: see event_of). An owned member
// is a pointer to a buffer of the buffer manager or to a packet: the constructor fills it with a
// copy of the caller's source (packets are taken over), the owned members travel with the
// event, and `discard` releases whatever is still set, leaving it none. A receiver that keeps a
// member sets it to none before the discard. Prints read only values held in the record itself:
// the event trace prints its byte copies after the owned members are gone.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "event.h"
#include "ip_addr.h"
#include "module_events.h"
#include "pn.h"

class packet;
class serial;

// ---- what the protocol event blocks share ------------------------------------------------

// A trace name given as a template argument.
template <size_t N>
struct event_name {
  constexpr event_name(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  char chars[N];
};

// The formatted text (the stack's own directives) cut to size - 1 characters and terminated;
// answers its length. Events print through it so that a short buffer gets the start of the
// text rather than nothing.
int print_event_text(char* buffer, int size, const char* format, ...);

// An event class of a protocol block with its code and trace name; it prints the name alone.
template <class Self, uint32_t Code, event_name Name, class Fields = no_fields>
struct protocol_event : event_of<Self, Fields> {
  static constexpr uint32_t CODE = Code;

  explicit protocol_event(const Fields& fields = Fields()) : event_of<Self, Fields>(Code, fields) {}
  int print_name(char* buffer, int size) override {
    return print_event_text(buffer, size, "%s", Name.chars);
  }
};

// An event without payload (or whose plain values the sender fills in itself).
template <uint32_t Code, event_name Name, class Fields = no_fields>
struct plain_event : protocol_event<plain_event<Code, Name, Fields>, Code, Name, Fields> {
  using base = protocol_event<plain_event<Code, Name, Fields>, Code, Name, Fields>;
  using base::base;
};

// Member kinds. Numbers and user data are `pn`s (owned: pn_dup or pn_dup_digits; inline:
// pn_inline); texts are copied with bufman::strdup, octets with bufman::copy.

// A number held in the record: its length octet and room for N octets. A longer number is
// stored empty.
template <int N>
struct pn_inline {
  uint8_t octets[N + 1];

  void set(const uint8_t* number) { pn_copy(octets, number, N); }
  const uint8_t* get() const { return octets; }
  int length() const { return octets[0]; }
};

// A name is a count of 16-bit characters and an owned buffer of them (not terminated): its
// copy, none for no characters.
char16_t* copy_name(const char16_t* characters, uint16_t count);

// A conference, call or call-completion identifier: an owned copy of 16 octets, none when not
// given.
constexpr int IDENTIFIER_SIZE = 16;
uint8_t* copy_identifier(const uint8_t* identifier);

// Releases an owned member (none is fine) and sets it to none.
void free_member_buffer(const void* buffer);
template <class T>
void release_member(T*& member) {
  free_member_buffer(member);
  member = nullptr;
}
inline void release_member(packet*& member) { discard_packet(member); }

// An event that owns one member `data` (a packet, or a buffer whose length is the buffer's)
// that no trace shows: discard releases it.
template <uint32_t Code, event_name Name, class Fields>
struct owning_event : protocol_event<owning_event<Code, Name, Fields>, Code, Name, Fields> {
  using base = protocol_event<owning_event<Code, Name, Fields>, Code, Name, Fields>;
  using base::base;
  void discard() override { release_member(this->data); }
};
struct octets_fields {
  uint8_t* data;
};

// A not-owned reference the sender attaches (pointer-sized: it may hold an address).
struct reference_fields {
  void* reference;
};

// A party of the facility events: an owned number (`pn`, pn_dup) and an owned name of 16-bit
// characters with its count.
struct pn_name {
  pn_name() { clear(); }

  void clear();
  // Takes the other's buffers over as they are: ownership moves with the copy.
  void assign(const pn_name& other);
  void assign(uint8_t* number, char16_t* name, uint16_t length);
  // Copies of the number and of length characters of the name; releases nothing.
  void init(const uint8_t* number, const char16_t* name, uint16_t length);
  // Releases what is held, then as init.
  void set(const uint8_t* number, const char16_t* name, uint16_t length);
  void copy(const pn_name& other) { init(other.number, other.name, other.length); }
  // Frees both buffers and clears.
  void release();

  uint8_t* number;
  char16_t* name;
  uint16_t length;  // characters of name
};

// ---- the signalling events ----------------------------------------------------------------

using SIG_LISTEN = plain_event<0x500, "SIG_LISTEN">;
using SIG_LISTEN_CANCEL = plain_event<0x501, "SIG_LISTEN_CANCEL">;
using SIG_LISTEN_CANCEL_COMPLETE = plain_event<0x502, "SIG_LISTEN_CANCEL_COMPLETE">;

struct sig_accept_fields {
  serial* taker;  // the call that takes the set-up; none refuses it
  pn_inline<3> cause;
  char* text;
  packet* data;
  uint8_t flag;
};
struct SIG_ACCEPT : protocol_event<SIG_ACCEPT, 0x503, "SIG_ACCEPT", sig_accept_fields> {
  explicit SIG_ACCEPT(serial* taker, const uint8_t* cause = nullptr, const char* text = nullptr,
                      packet* data = nullptr, uint8_t flag = 0);
  void discard() override;
};

// An event whose payload is one reference.
template <uint32_t Code, event_name Name>
struct reference_event : protocol_event<reference_event<Code, Name>, Code, Name, reference_fields> {
  using base = protocol_event<reference_event<Code, Name>, Code, Name, reference_fields>;
  explicit reference_event(void* reference = nullptr) : base(reference_fields{reference}) {}
};
using SIG_ACCEPT_COMPLETE = reference_event<0x504, "SIG_ACCEPT_COMPLETE">;
using SIG_REQUEST_SETUP = reference_event<0x506, "SIG_REQUEST_SETUP">;
using SIG_DEL_SETUP_FTY = reference_event<0x507, "SIG_DEL_SETUP_FTY">;

struct sig_setup_fields {
  pn_inline<15> bearer;  // contents of the Q.931 bearer capability
  uint8_t* calling;
  uint8_t* called;
  uint8_t* calling_subaddress;
  uint8_t* called_subaddress;
  uint8_t sending_complete;
  uint16_t media;  // 0: a call without media
  uint16_t calling_name_length;
  uint16_t called_name_length;
  char16_t* calling_name;
  char16_t* called_name;
  ip_addr source;
  ip_addr destination;
  uint16_t source_port;
  uint16_t destination_port;
  uint8_t* user_data;
  uint8_t* low_layer;   // contents of element 0x7C
  uint8_t* high_layer;  // contents of element 0x7D
  pn_inline<1> codeset5;
  packet* facility;
  packet* fast_start;
  packet* non_standard;
  packet* progress;
  uint32_t value;
  uint8_t* conference_id;
  uint8_t* call_id;
  packet* fast_start_answer;
  void* reference;  // the sender's own; not released
};
struct SIG_SETUP : protocol_event<SIG_SETUP, 0x505, "SIG_SETUP", sig_setup_fields> {
  // Null addresses, empty inline numbers, everything else 0 or none: the call task fills it.
  SIG_SETUP() = default;
  SIG_SETUP(const uint8_t* bearer, const uint8_t* calling, const uint8_t* called,
            const uint8_t* calling_subaddress, const uint8_t* called_subaddress,
            uint8_t sending_complete, uint16_t media, uint16_t calling_name_length,
            uint16_t called_name_length, const char16_t* calling_name, const char16_t* called_name,
            ip_addr source, ip_addr destination, uint16_t source_port, uint16_t destination_port,
            const uint8_t* user_data, const uint8_t* low_layer, const uint8_t* high_layer,
            const uint8_t* codeset5, packet* facility, packet* fast_start, packet* non_standard,
            packet* progress, uint32_t value, const uint8_t* conference_id, const uint8_t* call_id,
            packet* fast_start_answer, void* reference);
  void discard() override;
};

using SIG_SETUP_SENT = plain_event<0x508, "SIG_SETUP_SENT">;

struct sig_setup_ack_fields {
  uint32_t in_band;  // 1 when a progress indicator said 1 or 8
};
struct SIG_SETUP_ACK : protocol_event<SIG_SETUP_ACK, 0x509, "SIG_SETUP_ACK", sig_setup_ack_fields> {
  explicit SIG_SETUP_ACK(uint32_t in_band = 0) : protocol_event({in_band}) {}
};

struct sig_info_fields {
  uint8_t* called;
  uint8_t* second;
};
struct SIG_INFO : protocol_event<SIG_INFO, 0x50A, "SIG_INFO", sig_info_fields> {
  explicit SIG_INFO(const uint8_t* called = nullptr, const uint8_t* second = nullptr);
  void discard() override;
};

struct sig_progress_fields {
  packet* facility;
  packet* fast_start;
  packet* fast_start_answer;
  uint8_t in_band;
  pn_inline<3> cause;
  packet* progress;
};
struct SIG_PROGRESS : protocol_event<SIG_PROGRESS, 0x50B, "SIG_PROGRESS", sig_progress_fields> {
  SIG_PROGRESS(packet* facility, packet* fast_start, packet* fast_start_answer, uint8_t in_band,
               const uint8_t* cause, packet* progress);
  void discard() override;
};

struct sig_call_proc_fields {
  packet* fast_start;
  packet* fast_start_answer;
  uint8_t in_band;
};
struct SIG_CALL_PROC : protocol_event<SIG_CALL_PROC, 0x50C, "SIG_CALL_PROC", sig_call_proc_fields> {
  SIG_CALL_PROC(packet* fast_start, packet* fast_start_answer, uint8_t in_band)
      : protocol_event({fast_start, fast_start_answer, in_band}) {}
  void discard() override;
};

struct sig_alert_fields {
  uint8_t* user_data;
  pn_inline<1> codeset5;
  packet* facility;
  packet* fast_start;
  packet* fast_start_answer;
  uint8_t in_band;
  packet* progress;
  packet* data;
};
struct SIG_ALERT : protocol_event<SIG_ALERT, 0x50D, "SIG_ALERT", sig_alert_fields> {
  SIG_ALERT(const uint8_t* user_data, const uint8_t* codeset5, packet* facility, packet* fast_start,
            packet* fast_start_answer, uint8_t in_band, packet* progress, packet* data);
  void discard() override;
};

struct sig_conn_fields {
  pn_inline<6> date_time;
  uint8_t* connected;
  uint8_t* user_data;
  pn_inline<1> codeset5;
  packet* facility;
  packet* fast_start;
  packet* fast_start_answer;
  uint8_t* conference_id;
};
struct SIG_CONN : protocol_event<SIG_CONN, 0x50E, "SIG_CONN", sig_conn_fields> {
  SIG_CONN(const uint8_t* date_time, const uint8_t* connected, const uint8_t* user_data,
           const uint8_t* codeset5, packet* facility, packet* fast_start, packet* fast_start_answer,
           const uint8_t* conference_id);
  void discard() override;
};

using SIG_CONN_ACK = plain_event<0x50F, "SIG_CONN_ACK">;

// SIG_DISC and SIG_REL print their cause behind the name.
int print_with_cause(char* buffer, int size, const char* name, const pn_inline<3>& cause);

struct sig_disc_fields {
  pn_inline<3> cause;  // the Q.931 cause contents; empty when none or longer than 3
  uint8_t in_band;
  uint8_t* user_data;
  packet* facility;
  packet* progress;
};
struct SIG_DISC : protocol_event<SIG_DISC, 0x510, "SIG_DISC", sig_disc_fields> {
  SIG_DISC(const uint8_t* cause, uint8_t in_band, const uint8_t* user_data, packet* facility,
           packet* progress);
  int print_name(char* buffer, int size) override;
  void discard() override;
};

struct sig_rel_fields {
  pn_inline<3> cause;
  uint8_t in_band;
  uint8_t* user_data;
  packet* facility;
};
struct SIG_REL : protocol_event<SIG_REL, 0x511, "SIG_REL", sig_rel_fields> {
  SIG_REL(const uint8_t* cause, uint8_t in_band, const uint8_t* user_data, packet* facility);
  int print_name(char* buffer, int size) override;
  void discard() override;
};

// Codes without a sender. The C library's signal header names an obsolete signal disposition
// SIG_HOLD as a macro: it is included above, so that it cannot come later, and its macro goes.
#undef SIG_HOLD
using SIG_HOLD = plain_event<0x512, "SIG_HOLD">;
using SIG_HOLD_ACK = plain_event<0x513, "SIG_HOLD_ACK">;
using SIG_HOLD_REJ = plain_event<0x514, "SIG_HOLD_REJ">;
using SIG_RETRIEVE = plain_event<0x515, "SIG_RETRIEVE">;
using SIG_RETRIEVE_ACK = plain_event<0x516, "SIG_RETRIEVE_ACK">;
using SIG_RETRIEVE_REJ = plain_event<0x517, "SIG_RETRIEVE_REJ">;
using SIG_TRANSFER = plain_event<0x518, "SIG_TRANSFER">;

struct sig_facility_fields {
  packet* facility;      // one packet per facility element
  packet* notification;  // one packet per notification indicator
  uint8_t* conference_id;
};
struct SIG_FACILITY : protocol_event<SIG_FACILITY, 0x519, "SIG_FACILITY", sig_facility_fields> {
  SIG_FACILITY(packet* facility, packet* notification, const uint8_t* conference_id)
      : protocol_event({facility, notification, copy_identifier(conference_id)}) {}
  void discard() override;
};

struct user_data_fields {
  uint8_t* user_data;
};
struct SIG_USER_INFO : protocol_event<SIG_USER_INFO, 0x51A, "SIG_USER_INFO", user_data_fields> {
  explicit SIG_USER_INFO(const uint8_t* user_data) : protocol_event({pn_dup(user_data)}) {}
  void discard() override { release_member(user_data); }
};

using SIG_CEI_FACILITY = owning_event<0x51B, "SIG_CEI_FACILITY", packet_fields>;
using SIG_CEI_DISCONNECT = plain_event<0x51C, "SIG_CEI_DISCONNECT">;

struct sig_cei_fields {
  void* reference;
  ip_addr address;  // the peer of the call's TCP connection, or the null address
  uint16_t port;
};
struct SIG_CEI : protocol_event<SIG_CEI, 0x51D, "SIG_CEI", sig_cei_fields> {
  SIG_CEI(void* reference, ip_addr address, uint16_t port)
      : protocol_event({reference, address, port}) {}
};

using SIG_CHANNEL_OPEN = plain_event<0x51E, "SIG_CHANNEL_OPEN">;
using SIG_CHANNEL_CLOSE = plain_event<0x51F, "SIG_CHANNEL_CLOSE">;

// One direction's media statistics, as the private media-information operation carries them.
struct media_statistics {
  uint16_t coder;
  uint16_t packet_size;
  uint8_t silence_suppression;
  uint8_t comfort_noise;
  uint8_t spare[2];
  uint32_t round_trip_average;
  uint32_t round_trip_maximum;
  uint32_t jitter_average;
  uint32_t jitter_maximum;
  uint32_t lost;
};
static_assert(sizeof(media_statistics) == 28, "a media record is 28 octets");

struct sig_media_info_fields {
  media_statistics receive;
  media_statistics transmit;
};
struct SIG_MEDIA_INFO
    : protocol_event<SIG_MEDIA_INFO, 0x520, "SIG_MEDIA_INFO", sig_media_info_fields> {
  SIG_MEDIA_INFO(const media_statistics& receive, const media_statistics& transmit)
      : protocol_event({receive, transmit}) {}
};

using SIG_LINK_INFO = plain_event<0x521, "SIG_LINK_INFO">;

struct sig_endpoint_fields {
  uint8_t* number;
  char* texts[4];
};
sig_endpoint_fields copy_endpoint(const uint8_t* number, const char* const (&texts)[4]);
void release_endpoint(sig_endpoint_fields& fields);
// SIG_ENDPOINT_ADD and SIG_ENDPOINT_CHANGE: a number and four texts.
template <uint32_t Code, event_name Name>
struct sig_endpoint_event
    : protocol_event<sig_endpoint_event<Code, Name>, Code, Name, sig_endpoint_fields> {
  using base = protocol_event<sig_endpoint_event<Code, Name>, Code, Name, sig_endpoint_fields>;
  sig_endpoint_event(const uint8_t* number, const char* const (&texts)[4])
      : base(copy_endpoint(number, texts)) {}
  void discard() override { release_endpoint(*this); }
};
using SIG_ENDPOINT_ADD = sig_endpoint_event<0x522, "SIG_ENDPOINT_ADD">;
using SIG_ENDPOINT_CHANGE = sig_endpoint_event<0x524, "SIG_ENDPOINT_CHANGE">;

struct number_fields {
  uint8_t* number;
};
struct SIG_ENDPOINT_DELETE
    : protocol_event<SIG_ENDPOINT_DELETE, 0x523, "SIG_ENDPOINT_DELETE", number_fields> {
  explicit SIG_ENDPOINT_DELETE(const uint8_t* number) : protocol_event({pn_dup(number)}) {}
  void discard() override { release_member(number); }
};

struct sig_connected_tone_fields {
  uint16_t tone;
};
struct SIG_CONNECTED_TONE
    : protocol_event<SIG_CONNECTED_TONE, 0x525, "SIG_CONNECTED_TONE", sig_connected_tone_fields> {
  explicit SIG_CONNECTED_TONE(uint16_t tone) : protocol_event({tone}) {}
  int print_name(char* buffer, int size) override;
};
