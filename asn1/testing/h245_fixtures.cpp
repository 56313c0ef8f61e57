#include "h245_fixtures.h"

#include "asn1_stream.h"
#include "h245.h"

namespace h245_fixtures {
namespace {

// The context the H.245 engine gives a capability set, the largest message it sends.
constexpr int kEntries = 300;
constexpr int kContent = 3200;

const uint8_t kLoopback[4] = {127, 0, 0, 1};
// 0.0.8.245.0.2: H.245 version 2, length-prefixed.
const uint8_t kProtocolIdentifier[] = {6, 0x00, 0x08, 0x81, 0x75, 0x00, 0x02};

// Indexes of the message choices.
enum : uint32_t { kRequest = 0, kResponse = 1, kCommand = 2, kIndication = 3 };

const h245_multimedia_system_control_message& msg() { return h245().message; }

template <class Fill>
bytes encode(const asn1_type& root, Fill fill) {
  std::vector<asn1_entry> table(kEntries);
  std::vector<uint8_t> content(kContent);
  asn1_context c(table.data(), kEntries, content.data(), kContent, false);
  fill(c);
  asn1_out out;
  const bool written = c.write(&root, out);
  out.flush();
  packet* p = out.get_packet();
  bytes wire;
  if (written) {
    wire.resize(static_cast<size_t>(p->length));
    p->look_head(wire.data(), p->length);
  }
  delete p;
  return wire;
}

// A MultimediaSystemControlMessage of the kind (request, response...) whose choice is
// `kind_choice`, carrying its alternative `index`.
template <class Fill>
bytes encode_message(uint32_t kind, const asn1_choice& kind_choice, uint32_t index, Fill fill) {
  return encode(msg().root, [&](asn1_context& c) {
    msg().root.put(c, kind);
    kind_choice.put(c, index);
    fill(c);
  });
}

template <class Fill>
bytes request_message(uint32_t index, Fill fill) {
  return encode_message(kRequest, msg().request.root, index, fill);
}
template <class Fill>
bytes response_message(uint32_t index, Fill fill) {
  return encode_message(kResponse, msg().response.root, index, fill);
}
template <class Fill>
bytes command_message(uint32_t index, Fill fill) {
  return encode_message(kCommand, msg().command.root, index, fill);
}
template <class Fill>
bytes indication_message(uint32_t index, Fill fill) {
  return encode_message(kIndication, msg().indication.root, index, fill);
}

void put_ip(asn1_context& c, const h245_transport_address& t, uint16_t port) {
  t.root.put(c, 0);
  t.unicast_address.put(c, 0);
  t.unicast_ip_address.root.put(c);
  t.unicast_ip_address.network.put(c, kLoopback);
  t.unicast_ip_address.tsap_identifier.put(c, port);
}

// G.711 µ-law, 20 frames.
void put_g711_ulaw(asn1_context& c, const h245_audio_capability& a) {
  a.root.put(c, 3);
  a.g711_ulaw64k.put(c, 20 - 1);
}

void put_audio_data_type(asn1_context& c, const h245_data_type& t) {
  t.root.put(c, 3);
  put_g711_ulaw(c, t.audio_data);
}

// T.38 over UDP: transferred TCF, t38FaxMaxBuffer and t38FaxMaxDatagram, UDP redundancy.
void put_t38_fax(asn1_context& c, const h245_t38_fax& f) {
  f.root.put(c);
  f.t38_fax_protocol.root.put(c, 7 + 6);  // udp, addition 6
  f.t38_fax_protocol.udp.put(c);
  const h245_t38_fax_profile& p = f.t38_fax_profile;
  p.root.put(c);
  p.fill_bit_removal.put(c, false);
  p.transcoding_jbig.put(c, false);
  p.transcoding_mmr.put(c, false);
  p.version.put(c, 0);
  p.t38_fax_rate_management.put(c, 1);
  p.t38_fax_udp_options.put(c);
  p.t38_fax_max_buffer.put(c, kT38FaxMaxBuffer);
  p.t38_fax_max_datagram.put(c, kT38FaxMaxDatagram);
  p.t38_fax_udp_ec.put(c, 1);
}

// Entry `number` (1..7) of the capability table, at the current element.
void put_capability(asn1_context& c, const h245_capability_table_entry& e, uint32_t number) {
  const h245_capability& cap = e.capability;
  e.root.put(c);
  e.capability_table_entry_number.put(c, number - 1);
  switch (number) {
    case 1:
      cap.root.put(c, 4);
      put_g711_ulaw(c, cap.receive_audio_capability);
      break;
    case 2:
      cap.root.put(c, 4);
      cap.receive_audio_capability.root.put(c, 1);
      cap.receive_audio_capability.g711_alaw64k.put(c, 20 - 1);
      break;
    case 3:
      cap.root.put(c, 4);
      cap.receive_audio_capability.root.put(c, 11);
      cap.receive_audio_capability.g729_annex_a.put(c, 2 - 1);
      break;
    case 4:
      cap.root.put(c, 4);
      cap.receive_audio_capability.root.put(c, 8);
      cap.receive_audio_capability.g7231.root.put(c);
      cap.receive_audio_capability.g7231.max_al_sdu_audio_frames.put(c, 1 - 1);
      cap.receive_audio_capability.g7231.silence_suppression.put(c, false);
      break;
    case 5: {
      const h245_data_application_capability& d =
          cap.receive_and_transmit_data_application_capability;
      cap.root.put(c, 9);
      d.root.put(c);
      d.application.put(c, 10 + 2);  // t38fax, addition 2
      put_t38_fax(c, d.t38fax);
      d.max_bit_rate.put(c, 144);
      break;
    }
    default:
      cap.root.put(c, 12 + 3);  // receiveUserInputCapability, addition 3
      cap.receive_user_input_capability.root.put(c, number == 6 ? 4 : 1);  // dtmf, basicString
      break;
  }
}

void put_capability_table(asn1_context& c, const h245_terminal_capability_set& t) {
  t.capability_table.put(c, kCapabilityTableEntries);
  for (uint32_t i = 0; i < kCapabilityTableEntries; ++i) {
    c.set_index(i);
    put_capability(c, t.capability_table_entry, i + 1);
  }
  c.set_index(0);
}

// One capability descriptor (number 0) of `sets` simultaneous sets: three list levels, each
// count put before its elements.
void put_capability_descriptors(asn1_context& c, const h245_terminal_capability_set& t,
                                uint32_t sets) {
  const h245_capability_descriptor& d = t.capability_descriptor;
  t.capability_descriptors.put(c, 1);
  c.set_index(0);
  d.root.put(c);
  d.capability_descriptor_number.put(c, 0);
  const uint32_t descriptors_mask = t.capability_descriptors.enter(c);
  c.set_index(0);
  d.simultaneous_capabilities.put(c, sets);
  for (uint32_t j = 0; j < sets; ++j) {
    c.set_index(j);
    const std::vector<uint32_t> numbers = simultaneous_set(j);
    const uint32_t sets_mask = d.simultaneous_capabilities.enter(c);
    c.set_index(0);
    d.alternative_capability_set.put(c, static_cast<uint32_t>(numbers.size()));
    for (uint32_t k = 0; k < numbers.size(); ++k) {
      c.set_index(k);
      d.capability_table_entry_number.put(c, numbers[k] - 1);
    }
    c.set_mask(sets_mask);
  }
  c.set_mask(descriptors_mask);
  c.set_index(0);
}

// Session 1 with RTCP at rtcp_port, and RTP at rtp_port when it is given.
void put_h2250(asn1_context& c, const h245_h2250_logical_channel_parameters& p, uint16_t rtp_port,
               uint16_t rtcp_port) {
  p.root.put(c);
  p.session_id.put(c, 1);
  if (rtp_port != 0) put_ip(c, p.media_channel, rtp_port);
  put_ip(c, p.media_control_channel, rtcp_port);
  p.silence_suppression.put(c, false);
}

void put_open_logical_channel(asn1_context& c, const h245_open_logical_channel& o, uint32_t channel,
                              uint16_t rtcp_port) {
  const h245_forward_logical_channel_parameters& f = o.forward_logical_channel_parameters;
  o.root.put(c);
  o.forward_logical_channel_number.put(c, channel - 1);
  f.root.put(c);
  put_audio_data_type(c, f.data_type);
  f.multiplex_parameters.put(c, 3 + 0);  // h2250LogicalChannelParameters, addition 0
  put_h2250(c, f.h2250_logical_channel_parameters, 0, rtcp_port);
}

void put_fast_start_channel(asn1_context& c, const h245_open_logical_channel& o, uint32_t channel,
                            uint16_t rtp_port) {
  const h245_forward_logical_channel_parameters& f = o.forward_logical_channel_parameters;
  const h245_reverse_logical_channel_parameters& r = o.reverse_logical_channel_parameters;
  o.root.put(c);
  o.forward_logical_channel_number.put(c, channel - 1);
  f.root.put(c);
  f.data_type.root.put(c, 1);
  f.data_type.null_data.put(c);
  f.multiplex_parameters.put(c, 3 + 1);  // none, addition 1
  f.none.put(c);
  r.root.put(c);
  put_audio_data_type(c, r.data_type);
  r.multiplex_parameters.put(c, 2 + 0);  // h2250LogicalChannelParameters, addition 0
  put_h2250(c, r.h2250_logical_channel_parameters, rtp_port, static_cast<uint16_t>(rtp_port + 1));
}

// One mode description of one element, at the current element of requestModes.
void put_mode_description(asn1_context& c, const h245_request_mode& r, bool fax) {
  const h245_mode_element& e = r.mode_element;
  const uint32_t modes_mask = r.request_modes.enter(c);
  c.set_index(0);
  r.mode_description.put(c, 1);
  e.root.put(c);
  if (fax) {
    e.type.put(c, 3);
    e.data_mode.root.put(c);
    e.data_mode.application.put(c, 10 + 2);  // t38fax, addition 2
    put_t38_fax(c, e.data_mode.t38fax);
    e.data_mode.bit_rate.put(c, 144);
  } else {
    e.type.put(c, 2);
    e.audio_mode.root.put(c, 3);  // g711Ulaw64k
  }
  c.set_mask(modes_mask);
}

bytes sequence_numbered(uint32_t kind, const asn1_choice& kind_choice, uint32_t index,
                        const h245_sequence_numbered& n, uint32_t number) {
  return encode_message(kind, kind_choice, index, [&](asn1_context& c) {
    n.root.put(c);
    n.sequence_number.put(c, number);
  });
}

bytes channel_numbered(uint32_t kind, const asn1_choice& kind_choice, uint32_t index,
                       const h245_channel_numbered& n, uint32_t channel) {
  return encode_message(kind, kind_choice, index, [&](asn1_context& c) {
    n.root.put(c);
    n.forward_logical_channel_number.put(c, channel - 1);
  });
}

bytes request_mode_answer(uint32_t index, const h245_request_mode_answer& a,
                          uint32_t sequence_number, uint32_t choice) {
  return response_message(index, [&](asn1_context& c) {
    a.root.put(c);
    a.sequence_number.put(c, sequence_number);
    a.choice.put(c, choice);
  });
}

}  // namespace

std::vector<uint32_t> simultaneous_set(uint32_t set) {
  switch (set % 3) {
    case 0:
      return {1, 2, 3, 4};
    case 1:
      return {5};
    default:
      return {6, 7};
  }
}

bytes master_slave_determination(uint32_t terminal_type, uint32_t status_determination_number) {
  const h245_master_slave_determination& m = msg().request.master_slave_determination;
  return request_message(1, [&](asn1_context& c) {
    m.root.put(c);
    m.terminal_type.put(c, terminal_type);
    m.status_determination_number.put(c, status_determination_number);
  });
}

bytes terminal_capability_set(uint32_t sequence_number, uint32_t simultaneous_sets) {
  const h245_terminal_capability_set& t = msg().request.terminal_capability_set;
  return request_message(2, [&](asn1_context& c) {
    t.root.put(c);
    t.sequence_number.put(c, sequence_number);
    t.protocol_identifier.put(c, kProtocolIdentifier);
    put_capability_table(c, t);
    put_capability_descriptors(c, t, simultaneous_sets);
  });
}

bytes open_logical_channel(uint32_t channel, uint16_t rtcp_port) {
  return request_message(3, [&](asn1_context& c) {
    put_open_logical_channel(c, msg().request.open_logical_channel, channel, rtcp_port);
  });
}

bytes close_logical_channel(uint32_t channel, uint32_t reason) {
  const h245_close_logical_channel& m = msg().request.close_logical_channel;
  return request_message(4, [&](asn1_context& c) {
    m.root.put(c);
    m.forward_logical_channel_number.put(c, channel - 1);
    m.source.put(c, 0);
    m.reason.put(c, reason);
  });
}

bytes request_channel_close(uint32_t channel, uint32_t reason) {
  const h245_request_channel_close& m = msg().request.request_channel_close;
  return request_message(5, [&](asn1_context& c) {
    m.root.put(c);
    m.forward_logical_channel_number.put(c, channel - 1);
    m.reason.put(c, reason);
  });
}

bytes request_mode(uint32_t sequence_number) {
  const h245_request_mode& r = msg().request.request_mode;
  return request_message(8, [&](asn1_context& c) {
    r.root.put(c);
    r.sequence_number.put(c, sequence_number);
    r.request_modes.put(c, 2);
    for (uint32_t i = 0; i < 2; ++i) {
      c.set_index(i);
      put_mode_description(c, r, i == 0);
    }
    c.set_index(0);
  });
}

bytes round_trip_delay_request(uint32_t sequence_number) {
  return sequence_numbered(kRequest, msg().request.root, 9, msg().request.round_trip_delay_request,
                           sequence_number);
}

bytes master_slave_determination_ack(uint32_t decision) {
  const h245_master_slave_determination_ack& m = msg().response.master_slave_determination_ack;
  return response_message(1, [&](asn1_context& c) {
    m.root.put(c);
    m.decision.put(c, decision);
  });
}

bytes master_slave_determination_reject() {
  const h245_master_slave_determination_reject& m =
      msg().response.master_slave_determination_reject;
  return response_message(2, [&](asn1_context& c) {
    m.root.put(c);
    m.cause.put(c, 0);
  });
}

bytes terminal_capability_set_ack(uint32_t sequence_number) {
  return sequence_numbered(kResponse, msg().response.root, 3,
                           msg().response.terminal_capability_set_ack, sequence_number);
}

bytes open_logical_channel_ack(uint32_t channel, uint16_t rtp_port) {
  const h245_open_logical_channel_ack& m = msg().response.open_logical_channel_ack;
  const h245_h2250_logical_channel_ack_parameters& p = m.h2250_logical_channel_ack_parameters;
  return response_message(5, [&](asn1_context& c) {
    m.root.put(c);
    m.forward_logical_channel_number.put(c, channel - 1);
    m.forward_multiplex_ack_parameters.put(c, 0);
    p.root.put(c);
    p.session_id.put(c, 1 - 1);
    put_ip(c, p.media_channel, rtp_port);
    put_ip(c, p.media_control_channel, static_cast<uint16_t>(rtp_port + 1));
  });
}

bytes open_logical_channel_reject(uint32_t channel, uint32_t cause) {
  const h245_open_logical_channel_reject& m = msg().response.open_logical_channel_reject;
  return response_message(6, [&](asn1_context& c) {
    m.root.put(c);
    m.forward_logical_channel_number.put(c, channel - 1);
    m.cause.put(c, cause);
  });
}

bytes close_logical_channel_ack(uint32_t channel) {
  return channel_numbered(kResponse, msg().response.root, 7,
                          msg().response.close_logical_channel_ack, channel);
}

bytes request_channel_close_ack(uint32_t channel) {
  return channel_numbered(kResponse, msg().response.root, 8,
                          msg().response.request_channel_close_ack, channel);
}

bytes request_mode_ack(uint32_t sequence_number, uint32_t response) {
  return request_mode_answer(14, msg().response.request_mode_ack, sequence_number, response);
}

bytes request_mode_reject(uint32_t sequence_number, uint32_t cause) {
  return request_mode_answer(15, msg().response.request_mode_reject, sequence_number, cause);
}

bytes round_trip_delay_response(uint32_t sequence_number) {
  return sequence_numbered(kResponse, msg().response.root, 16,
                           msg().response.round_trip_delay_response, sequence_number);
}

bytes send_terminal_capability_set(uint32_t entries) {
  const h245_send_terminal_capability_set& s = msg().command.send_terminal_capability_set;
  return command_message(2, [&](asn1_context& c) {
    s.root.put(c, 0);
    s.specific_request.put(c);
    s.multiplex_capability.put(c, false);
    s.capability_table_entry_numbers.put(c, entries);
    for (uint32_t i = 0; i < entries; ++i) {
      c.set_index(i);
      s.capability_table_entry_number.put(c, i);
    }
    c.set_index(0);
    s.capability_descriptor_numbers.put(c, 1);
    s.capability_descriptor_number.put(c, 0);
  });
}

bytes flow_control_command(uint32_t channel, uint32_t maximum_bit_rate) {
  const h245_flow_control_command& f = msg().command.flow_control_command;
  return command_message(4, [&](asn1_context& c) {
    f.root.put(c);
    f.scope.put(c, 0);
    f.logical_channel_number.put(c, channel - 1);
    f.restriction.put(c, 0);
    f.maximum_bit_rate.put(c, maximum_bit_rate);
  });
}

bytes end_session_command() {
  const h245_end_session_command& e = msg().command.end_session_command;
  return command_message(5, [&](asn1_context& c) {
    e.root.put(c, 1);
    e.disconnect.put(c);
  });
}

bytes open_logical_channel_confirm(uint32_t channel) {
  return channel_numbered(kIndication, msg().indication.root, 4,
                          msg().indication.open_logical_channel_confirm, channel);
}

bytes user_input_alphanumeric(const std::string& text) {
  const h245_user_input_indication& u = msg().indication.user_input;
  return indication_message(13, [&](asn1_context& c) {
    u.root.put(c, 1);
    u.alphanumeric.put(c, text.data(), static_cast<int32_t>(text.size()));
  });
}

bytes user_input_signal(char signal_type, uint32_t duration) {
  const h245_user_input_indication& u = msg().indication.user_input;
  return indication_message(13, [&](asn1_context& c) {
    u.root.put(c, 2 + 1);  // signal, addition 1
    u.signal.root.put(c);
    u.signal.signal_type.put(c, &signal_type, 1);
    u.signal.duration.put(c, duration - 1);
  });
}

bytes function_not_supported(uint32_t cause, const bytes& returned_function) {
  const h245_function_not_supported& f = msg().indication.function_not_supported;
  return indication_message(14 + 4, [&](asn1_context& c) {  // addition 4
    f.root.put(c);
    f.cause.put(c, cause);
    f.returned_function.put(c, returned_function.data(),
                            static_cast<int32_t>(returned_function.size()));
  });
}

bytes fast_start_open_logical_channel(uint32_t channel, uint16_t rtp_port) {
  const h245_open_logical_channel& o = msg().request.open_logical_channel;
  return encode(o.root, [&](asn1_context& c) { put_fast_start_channel(c, o, channel, rtp_port); });
}

bytes terminal_capability_set_h2250_multiplex() {
  return {0x02, 0x60, 0x01,                                      // request 2, presence 110
          0x06, 0x00, 0x08, 0x81, 0x75, 0x00, 0x02,              // 0.0.8.245.0.2
          0x80, 0x0D,                                            // addition 0, 13 octets
          0x00, 0x00, 0x3C,                                      // jitter 60
          0x00, 0x01, 0x04, 0x00, 0x01, 0x04, 0x00, 0x01, 0x04,  // three multipoint capabilities
          0x00,                                                  // MC, RTCP, packetization
          0x00, 0x80, 0x00, 0x00, 0x20, 0xC0, 0x13};             // the table of one entry
}

std::vector<message> all_messages() {
  return {
      {"masterSlaveDetermination", master_slave_determination(60, 0x123456), false},
      {"terminalCapabilitySet", terminal_capability_set(1, 3), false},
      {"openLogicalChannel", open_logical_channel(1, 5001), false},
      {"closeLogicalChannel", close_logical_channel(1, 0), false},
      {"requestChannelClose", request_channel_close(2, 3), false},
      {"requestMode", request_mode(4), false},
      {"roundTripDelayRequest", round_trip_delay_request(5), false},
      {"masterSlaveDeterminationAck", master_slave_determination_ack(1), false},
      {"masterSlaveDeterminationReject", master_slave_determination_reject(), false},
      {"terminalCapabilitySetAck", terminal_capability_set_ack(1), false},
      {"openLogicalChannelAck", open_logical_channel_ack(1, 5000), false},
      {"openLogicalChannelReject", open_logical_channel_reject(3, 2), false},
      {"closeLogicalChannelAck", close_logical_channel_ack(1), false},
      {"requestChannelCloseAck", request_channel_close_ack(2), false},
      {"requestModeAck", request_mode_ack(4, 0), false},
      {"requestModeReject", request_mode_reject(4, 1), false},
      {"roundTripDelayResponse", round_trip_delay_response(5), false},
      {"sendTerminalCapabilitySet", send_terminal_capability_set(3), false},
      {"flowControlCommand", flow_control_command(1, 640), false},
      {"endSessionCommand", end_session_command(), false},
      {"openLogicalChannelConfirm", open_logical_channel_confirm(1), false},
      {"userInput alphanumeric", user_input_alphanumeric("12#*"), false},
      {"userInput signal", user_input_signal('5', 160), false},
      // A maintenanceLoopRequest (systemLoop) sent back as not understood.
      {"functionNotSupported", function_not_supported(1, {0x0A, 0x00}), false},
      {"fast-start openLogicalChannel", fast_start_open_logical_channel(2, 5004), true},
  };
}

}  // namespace h245_fixtures
