/*
 * Builds H.245 messages as encoded octets, one function per message, with a few values left to the
 * caller. A builder picks its descriptors from the shared tree and passes a lambda through the
 * wrapper for its message kind to encode_message, which selects the two outer choices before the
 * lambda puts the fields. encode then writes the tree and copies the octets out. Values are kept
 * in a context by descriptor and current list element, so code that fills lists must set the index
 * before each put and restore index and mask afterwards. One builder returns fixed octets instead.
 */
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

const h245::MultimediaSystemControlMessage& msg() { return h245::descriptors().message; }

// Runs `fill` on a fresh context and writes the tree below `root` from it. Table and content are
// local vectors, so the context and everything put into it end with the call. A failed write is
// not reported otherwise than by an empty result.
template <class Fill>
bytes encode(const asn1_type& root, Fill fill) {
  std::vector<asn1_entry> table(kEntries);
  std::vector<uint8_t> content(kContent);
  asn1_context c(table.data(), kEntries, content.data(), kContent, false);
  fill(c);
  asn1_out out;
  const bool written = c.write(&root, out);
  out.flush();
  // The packet is taken and deleted whether or not the write succeeded; only a copy of its octets
  // leaves the function.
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
  // `kind` and `kind_choice` must belong together, and `fill` must put the alternative that
  // `index` selects: nothing here checks either. Capturing by reference is fine because encode
  // runs the lambda before it returns.
  return encode(msg().root, [&](asn1_context& c) {
    msg().root.put(c, kind);
    kind_choice.put(c, index);
    fill(c);
  });
}

// This wrapper and the three after it tie each kind to its own choice, so that a builder gives
// only the index of the alternative, counted from 0.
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

// The two zeros select the unicast address and, within it, the IP address. The host is fixed, so
// only the port tells one address from another.
void put_ip(asn1_context& c, const h245::TransportAddress& t, uint16_t port) {
  t.root.put(c, 0);
  t.unicastAddress.put(c, 0);
  t.unicastIpAddress.root.put(c);
  t.unicastIpAddress.network.put(c, kLoopback);
  t.unicastIpAddress.tsapIdentifier.put(c, port);
}

// G.711 µ-law, 20 frames.
void put_g711_ulaw(asn1_context& c, const h245::AudioCapability& a) {
  a.root.put(c, 3);
  // A constrained integer is put as its distance from the lower bound. This one starts at 1, so 20
  // frames go in as 19; the other `- 1` terms in these builders have the same reason.
  a.g711Ulaw64k.put(c, 20 - 1);
}

void put_audio_data_type(asn1_context& c, const h245::DataType& t) {
  t.root.put(c, 3);
  put_g711_ulaw(c, t.audioData);
}

// T.38 over UDP: transferred TCF, t38FaxMaxBuffer and t38FaxMaxDatagram, UDP redundancy.
void put_t38_fax(asn1_context& c, const h245::T38Fax& f) {
  f.root.put(c);
  // The index of an extension addition continues after the root alternatives: seven of those and
  // addition 6 (the additions count from 0) give 13. The other sums of this form work alike.
  f.t38FaxProtocol.root.put(c, 7 + 6);  // udp, addition 6
  f.t38FaxProtocol.udp.put(c);
  const h245::T38FaxProfile& p = f.t38FaxProfile;
  p.root.put(c);
  p.fillBitRemoval.put(c, false);
  p.transcodingJBIG.put(c, false);
  p.transcodingMMR.put(c, false);
  p.version.put(c, 0);
  p.t38FaxRateManagement.put(c, 1);
  p.t38FaxUdpOptions.put(c);
  // These two limits have no lower bound, so they are put as they are, without an offset.
  p.t38FaxMaxBuffer.put(c, kT38FaxMaxBuffer);
  p.t38FaxMaxDatagram.put(c, kT38FaxMaxDatagram);
  p.t38FaxUdpEC.put(c, 1);
}

// Entry `number` (1..7) of the capability table, at the current element.
void put_capability(asn1_context& c, const h245::CapabilityTableEntry& e, uint32_t number) {
  const h245::Capability& cap = e.capability;
  e.root.put(c);
  e.capabilityTableEntryNumber.put(c, number - 1);
  // Entries 1 to 4 are receive audio codecs, 5 is T.38 fax, 6 and 7 are user input.
  // simultaneous_set refers to them by these numbers, so the two must change together. A number
  // above 7 would land in the default case and repeat entry 7's basicString.
  switch (number) {
    case 1:
      cap.root.put(c, 4);
      put_g711_ulaw(c, cap.receiveAudioCapability);
      break;
    case 2:
      cap.root.put(c, 4);
      cap.receiveAudioCapability.root.put(c, 1);
      cap.receiveAudioCapability.g711Alaw64k.put(c, 20 - 1);
      break;
    case 3:
      cap.root.put(c, 4);
      cap.receiveAudioCapability.root.put(c, 11);
      cap.receiveAudioCapability.g729AnnexA.put(c, 2 - 1);
      break;
    case 4:
      cap.root.put(c, 4);
      cap.receiveAudioCapability.root.put(c, 8);
      cap.receiveAudioCapability.g7231.root.put(c);
      cap.receiveAudioCapability.g7231.maxAl_sduAudioFrames.put(c, 1 - 1);
      cap.receiveAudioCapability.g7231.silenceSuppression.put(c, false);
      break;
    case 5: {
      const h245::DataApplicationCapability& d = cap.receiveAndTransmitDataApplicationCapability;
      cap.root.put(c, 9);
      d.root.put(c);
      d.application.put(c, 10 + 2);  // t38fax, addition 2
      put_t38_fax(c, d.t38fax);
      // Counted in units of 100 bit/s: 144 is 14400 bit/s. The bitRate of the fax mode in
      // put_mode_description uses the same unit.
      d.maxBitRate.put(c, 144);
      break;
    }
    default:
      cap.root.put(c, 12 + 3);  // receiveUserInputCapability, addition 3
      cap.receiveUserInputCapability.root.put(c, number == 6 ? 4 : 1);  // dtmf, basicString
      break;
  }
}

void put_capability_table(asn1_context& c, const h245::TerminalCapabilitySet& t) {
  t.capabilityTable.put(c, kCapabilityTableEntries);
  for (uint32_t i = 0; i < kCapabilityTableEntries; ++i) {
    // The index says which element of the table the following puts belong to; without it each
    // entry would be put on top of the one before. Element i holds entry number i + 1.
    c.set_index(i);
    put_capability(c, t.capabilityTableEntry, i + 1);
  }
  // Back to element 0, where the descriptor lists put next begin.
  c.set_index(0);
}

// One capability descriptor (number 0) of `sets` simultaneous sets: three list levels, each
// count put before its elements.
void put_capability_descriptors(asn1_context& c, const h245::TerminalCapabilitySet& t,
                                uint32_t sets) {
  // With three sets this puts one descriptor holding a count of 3, then for j = 0 a count of 4
  // with the values 0 to 3, for j = 1 a count of 1 with the value 4, and for j = 2 a count of 2
  // with the values 5 and 6. The values are entry numbers less 1.
  const h245::CapabilityDescriptor& d = t.capabilityDescriptor;
  t.capabilityDescriptors.put(c, 1);
  c.set_index(0);
  d.root.put(c);
  d.capabilityDescriptorNumber.put(c, 0);
  // Entering a list fixes its current element for the puts that follow, which frees the index to
  // count in the list nested below. The mask it returns is what undoes this.
  const uint32_t descriptors_mask = t.capabilityDescriptors.enter(c);
  c.set_index(0);
  d.simultaneousCapabilities.put(c, sets);
  for (uint32_t j = 0; j < sets; ++j) {
    c.set_index(j);
    const std::vector<uint32_t> numbers = simultaneous_set(j);
    // Must follow set_index(j), as it is the current set that is entered, and must precede the
    // inner loop, which uses the index for its own elements.
    const uint32_t sets_mask = d.simultaneousCapabilities.enter(c);
    c.set_index(0);
    d.alternativeCapabilitySet.put(c, static_cast<uint32_t>(numbers.size()));
    for (uint32_t k = 0; k < numbers.size(); ++k) {
      c.set_index(k);
      d.capabilityTableEntryNumber.put(c, numbers[k] - 1);
    }
    // Leaves set j before the next round; otherwise the next set would be entered from inside this
    // one.
    c.set_mask(sets_mask);
  }
  c.set_mask(descriptors_mask);
  c.set_index(0);
}

// Session 1 with RTCP at rtcp_port, and RTP at rtp_port when it is given.
void put_h2250(asn1_context& c, const h245::H2250LogicalChannelParameters& p, uint16_t rtp_port,
               uint16_t rtcp_port) {
  p.root.put(c);
  p.sessionID.put(c, 1);
  // An optional component that is never put stays out of the message. Port 0 therefore means no
  // mediaChannel at all, not an address with port 0.
  if (rtp_port != 0) put_ip(c, p.mediaChannel, rtp_port);
  put_ip(c, p.mediaControlChannel, rtcp_port);
  p.silenceSuppression.put(c, false);
}

void put_open_logical_channel(asn1_context& c, const h245::OpenLogicalChannel& o, uint32_t channel,
                              uint16_t rtcp_port) {
  const h245::ForwardLogicalChannelParameters& f = o.forwardLogicalChannelParameters;
  o.root.put(c);
  // Logical channel numbers start at 1, so channel 1 is put as 0. Channel 0 must not be passed:
  // the unsigned subtraction would wrap to 4294967295.
  o.forwardLogicalChannelNumber.put(c, channel - 1);
  f.root.put(c);
  put_audio_data_type(c, f.dataType);
  f.multiplexParameters.put(c, 3 + 0);  // h2250LogicalChannelParameters, addition 0
  // No RTP port is offered here, only the RTCP one; the RTP address comes from the receiver, in
  // the mediaChannel that open_logical_channel_ack puts.
  put_h2250(c, f.h2250LogicalChannelParameters, 0, rtcp_port);
}

void put_fast_start_channel(asn1_context& c, const h245::OpenLogicalChannel& o, uint32_t channel,
                            uint16_t rtp_port) {
  const h245::ForwardLogicalChannelParameters& f = o.forwardLogicalChannelParameters;
  const h245::ReverseLogicalChannelParameters& r = o.reverseLogicalChannelParameters;
  o.root.put(c);
  o.forwardLogicalChannelNumber.put(c, channel - 1);
  f.root.put(c);
  // The forward direction carries null data and no multiplex parameters, so the proposal is for
  // the reverse direction alone: audio sent back to the RTP port given below.
  f.dataType.root.put(c, 1);
  f.dataType.nullData.put(c);
  f.multiplexParameters.put(c, 3 + 1);  // none, addition 1
  f.none.put(c);
  r.root.put(c);
  put_audio_data_type(c, r.dataType);
  r.multiplexParameters.put(c, 2 + 0);  // h2250LogicalChannelParameters, addition 0
  // RTCP takes the port after RTP, 5005 for 5004. With 65535 the cast would wrap it to 0.
  put_h2250(c, r.h2250LogicalChannelParameters, rtp_port, static_cast<uint16_t>(rtp_port + 1));
}

// One mode description of one element, at the current element of requestModes.
void put_mode_description(asn1_context& c, const h245::RequestMode& r, bool fax) {
  const h245::ModeElement& e = r.modeElement;
  // The caller has set the index to the mode wanted. Entering requestModes holds on to it while
  // index 0 addresses the single element of the inner list.
  const uint32_t modes_mask = r.requestModes.enter(c);
  c.set_index(0);
  r.modeDescription.put(c, 1);
  e.root.put(c);
  if (fax) {
    e.type.put(c, 3);
    e.dataMode.root.put(c);
    e.dataMode.application.put(c, 10 + 2);  // t38fax, addition 2
    put_t38_fax(c, e.dataMode.t38fax);
    e.dataMode.bitRate.put(c, 144);
  } else {
    e.type.put(c, 2);
    e.audioMode.root.put(c, 3);  // g711Ulaw64k
  }
  // The mask is restored but the index stays 0; request_mode sets it anew for each mode and once
  // more after its loop.
  c.set_mask(modes_mask);
}

// Serves the messages whose only field put here is a sequence number. `n` must be the descriptor
// of the alternative that `index` selects within `kind_choice`. The number goes in without an
// offset, as its range starts at 0.
bytes sequence_numbered(uint32_t kind, const asn1_choice& kind_choice, uint32_t index,
                        const h245::SequenceNumbered& n, uint32_t number) {
  return encode_message(kind, kind_choice, index, [&](asn1_context& c) {
    n.root.put(c);
    n.sequenceNumber.put(c, number);
  });
}

// The counterpart for messages that carry only a channel number, with the same tie between `index`
// and `n`; channels count from 1.
bytes channel_numbered(uint32_t kind, const asn1_choice& kind_choice, uint32_t index,
                       const h245::ChannelNumbered& n, uint32_t channel) {
  return encode_message(kind, kind_choice, index, [&](asn1_context& c) {
    n.root.put(c);
    n.forwardLogicalChannelNumber.put(c, channel - 1);
  });
}

// requestModeAck and requestModeReject have the same shape, so `choice` is the response in the one
// and the cause in the other.
bytes request_mode_answer(uint32_t index, const h245::RequestModeAnswer& a,
                          uint32_t sequence_number, uint32_t choice) {
  return response_message(index, [&](asn1_context& c) {
    a.root.put(c);
    a.sequenceNumber.put(c, sequence_number);
    a.choice.put(c, choice);
  });
}

}  // namespace

// The entry numbers, counted from 1, of one simultaneous set: the four audio codecs as
// alternatives, then fax, then the two user input forms. The pattern repeats every three sets, so
// set 4 (4 % 3 = 1) is {5} again.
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
  const h245::MasterSlaveDetermination& m = msg().request.masterSlaveDetermination;
  return request_message(1, [&](asn1_context& c) {
    m.root.put(c);
    m.terminalType.put(c, terminal_type);
    m.statusDeterminationNumber.put(c, status_determination_number);
  });
}

// `simultaneous_sets` sets the size of the message: every three further sets add seven entry
// numbers, and all of them need room in the context's kEntries entries.
bytes terminal_capability_set(uint32_t sequence_number, uint32_t simultaneous_sets) {
  const h245::TerminalCapabilitySet& t = msg().request.terminalCapabilitySet;
  return request_message(2, [&](asn1_context& c) {
    t.root.put(c);
    t.sequenceNumber.put(c, sequence_number);
    t.protocolIdentifier.put(c, kProtocolIdentifier);
    put_capability_table(c, t);
    put_capability_descriptors(c, t, simultaneous_sets);
  });
}

bytes open_logical_channel(uint32_t channel, uint16_t rtcp_port) {
  return request_message(3, [&](asn1_context& c) {
    put_open_logical_channel(c, msg().request.openLogicalChannel, channel, rtcp_port);
  });
}

bytes close_logical_channel(uint32_t channel, uint32_t reason) {
  const h245::CloseLogicalChannel& m = msg().request.closeLogicalChannel;
  return request_message(4, [&](asn1_context& c) {
    m.root.put(c);
    m.forwardLogicalChannelNumber.put(c, channel - 1);
    // Source 0 is the user, as opposed to the signalling entity (lcse).
    m.source.put(c, 0);
    m.reason.put(c, reason);
  });
}

bytes request_channel_close(uint32_t channel, uint32_t reason) {
  const h245::RequestChannelClose& m = msg().request.requestChannelClose;
  return request_message(5, [&](asn1_context& c) {
    m.root.put(c);
    m.forwardLogicalChannelNumber.put(c, channel - 1);
    m.reason.put(c, reason);
  });
}

// Offers two modes, T.38 fax as element 0 and G.711 µ-law as element 1. The count of 2 and the
// loop bound must stay equal.
bytes request_mode(uint32_t sequence_number) {
  const h245::RequestMode& r = msg().request.requestMode;
  return request_message(8, [&](asn1_context& c) {
    r.root.put(c);
    r.sequenceNumber.put(c, sequence_number);
    r.requestModes.put(c, 2);
    for (uint32_t i = 0; i < 2; ++i) {
      c.set_index(i);
      put_mode_description(c, r, i == 0);
    }
    c.set_index(0);
  });
}

bytes round_trip_delay_request(uint32_t sequence_number) {
  return sequence_numbered(kRequest, msg().request.root, 9, msg().request.roundTripDelayRequest,
                           sequence_number);
}

bytes master_slave_determination_ack(uint32_t decision) {
  const h245::MasterSlaveDeterminationAck& m = msg().response.masterSlaveDeterminationAck;
  return response_message(1, [&](asn1_context& c) {
    m.root.put(c);
    // Decision 0 is master, 1 is slave.
    m.decision.put(c, decision);
  });
}

bytes master_slave_determination_reject() {
  const h245::MasterSlaveDeterminationReject& m = msg().response.masterSlaveDeterminationReject;
  return response_message(2, [&](asn1_context& c) {
    m.root.put(c);
    // Cause 0 is identicalNumbers: both sides drew the same determination number.
    m.cause.put(c, 0);
  });
}

bytes terminal_capability_set_ack(uint32_t sequence_number) {
  return sequence_numbered(kResponse, msg().response.root, 3,
                           msg().response.terminalCapabilitySetAck, sequence_number);
}

bytes open_logical_channel_ack(uint32_t channel, uint16_t rtp_port) {
  const h245::OpenLogicalChannelAck& m = msg().response.openLogicalChannelAck;
  const h245::H2250LogicalChannelAckParameters& p = m.h2250LogicalChannelAckParameters;
  return response_message(5, [&](asn1_context& c) {
    m.root.put(c);
    m.forwardLogicalChannelNumber.put(c, channel - 1);
    m.forwardMultiplexAckParameters.put(c, 0);
    p.root.put(c);
    // This sessionID starts at 1, so session 1 is put as 0. The one in put_h2250 starts at 0 and
    // takes the 1 unchanged.
    p.sessionID.put(c, 1 - 1);
    put_ip(c, p.mediaChannel, rtp_port);
    put_ip(c, p.mediaControlChannel, static_cast<uint16_t>(rtp_port + 1));
  });
}

bytes open_logical_channel_reject(uint32_t channel, uint32_t cause) {
  const h245::OpenLogicalChannelReject& m = msg().response.openLogicalChannelReject;
  return response_message(6, [&](asn1_context& c) {
    m.root.put(c);
    m.forwardLogicalChannelNumber.put(c, channel - 1);
    m.cause.put(c, cause);
  });
}

bytes close_logical_channel_ack(uint32_t channel) {
  return channel_numbered(kResponse, msg().response.root, 7, msg().response.closeLogicalChannelAck,
                          channel);
}

bytes request_channel_close_ack(uint32_t channel) {
  return channel_numbered(kResponse, msg().response.root, 8, msg().response.requestChannelCloseAck,
                          channel);
}

bytes request_mode_ack(uint32_t sequence_number, uint32_t response) {
  return request_mode_answer(14, msg().response.requestModeAck, sequence_number, response);
}

bytes request_mode_reject(uint32_t sequence_number, uint32_t cause) {
  return request_mode_answer(15, msg().response.requestModeReject, sequence_number, cause);
}

bytes round_trip_delay_response(uint32_t sequence_number) {
  return sequence_numbered(kResponse, msg().response.root, 16,
                           msg().response.roundTripDelayResponse, sequence_number);
}

// Asks for the table entries 1 to `entries` and for capability descriptor 0, the only one
// terminal_capability_set sends. For three entries the values put are 0, 1 and 2.
bytes send_terminal_capability_set(uint32_t entries) {
  const h245::SendTerminalCapabilitySet& s = msg().command.sendTerminalCapabilitySet;
  return command_message(2, [&](asn1_context& c) {
    s.root.put(c, 0);
    s.specificRequest.put(c);
    s.multiplexCapability.put(c, false);
    s.capabilityTableEntryNumbers.put(c, entries);
    for (uint32_t i = 0; i < entries; ++i) {
      c.set_index(i);
      s.capabilityTableEntryNumber.put(c, i);
    }
    // The descriptor list is put next and its single element is element 0; left at the last
    // entry's index, its number would belong to the wrong element.
    c.set_index(0);
    s.capabilityDescriptorNumbers.put(c, 1);
    s.capabilityDescriptorNumber.put(c, 0);
  });
}

// Both choices take alternative 0: the limit applies to one logical channel and is a maximum bit
// rate. The rate is in units of 100 bit/s, so 640 means 64000 bit/s.
bytes flow_control_command(uint32_t channel, uint32_t maximum_bit_rate) {
  const h245::FlowControlCommand& f = msg().command.flowControlCommand;
  return command_message(4, [&](asn1_context& c) {
    f.root.put(c);
    f.scope.put(c, 0);
    f.logicalChannelNumber.put(c, channel - 1);
    f.restriction.put(c, 0);
    f.maximumBitRate.put(c, maximum_bit_rate);
  });
}

bytes end_session_command() {
  const h245::EndSessionCommand& e = msg().command.endSessionCommand;
  return command_message(5, [&](asn1_context& c) {
    e.root.put(c, 1);
    e.disconnect.put(c);
  });
}

bytes open_logical_channel_confirm(uint32_t channel) {
  return channel_numbered(kIndication, msg().indication.root, 4,
                          msg().indication.openLogicalChannelConfirm, channel);
}

bytes user_input_alphanumeric(const std::string& text) {
  const h245::UserInputIndication& u = msg().indication.userInput;
  return indication_message(13, [&](asn1_context& c) {
    u.root.put(c, 1);
    // The length is passed along, so the string's terminator is neither needed nor sent.
    u.alphanumeric.put(c, text.data(), static_cast<int32_t>(text.size()));
  });
}

bytes user_input_signal(char signal_type, uint32_t duration) {
  const h245::UserInputIndication& u = msg().indication.userInput;
  return indication_message(13, [&](asn1_context& c) {
    u.root.put(c, 2 + 1);  // signal, addition 1
    u.signal.root.put(c);
    u.signal.signalType.put(c, &signal_type, 1);
    // A duration starts at 1, so 160 is put as 159; 0 would wrap and must not be passed.
    u.signal.duration.put(c, duration - 1);
  });
}

bytes function_not_supported(uint32_t cause, const bytes& returned_function) {
  const h245::FunctionNotSupported& f = msg().indication.functionNotSupported;
  return indication_message(14 + 4, [&](asn1_context& c) {  // addition 4
    f.root.put(c);
    f.cause.put(c, cause);
    f.returnedFunction.put(c, returned_function.data(),
                           static_cast<int32_t>(returned_function.size()));
  });
}

// Encodes from the openLogicalChannel descriptor itself, not from the message root, so the octets
// start with the channel's own fields and carry no request choice in front.
bytes fast_start_open_logical_channel(uint32_t channel, uint16_t rtp_port) {
  const h245::OpenLogicalChannel& o = msg().request.openLogicalChannel;
  return encode(o.root, [&](asn1_context& c) { put_fast_start_channel(c, o, channel, rtp_port); });
}

// Fixed octets that do not pass through the encoder. The length octet 0x0D covers the three rows
// after it, 3 + 9 + 1 = 13 octets; a change to one of those rows must change it too.
bytes terminal_capability_set_h2250_multiplex() {
  return {0x02, 0x60, 0x01,                                      // request 2, presence 110
          0x06, 0x00, 0x08, 0x81, 0x75, 0x00, 0x02,              // 0.0.8.245.0.2
          0x80, 0x0D,                                            // addition 0, 13 octets
          0x00, 0x00, 0x3C,                                      // jitter 60
          0x00, 0x01, 0x04, 0x00, 0x01, 0x04, 0x00, 0x01, 0x04,  // three multipoint capabilities
          0x00,                                                  // MC, RTCP, packetization
          0x00, 0x80, 0x00, 0x00, 0x20, 0xC0, 0x13};             // the table of one entry
}

// One sample of each message that the encoding builders make, with userInput in both its forms.
// The flag is true only for the fast-start channel, the one entry whose root is openLogicalChannel
// and not the whole message, so a decoder has to choose its root by it.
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
