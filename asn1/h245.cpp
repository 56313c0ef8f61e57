#include "h245.h"

namespace {

constexpr uint8_t O = asn1_sequence::OPTIONAL;
constexpr uint8_t kMandatory[16] = {};
constexpr uint8_t kH261Presence[5] = {O, O, 0, 0, 0};
constexpr uint8_t kH263Presence[13] = {O, O, O, O, O, 0, 0, 0, 0, 0, 0, O, O};
constexpr uint8_t kSecondOptional[2] = {0, O};
constexpr uint8_t kLastOptional[3] = {0, 0, O};
constexpr uint8_t kFirstOptional[3] = {O, 0, 0};
constexpr uint8_t kTerminalCapabilitySetPresence[5] = {0, 0, O, O, O};
constexpr uint8_t kH2250Presence[11] = {O, 0, O, O, O, O, O, O, O, O, O};
constexpr uint8_t kAllOptional[5] = {O, O, O, O, O};
constexpr uint8_t kLastTwoOptional[3] = {0, O, O};
constexpr uint8_t kFirstTwoOptional[3] = {O, O, 0};

// For the choices whose alternatives are all NULL and left without descriptor: the index is the
// whole value.
constexpr const asn1_type* const* kNoAlternatives = nullptr;

}  // namespace

h245_non_standard_parameter::h245_non_standard_parameter(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      non_standard_identifier(m, "nonStandardIdentifier", 0, 2, 1, identifier_alternatives_, 0),
      object(m, "object"),
      h221_non_standard(m, "h221NonStandard", 0, 3, h221_components_, kMandatory, 0),
      t35_country_code(m, "t35CountryCode"),
      t35_extension(m, "t35Extension"),
      manufacturer_code(m, "manufacturerCode"),
      data(m, "data", 0, 0, 0),
      components_{&non_standard_identifier, &data},
      identifier_alternatives_{&object, &h221_non_standard},
      h221_components_{&t35_country_code, &t35_extension, &manufacturer_code} {}

h245_h261_video_capability::h245_h261_video_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 5, components_, kH261Presence, 0),
      qcif_mpi(m, "qcifMPI", 2),
      cif_mpi(m, "cifMPI", 2),
      temporal_spatial_trade_off_capability(m, "temporalSpatialTradeOffCapability"),
      max_bit_rate(m, "maxBitRate", 15),
      still_image_transmission(m, "stillimageTransmission"),
      components_{&qcif_mpi, &cif_mpi, &temporal_spatial_trade_off_capability, &max_bit_rate,
                  &still_image_transmission} {}

h245_h263_video_capability::h245_h263_video_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 13, components_, kH263Presence, 0),
      sqcif_mpi(m, "sqcifMPI", 5),
      qcif_mpi(m, "qcifMPI", 5),
      cif_mpi(m, "cifMPI", 5),
      cif4_mpi(m, "cif4MPI", 5),
      cif16_mpi(m, "cif16MPI", 5),
      max_bit_rate(m, "maxBitRate", 18),
      unrestricted_vector(m, "unrestrictedVector"),
      arithmetic_coding(m, "arithmeticCoding"),
      advanced_prediction(m, "advancedPrediction"),
      pb_frames(m, "pbFrames"),
      temporal_spatial_trade_off_capability(m, "temporalSpatialTrageOffCapability"),
      hrd_b(m, "hrd_B", 19),
      bpp_max_kb(m, "bppMaxKb", 16),
      components_{&sqcif_mpi,
                  &qcif_mpi,
                  &cif_mpi,
                  &cif4_mpi,
                  &cif16_mpi,
                  &max_bit_rate,
                  &unrestricted_vector,
                  &arithmetic_coding,
                  &advanced_prediction,
                  &pb_frames,
                  &temporal_spatial_trade_off_capability,
                  &hrd_b,
                  &bpp_max_kb} {}

h245_video_capability::h245_video_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 5, 3, alternatives_, 0),
      non_standard(m, "nonStandard"),
      h261_video_capability(m, "h261VideoCapability"),
      h263_video_capability(m, "h263VideoCapability"),
      alternatives_{&non_standard.root, &h261_video_capability.root, nullptr,
                    &h263_video_capability.root, nullptr} {}

h245_g7231_capability::h245_g7231_capability(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      max_al_sdu_audio_frames(m, "maxAl_sduAudioFrames"),
      silence_suppression(m, "silenceSuppression"),
      components_{&max_al_sdu_audio_frames, &silence_suppression} {}

h245_audio_capability::h245_audio_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 14, 4, alternatives_, 2),
      non_standard(m, "nonStandard"),
      g711_alaw64k(m, "g711Alaw64k"),
      g711_alaw56k(m, "g711Alaw56k"),
      g711_ulaw64k(m, "g711Ulaw64k"),
      g711_ulaw56k(m, "g711Ulaw56k"),
      g722_64k(m, "g722-64k"),
      g722_56k(m, "g722-56k"),
      g722_48k(m, "g722-48k"),
      g7231(m, "g7231"),
      g728(m, "g728"),
      g729(m, "g729"),
      g729_annex_a(m, "g729AnnexA"),
      g729w_annex_b(m, "g729wAnnexB"),
      g729_annex_aw_annex_b(m, "g729AnnexAwAnnexB"),
      alternatives_{&non_standard.root,
                    &g711_alaw64k,
                    &g711_alaw56k,
                    &g711_ulaw64k,
                    &g711_ulaw56k,
                    &g722_64k,
                    &g722_56k,
                    &g722_48k,
                    &g7231.root,
                    &g728,
                    &g729,
                    &g729_annex_a,
                    nullptr,
                    nullptr,
                    &g729w_annex_b,
                    &g729_annex_aw_annex_b} {}

h245_data_protocol_capability::h245_data_protocol_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 7, 3, alternatives_, 7),
      non_standard(m, "nonStandard"),
      null(m, "null"),
      tcp(m, "tcp"),
      udp(m, "udp"),
      alternatives_{&non_standard.root,
                    &null,
                    &null,
                    &null,
                    &null,
                    &null,
                    &null,
                    &null,
                    &null,
                    &null,
                    &null,
                    nullptr,
                    &tcp,
                    &udp} {}

h245_t38_fax_profile::h245_t38_fax_profile(uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kMandatory, 3),
      fill_bit_removal(m, "fillBitRemoval"),
      transcoding_jbig(m, "transcodingJBIG"),
      transcoding_mmr(m, "transcodingMMR"),
      version(m, "version"),
      t38_fax_rate_management(m, "t38FaxRateManagement", 1, 2, 1, kNoAlternatives, 0),
      t38_fax_udp_options(m, "t38FaxUdpOptions", 0, 3, udp_options_components_, kFirstTwoOptional,
                          0),
      // H.245's unconstrained INTEGERs: two's complement, so 200 is 02 00 C8.
      t38_fax_max_buffer(m, "t38FaxMaxBuffer", 0),
      t38_fax_max_datagram(m, "t38FaxMaxDatagram", 0),
      t38_fax_udp_ec(m, "t38FaxUdpEC", 1, 2, 1, kNoAlternatives, 0),
      components_{&fill_bit_removal, &transcoding_jbig,        &transcoding_mmr,
                  &version,          &t38_fax_rate_management, &t38_fax_udp_options},
      udp_options_components_{&t38_fax_max_buffer, &t38_fax_max_datagram, &t38_fax_udp_ec} {}

h245_t38_fax::h245_t38_fax(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      t38_fax_protocol(m, "t38FaxProtocol"),
      t38_fax_profile(m, "t38FaxProfile"),
      components_{&t38_fax_protocol.root, &t38_fax_profile.root} {}

h245_data_application_capability::h245_data_application_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      application(m, "application", 1, 10, 4, application_alternatives_, 4),
      non_standard(m, "nonStandard"),
      t120(m, "t120"),
      dsm_cc(m, "dsm-cc"),
      user_data(m, "userData"),
      t434(m, "t434"),
      h224(m, "h224"),
      dsvd_control(m, "dsvdControl"),
      h222_data_partitioning(m, "h222DataPartitioning"),
      t38fax(m, "t38fax"),
      max_bit_rate(m, "maxBitRate", 32),
      components_{&application, &max_bit_rate},
      application_alternatives_{&non_standard.root,
                                &t120.root,
                                &dsm_cc.root,
                                &user_data.root,
                                nullptr,
                                &t434.root,
                                &h224.root,
                                nullptr,
                                &dsvd_control,
                                &h222_data_partitioning.root,
                                nullptr,
                                nullptr,
                                &t38fax.root,
                                nullptr} {}

h245_user_input_capability::h245_user_input_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 6, 3, alternatives_, 0),
      non_standard(m, "nonStandard", 4, 1, &non_standard_parameter.root),
      non_standard_parameter(m, "nonStandardParameter"),
      alternatives_{&non_standard, nullptr, nullptr, nullptr, nullptr, nullptr} {}

h245_capability::h245_capability(uint32_t* m, const char* name)
    : root(m, name, 1, 12, 4, alternatives_, 6),
      non_standard(m, "nonStandard"),
      receive_video_capability(m, "receiveVideoCapability"),
      transmit_video_capability(m, "transmitVideoCapability"),
      receive_and_transmit_video_capability(m, "receiveAndTransmitVideoCapability"),
      receive_audio_capability(m, "receiveAudioCapability"),
      transmit_audio_capability(m, "transmitAudioCapability"),
      receive_and_transmit_audio_capability(m, "receiveAndTransmitAudioCapability"),
      receive_data_application_capability(m, "receiveDataApplicationCapability"),
      transmit_data_application_capability(m, "transmitDataApplicationCapability"),
      receive_and_transmit_data_application_capability(
          m, "receiveAndTransmitDataApplicationCapability"),
      receive_user_input_capability(m, "receiveUserInputCapability"),
      transmit_user_input_capability(m, "transmitUserInputCapability"),
      receive_and_transmit_user_input_capability(m, "receiveAndTransmitUserInputCapability"),
      alternatives_{&non_standard.root,
                    &receive_video_capability.root,
                    &transmit_video_capability.root,
                    &receive_and_transmit_video_capability.root,
                    &receive_audio_capability.root,
                    &transmit_audio_capability.root,
                    &receive_and_transmit_audio_capability.root,
                    &receive_data_application_capability.root,
                    &transmit_data_application_capability.root,
                    &receive_and_transmit_data_application_capability.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &receive_user_input_capability.root,
                    &transmit_user_input_capability.root,
                    &receive_and_transmit_user_input_capability.root} {}

h245_capability_table_entry::h245_capability_table_entry(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kSecondOptional, 0),
      capability_table_entry_number(m, "capabilityTableEntryNumber"),
      capability(m, "capability"),
      components_{&capability_table_entry_number, &capability.root} {}

h245_capability_descriptor::h245_capability_descriptor(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kSecondOptional, 0),
      capability_descriptor_number(m, "capabilityDescriptorNumber"),
      simultaneous_capabilities(m, "simultaneousCapabilities", 9, 1, &alternative_capability_set),
      alternative_capability_set(m, "alternativeCapabilitySet", 9, 1,
                                 &capability_table_entry_number),
      capability_table_entry_number(m, "capabilityTableEntryNumber"),
      components_{&capability_descriptor_number, &simultaneous_capabilities} {}

h245_terminal_capability_set::h245_terminal_capability_set(uint32_t* m, const char* name)
    : root(m, name, 1, 5, components_, kTerminalCapabilitySetPresence, 0),
      sequence_number(m, "sequenceNumber"),
      protocol_identifier(m, "protocolIdentifier"),
      multiplex_capability(m, "multiplexCapability", 1, 4, 2, multiplex_alternatives_, 0),
      non_standard(m, "nonStandard"),
      capability_table(m, "capabilityTable", 9, 1, &capability_table_entry.root),
      capability_table_entry(m, "capabilityTableEntry"),
      capability_descriptors(m, "capabilityDescriptors", 9, 1, &capability_descriptor.root),
      capability_descriptor(m, "capabilityDescriptor"),
      components_{&sequence_number, &protocol_identifier, &multiplex_capability, &capability_table,
                  &capability_descriptors},
      multiplex_alternatives_{&non_standard.root, nullptr, nullptr, nullptr} {}

h245_master_slave_determination::h245_master_slave_determination(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      terminal_type(m, "terminalType"),
      status_determination_number(m, "statusDeterminationNumber", 24),
      components_{&terminal_type, &status_determination_number} {}

h245_ip_address::h245_ip_address(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      network(m, "network", 4),
      tsap_identifier(m, "tsapIdentifier"),
      components_{&network, &tsap_identifier} {}

h245_transport_address::h245_transport_address(uint32_t* m, const char* name)
    : root(m, name, 1, 2, 1, alternatives_, 0),
      unicast_address(m, "unicastAddress", 1, 5, 3, unicast_alternatives_, 0),
      unicast_ip_address(m, "iPAddress"),
      multicast_address(m, "multicastAddress", 1, 2, 1, multicast_alternatives_, 0),
      multicast_ip_address(m, "iPAddress"),
      alternatives_{&unicast_address, &multicast_address},
      unicast_alternatives_{&unicast_ip_address.root, nullptr, nullptr, nullptr, nullptr},
      multicast_alternatives_{&multicast_ip_address.root, nullptr} {}

h245_h2250_logical_channel_parameters::h245_h2250_logical_channel_parameters(uint32_t* m,
                                                                             const char* name)
    : root(m, name, 1, 11, components_, kH2250Presence, 0),
      non_standard(m, "nonStandard", 0, 0, &non_standard_parameter.root),
      non_standard_parameter(m, "nonStandardParameter"),
      session_id(m, "sessionID"),
      associated_session_id(m, "associatedSessionID", 8),
      media_channel(m, "mediaChannel"),
      media_guaranteed_delivery(m, "mediaGuaranteedDelivery"),
      media_control_channel(m, "mediaControlChannel"),
      media_control_guaranteed_delivery(m, "mediaControlGuranteedDelivery"),
      silence_suppression(m, "silenceSuppression"),
      destination(m, "destination", 1, 2, destination_components_, kMandatory, 0),
      mcu_number(m, "mcuNumber", 8),
      terminal_number(m, "terminalNumber", 8),
      dynamic_rtp_payload_type(m, "dynamicRTPPayloadType", 5),
      media_packetization(m, "mediaPacketization", 1, 1, 0, kNoAlternatives, 0),
      components_{&non_standard,
                  &session_id,
                  &associated_session_id,
                  &media_channel.root,
                  &media_guaranteed_delivery,
                  &media_control_channel.root,
                  &media_control_guaranteed_delivery,
                  &silence_suppression,
                  &destination,
                  &dynamic_rtp_payload_type,
                  &media_packetization},
      destination_components_{&mcu_number, &terminal_number} {}

h245_data_type::h245_data_type(uint32_t* m, const char* name)
    : root(m, name, 1, 6, 3, alternatives_, 0),
      null_data(m, "nullData"),
      video_data(m, "videoData"),
      audio_data(m, "audioData"),
      data(m, "data"),
      alternatives_{nullptr, &null_data, &video_data.root, &audio_data.root, &data.root, nullptr} {}

h245_forward_logical_channel_parameters::h245_forward_logical_channel_parameters(uint32_t* m,
                                                                                 const char* name)
    : root(m, name, 1, 3, components_, kFirstOptional, 0),
      port_number(m, "portNumber"),
      data_type(m, "dataType"),
      multiplex_parameters(m, "multiplexParameters", 1, 3, 2, multiplex_alternatives_, 2),
      h2250_logical_channel_parameters(m, "h2250LogicalChannelParameters"),
      none(m, "none"),
      components_{&port_number, &data_type.root, &multiplex_parameters},
      multiplex_alternatives_{nullptr, nullptr, nullptr, &h2250_logical_channel_parameters.root,
                              &none} {}

h245_reverse_logical_channel_parameters::h245_reverse_logical_channel_parameters(uint32_t* m,
                                                                                 const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 0),
      data_type(m, "dataType"),
      multiplex_parameters(m, "multiplexParameters", 1, 2, 1, multiplex_alternatives_, 1),
      h2250_logical_channel_parameters(m, "h2250LogicalChannelParameters"),
      components_{&data_type.root, &multiplex_parameters},
      multiplex_alternatives_{nullptr, nullptr, &h2250_logical_channel_parameters.root} {}

h245_open_logical_channel::h245_open_logical_channel(uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kLastOptional, 0),
      forward_logical_channel_number(m, "forwardLogicalChannelNumber"),
      forward_logical_channel_parameters(m, "forwardLogicalChannelParameters"),
      reverse_logical_channel_parameters(m, "reverseLogicalChannelParameters"),
      components_{&forward_logical_channel_number, &forward_logical_channel_parameters.root,
                  &reverse_logical_channel_parameters.root} {}

h245_close_logical_channel::h245_close_logical_channel(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 1),
      forward_logical_channel_number(m, "forwardLogicalChannelNumber"),
      source(m, "source", 0, 2, 1, kNoAlternatives, 0),
      reason(m, "reason", 1, 3, 2, kNoAlternatives, 0),
      components_{&forward_logical_channel_number, &source, &reason} {}

h245_request_channel_close::h245_request_channel_close(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 2),
      forward_logical_channel_number(m, "forwardLogicalChannelNumber"),
      reason(m, "reason", 1, 4, 2, kNoAlternatives, 0),
      components_{&forward_logical_channel_number, nullptr, &reason} {}

h245_audio_mode::h245_audio_mode(uint32_t* m, const char* name)
    : root(m, name, 1, 14, 4, alternatives_, 2),
      non_standard(m, "nonStandard"),
      g723(m, "g723", 0, 4, 2, kNoAlternatives, 0),
      g729w_annex_b(m, "g729wAnnexB"),
      g729_annex_aw_annex_b(m, "g729AnnexAwAnnexB"),
      alternatives_{&non_standard.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &g723,
                    nullptr,
                    nullptr,
                    &g729w_annex_b,
                    &g729_annex_aw_annex_b} {}

h245_data_mode::h245_data_mode(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      application(m, "application", 1, 10, 4, application_alternatives_, 4),
      non_standard(m, "nonStandard"),
      t38fax(m, "t38fax"),
      bit_rate(m, "bitRate", 32),
      components_{&application, &bit_rate},
      application_alternatives_{&non_standard.root,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                &t38fax.root,
                                nullptr} {}

h245_mode_element::h245_mode_element(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 0),
      type(m, "type", 1, 5, 3, type_alternatives_, 0),
      non_standard(m, "nonStandard"),
      audio_mode(m, "audioMode"),
      data_mode(m, "dataMode"),
      h223_mode_parameters(m, "h223ModeParameters"),
      components_{&type, &h223_mode_parameters},
      type_alternatives_{&non_standard.root, nullptr, &audio_mode.root, &data_mode.root, nullptr} {}

h245_request_mode::h245_request_mode(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      sequence_number(m, "sequenceNumber"),
      request_modes(m, "requestModes", 9, 1, &mode_description),
      mode_description(m, "modeDescription", 9, 1, &mode_element.root),
      mode_element(m, "modeElement"),
      components_{&sequence_number, &request_modes} {}

h245_sequence_numbered::h245_sequence_numbered(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      sequence_number(m, "sequenceNumber"),
      components_{&sequence_number} {}

h245_channel_numbered::h245_channel_numbered(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      forward_logical_channel_number(m, "forwardLogicalChannelNumber"),
      components_{&forward_logical_channel_number} {}

h245_request_message::h245_request_message(uint32_t* m, const char* name)
    : root(m, name, 1, 11, 4, alternatives_, 0),
      master_slave_determination(m, "masterSlaveDetermination"),
      terminal_capability_set(m, "terminalCapabilitySet"),
      open_logical_channel(m, "openLogicalChannel"),
      close_logical_channel(m, "closeLogicalChannel"),
      request_channel_close(m, "requestChannelClose"),
      request_mode(m, "requestMode"),
      round_trip_delay_request(m, "roundTripDelayRequest"),
      alternatives_{nullptr,
                    &master_slave_determination.root,
                    &terminal_capability_set.root,
                    &open_logical_channel.root,
                    &close_logical_channel.root,
                    &request_channel_close.root,
                    nullptr,
                    nullptr,
                    &request_mode.root,
                    &round_trip_delay_request.root,
                    nullptr} {}

h245_master_slave_determination_ack::h245_master_slave_determination_ack(uint32_t* m,
                                                                         const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      decision(m, "decision", 0, 2, 1, kNoAlternatives, 0),
      components_{&decision} {}

h245_master_slave_determination_reject::h245_master_slave_determination_reject(uint32_t* m,
                                                                               const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      cause(m, "cause", 1, 1, 0, kNoAlternatives, 0),
      components_{&cause} {}

h245_h2250_logical_channel_ack_parameters::h245_h2250_logical_channel_ack_parameters(
    uint32_t* m, const char* name)
    : root(m, name, 1, 5, components_, kAllOptional, 1),
      non_standard(m, "nonStandard", 0, 0, &non_standard_parameter.root),
      non_standard_parameter(m, "nonStandardParameter"),
      session_id(m, "sessionID", 8),
      media_channel(m, "mediaChannel"),
      media_control_channel(m, "mediaControlChannel"),
      dynamic_rtp_payload_type(m, "dynamicRTPPayloadType", 5),
      flow_control_to_zero(m, "flowControlToZero"),
      components_{&non_standard,
                  &session_id,
                  &media_channel.root,
                  &media_control_channel.root,
                  &dynamic_rtp_payload_type,
                  &flow_control_to_zero} {}

h245_ack_reverse_logical_channel_parameters::h245_ack_reverse_logical_channel_parameters(
    uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kLastTwoOptional, 0),
      reverse_logical_channel_number(m, "reverseLogicalChannelNumber"),
      port_number(m, "portNumber"),
      multiplex_parameters(m, "multiplexParameters", 1, 1, 0, multiplex_alternatives_, 1),
      h2250_logical_channel_parameters(m, "h2250LogicalChannelParameters"),
      components_{&reverse_logical_channel_number, &port_number, &multiplex_parameters},
      multiplex_alternatives_{nullptr, &h2250_logical_channel_parameters.root} {}

h245_open_logical_channel_ack::h245_open_logical_channel_ack(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 3),
      forward_logical_channel_number(m, "forwardLogicalChannelNumber"),
      reverse_logical_channel_parameters(m, "reverseLogicalChannelParameters"),
      forward_multiplex_ack_parameters(m, "forwardMultiplexAckParameters", 1, 1, 0,
                                       forward_multiplex_alternatives_, 0),
      h2250_logical_channel_ack_parameters(m, "h2250LogicalChannelAckParameters"),
      components_{&forward_logical_channel_number, &reverse_logical_channel_parameters.root,
                  nullptr, &forward_multiplex_ack_parameters, nullptr},
      forward_multiplex_alternatives_{&h2250_logical_channel_ack_parameters.root} {}

h245_open_logical_channel_reject::h245_open_logical_channel_reject(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      forward_logical_channel_number(m, "forwardLogicalChannelNumber"),
      cause(m, "cause", 1, 6, 3, kNoAlternatives, 8),
      components_{&forward_logical_channel_number, &cause} {}

h245_request_mode_answer::h245_request_mode_answer(uint32_t* m, const char* name,
                                                   const char* choice_name,
                                                   uint8_t choice_root_count,
                                                   uint8_t choice_index_width)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      sequence_number(m, "sequenceNumber"),
      choice(m, choice_name, 1, choice_root_count, choice_index_width, kNoAlternatives, 0),
      components_{&sequence_number, &choice} {}

h245_response_message::h245_response_message(uint32_t* m, const char* name)
    : root(m, name, 1, 19, 5, alternatives_, 0),
      master_slave_determination_ack(m, "masterSlaveDeterminationAck"),
      master_slave_determination_reject(m, "masterSlaveDeterminationReject"),
      terminal_capability_set_ack(m, "terminalCapabilitySetAck"),
      open_logical_channel_ack(m, "openLogicalChannelAck"),
      open_logical_channel_reject(m, "openLogicalChannelReject"),
      close_logical_channel_ack(m, "closeLogicalChannelAck"),
      request_channel_close_ack(m, "requestChannelCloseAck"),
      request_mode_ack(m, "requestModeAck", "response", 2, 1),
      request_mode_reject(m, "requestModeReject", "cause", 3, 2),
      round_trip_delay_response(m, "roundTripDelayResponse"),
      alternatives_{nullptr,
                    &master_slave_determination_ack.root,
                    &master_slave_determination_reject.root,
                    &terminal_capability_set_ack.root,
                    nullptr,
                    &open_logical_channel_ack.root,
                    &open_logical_channel_reject.root,
                    &close_logical_channel_ack.root,
                    &request_channel_close_ack.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &request_mode_ack.root,
                    &request_mode_reject.root,
                    &round_trip_delay_response.root,
                    nullptr,
                    nullptr} {}

h245_send_terminal_capability_set::h245_send_terminal_capability_set(uint32_t* m, const char* name)
    : root(m, name, 1, 2, 1, alternatives_, 0),
      specific_request(m, "specificRequest", 1, 3, specific_components_, kLastTwoOptional, 0),
      multiplex_capability(m, "multiplexCapability"),
      capability_table_entry_numbers(m, "capabilityTableEntryNumbers", 16, 1,
                                     &capability_table_entry_number),
      capability_table_entry_number(m, "capabilityTableEntryNumber"),
      capability_descriptor_numbers(m, "capabilityDescriptorNumbers", 9, 1,
                                    &capability_descriptor_number),
      capability_descriptor_number(m, "capabilityDescriptorNumber"),
      // H.245's genericRequest: traced under the name of its neighbour.
      generic_request(m, "specificRequest"),
      alternatives_{&specific_request, &generic_request},
      specific_components_{&multiplex_capability, &capability_table_entry_numbers,
                           &capability_descriptor_numbers} {}

h245_flow_control_command::h245_flow_control_command(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      scope(m, "scope", 0, 3, 2, scope_alternatives_, 0),
      logical_channel_number(m, "logicalChannelNumber"),
      resource_id(m, "resourceID"),
      whole_multiplex(m, "wholeMultiplex"),
      restriction(m, "restriction", 0, 2, 1, restriction_alternatives_, 0),
      maximum_bit_rate(m, "maximumBitRate", 24),
      no_restriction(m, "noRestriction"),
      components_{&scope, &restriction},
      scope_alternatives_{&logical_channel_number, &resource_id, &whole_multiplex},
      restriction_alternatives_{&maximum_bit_rate, &no_restriction} {}

h245_end_session_command::h245_end_session_command(uint32_t* m, const char* name)
    : root(m, name, 1, 3, 2, alternatives_, 0),
      non_standard(m, "nonStandard"),
      disconnect(m, "disconnect"),
      gstn_options(m, "gstnOptions", 1, 5, 3, kNoAlternatives, 0),
      alternatives_{&non_standard.root, &disconnect, &gstn_options} {}

h245_command_message::h245_command_message(uint32_t* m, const char* name)
    : root(m, name, 1, 7, 3, alternatives_, 0),
      send_terminal_capability_set(m, "sendTerminalCapabilitySet"),
      flow_control_command(m, "flowControlCommand"),
      end_session_command(m, "endSessionCommand"),
      alternatives_{nullptr,
                    nullptr,
                    &send_terminal_capability_set.root,
                    nullptr,
                    &flow_control_command.root,
                    &end_session_command.root,
                    nullptr} {}

h245_user_input_signal::h245_user_input_signal(uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kLastTwoOptional, 0),
      // The permitted alphabet's codes all fit 8 bits, so PER takes the codes as they are.
      signal_type(m, "signalType", 1, 1, 0, 8, nullptr),
      duration(m, "duration"),
      rtp(m, "rtp", 1, 3, rtp_components_, kFirstTwoOptional, 0),
      timestamp(m, "timestamp", 32),
      expiration_time(m, "expirationTime", 32),
      logical_channel_number(m, "logicalChannelNumber"),
      components_{&signal_type, &duration, &rtp},
      rtp_components_{&timestamp, &expiration_time, &logical_channel_number} {}

h245_user_input_indication::h245_user_input_indication(uint32_t* m, const char* name)
    : root(m, name, 1, 2, 1, alternatives_, 3),
      non_standard(m, "nonStandard"),
      // H.245's GeneralString: a length and the octets.
      alphanumeric(m, "alphanumeric", 0, 0, 0, 8, nullptr),
      signal(m, "signal"),
      alternatives_{&non_standard.root, &alphanumeric, nullptr, &signal.root, nullptr} {}

h245_function_not_supported::h245_function_not_supported(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 0),
      cause(m, "cause", 1, 3, 2, kNoAlternatives, 0),
      returned_function(m, "returnedFunction", 0, 0, 0),
      components_{&cause, &returned_function} {}

h245_indication_message::h245_indication_message(uint32_t* m, const char* name)
    : root(m, name, 1, 14, 4, alternatives_, 5),
      open_logical_channel_confirm(m, "openLogicalChannelConfirm"),
      user_input(m, "userInput"),
      function_not_supported(m, "functionNotSupported"),
      alternatives_{nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &open_logical_channel_confirm.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &user_input.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &function_not_supported.root} {}

h245_multimedia_system_control_message::h245_multimedia_system_control_message(uint32_t* m,
                                                                               const char* name)
    : root(m, name, 1, 4, 2, alternatives_, 0),
      request(m, "requestMessage"),
      response(m, "responseMessage"),
      command(m, "commandMessage"),
      indication(m, "indicationMessage"),
      alternatives_{&request.root, &response.root, &command.root, &indication.root} {}

h245_descriptors::h245_descriptors() : message(&module, "MultimediaSystemControlMessage") {}

const h245_descriptors& h245() {
  static const h245_descriptors descriptors;
  return descriptors;
}
