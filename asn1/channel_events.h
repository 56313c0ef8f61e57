// The channel block (0x08: the call task, the call's H.245 channel, the H.225.0 call that
// tunnels H.245, and the media channel) and the media block (0x03, printed "PH-...": data,
// DTMF digits and activation between the call task and the H.245 channel). Member kinds and
// ownership as for the signalling events (sig_events.h).
#pragma once

#include <cstdint>

#include "sig_events.h"

class packet;
class serial;

// ---- channel events ----------------------------------------------------------------------

struct channel_init_fields {
  uint16_t coder;
  uint16_t count;
  uint8_t first;
  uint8_t second;
  uint8_t silence_suppression;
  uint8_t comfort_noise;
  uint8_t exclusive;
  uint8_t third;
  uint8_t remote_t38_capable;
  uint8_t local_tcf;
  uint16_t own_id;
  uint16_t remote_id;
};
struct CHANNEL_INIT : protocol_event<CHANNEL_INIT, 0x800, "CHANNEL_INIT", channel_init_fields> {
  CHANNEL_INIT(uint16_t coder, uint16_t count, uint8_t first, uint8_t second,
               uint8_t silence_suppression, uint8_t comfort_noise, uint8_t exclusive, uint8_t third,
               uint8_t remote_t38_capable, uint8_t local_tcf, uint16_t own_id, uint16_t remote_id)
      : protocol_event({coder, count, first, second, silence_suppression, comfort_noise, exclusive,
                        third, remote_t38_capable, local_tcf, own_id, remote_id}) {}
};

struct channel_connect_fields {
  uint16_t first;
  uint16_t second;
};
struct CHANNEL_CONNECT
    : protocol_event<CHANNEL_CONNECT, 0x801, "CHANNEL_CONNECT", channel_connect_fields> {
  int print_name(char* buffer, int size) override;
};
using CHANNEL_DISCONNECT = plain_event<0x802, "CHANNEL_DISCONNECT">;
using CHANNEL_TRANSFER = plain_event<0x803, "CHANNEL_TRANSFER">;

// An event whose payload is the packet in its member `data`, taken over from the sender: the
// event trace attaches a copy of it, and discard deletes what the receiver did not keep.
template <uint32_t Code, event_name Name, class Fields>
struct payload_event
    : packet_event<protocol_event<payload_event<Code, Name, Fields>, Code, Name, Fields>> {
  using base = packet_event<protocol_event<payload_event<Code, Name, Fields>, Code, Name, Fields>>;
  using base::base;  // takes the fields in order: PH_SEND({data, timestamp})
};

// One encoded H.245 message, for the H.225.0 call to tunnel.
using CHANNEL_MSG = payload_event<0x804, "CHANNEL_MSG", packet_fields>;

using CHANNEL_NEW = plain_event<0x805, "CHANNEL_NEW">;
using CHANNEL_SWITCH_ALLOCATED = plain_event<0x806, "CHANNEL_SWITCH_ALLOCATED">;
using CHANNEL_SWITCH_CONNECT = plain_event<0x807, "CHANNEL_SWITCH_CONNECT">;
using CHANNEL_SWITCH_DISCONNECT = plain_event<0x808, "CHANNEL_SWITCH_DISCONNECT">;

struct channel_pause_fields {
  uint16_t coder;
};
struct CHANNEL_PAUSE : protocol_event<CHANNEL_PAUSE, 0x809, "CHANNEL_PAUSE", channel_pause_fields> {
  explicit CHANNEL_PAUSE(uint16_t coder) : protocol_event({coder}) {}
};

struct channel_unpause_fields {
  uint8_t transit;
};
struct CHANNEL_UNPAUSE
    : protocol_event<CHANNEL_UNPAUSE, 0x80A, "CHANNEL_UNPAUSE", channel_unpause_fields> {
  explicit CHANNEL_UNPAUSE(uint8_t transit) : protocol_event({transit}) {}
};

using CHANNEL_UNPAUSE_ACK = plain_event<0x80B, "CHANNEL_UNPAUSE_ACK">;
using CHANNEL_REQ_TCS = plain_event<0x80C, "CHANNEL_REQ_TCS">;
using CHANNEL_RESERVATION = plain_event<0x80D, "CHANNEL_RESERVATION">;
using CHANNEL_RESERVATION_COMPLETE = plain_event<0x80E, "CHANNEL_RESERVATION_COMPLETE">;

struct channel_media_initialized_fields {
  serial* media;  // the media channel it concerns; not owned
  uint8_t flag;
};
struct CHANNEL_MEDIA_INITIALIZED
    : protocol_event<CHANNEL_MEDIA_INITIALIZED, 0x80F, "CHANNEL_MEDIA_INITIALIZED",
                     channel_media_initialized_fields> {
  CHANNEL_MEDIA_INITIALIZED(serial* media, uint8_t flag) : protocol_event({media, flag}) {}
};

using CHANNEL_MEDIA_REJECT = plain_event<0x810, "CHANNEL_MEDIA_REJECT">;
using CHANNEL_MEDIA_BIND = plain_event<0x811, "CHANNEL_MEDIA_BIND">;
using CHANNEL_MEDIA_BIND_COMPLETE = plain_event<0x812, "CHANNEL_MEDIA_BIND_COMPLETE">;
using CHANNEL_MEDIA_BIND_REQUEST = plain_event<0x813, "CHANNEL_MEDIA_BIND_REQUEST">;
using CHANNEL_MEDIA_BIND_REJECT = plain_event<0x814, "CHANNEL_MEDIA_BIND_REJECT">;
using CHANNEL_MEDIA_NEW = plain_event<0x815, "CHANNEL_MEDIA_NEW">;
using CHANNEL_MEDIA_UNBIND = plain_event<0x816, "CHANNEL_MEDIA_UNBIND">;

// CHANNEL_MEDIA_CONFIG's mode: RTP with the media engine's coder index in the low three bits,
// or T.38 over TCP or UDP.
enum : uint8_t {
  CHANNEL_MODE_RTP = 0x10,
  CHANNEL_MODE_CODER_MASK = 0x07,
  CHANNEL_MODE_T38_TCP = 0x20,
  CHANNEL_MODE_T38_UDP = 0x40,
};
constexpr uint8_t channel_mode_rtp(unsigned coder) {
  return static_cast<uint8_t>(CHANNEL_MODE_RTP | (coder & CHANNEL_MODE_CODER_MASK));
}

struct channel_media_config_fields {
  uint8_t mode;
  ip_addr remote;
  uint16_t remote_port;
  uint16_t remote_rtcp_port;
  ip_addr local;
  uint16_t local_port;  // nonzero: the media channel binds to local and this port
  uint8_t flag;
};
struct CHANNEL_MEDIA_CONFIG : protocol_event<CHANNEL_MEDIA_CONFIG, 0x817, "CHANNEL_MEDIA_CONFIG",
                                             channel_media_config_fields> {
  CHANNEL_MEDIA_CONFIG(uint8_t mode, ip_addr remote, uint16_t remote_port,
                       uint16_t remote_rtcp_port, ip_addr local, uint16_t local_port, uint8_t flag)
      : protocol_event({mode, remote, remote_port, remote_rtcp_port, local, local_port, flag}) {}
};

struct channel_media_statistics_fields {
  uint32_t lost;
  uint32_t jitter;
  uint32_t round_trip;
};
struct CHANNEL_MEDIA_STATISTICS
    : protocol_event<CHANNEL_MEDIA_STATISTICS, 0x818, "CHANNEL_MEDIA_STATISTICS",
                     channel_media_statistics_fields> {
  CHANNEL_MEDIA_STATISTICS(uint32_t lost, uint32_t jitter, uint32_t round_trip)
      : protocol_event({lost, jitter, round_trip}) {}
};

using CHANNEL_CLIP = plain_event<0x819, "CHANNEL_CLIP">;

// ---- media events ------------------------------------------------------------------------

using PH_ACTIVATE = plain_event<0x300, "PH-ACTIVATE">;
using PH_DEACTIVATE = plain_event<0x301, "PH-DEACTIVATE">;

// Voice or data with its timestamp.
struct ph_data_fields {
  packet* data;
  uint32_t timestamp;
};
// Fax data with its fax type.
struct ph_fax_fields {
  uint16_t fax_type;
  packet* data;
};

using PH_SEND = payload_event<0x302, "PH-SEND", ph_data_fields>;
using PH_FAX_SEND = payload_event<0x303, "PH-FAX-SEND", ph_fax_fields>;
using PH_SEND_RESULT = plain_event<0x304, "PH-SEND-RESULT">;
using PH_RECV = plain_event<0x305, "PH-RECV">;
// The call task keeps the received data by setting the member to none before the discard.
using PH_RECV_RESULT = payload_event<0x306, "PH-RECV-RESULT", ph_data_fields>;
using PH_FAX_RECV_RESULT = payload_event<0x307, "PH-FAX-RECV-RESULT", ph_fax_fields>;
using PH_TONE_ON = plain_event<0x308, "PH-TONE-ON">;
using PH_TONE_OFF = plain_event<0x309, "PH-TONE-OFF">;

struct ph_dtmf_fields {
  char digit;
};
struct PH_DTMF : protocol_event<PH_DTMF, 0x30A, "PH-DTMF", ph_dtmf_fields> {
  explicit PH_DTMF(char digit) : protocol_event({digit}) {}
};

using PH_DTMF_NEAR = plain_event<0x30B, "PH-DTMF-NEAR">;
using PH_DTMF_FAR = plain_event<0x30C, "PH-DTMF-FAR">;
using PH_METERING = plain_event<0x30D, "PH-METERING">;
using PH_RESTART = plain_event<0x30E, "PH-RESTART">;
