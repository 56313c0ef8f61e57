// The H.245 control messages (MULTIMEDIA-SYSTEM-CONTROL, version 2, aligned PER): the subset
// that the H.245 engine sends and reads, root `MultimediaSystemControlMessage`. One descriptor
// module of 1172 descriptors, built as one object, depth-first in component order: every
// struct here declares its members in that order, so member order is id order.
//
// What the engine does not use is left without descriptor: a root alternative so left is read
// as its index alone (right where H.245 gives it NULL), an addition so left is skipped by its
// length and never sent. Later versions' additions are skipped the same way.
//
// Descriptors hold no bounds: an INTEGER whose range starts above 0 is put and got as its
// offset from the lower bound (a capability table entry number 1..65535 as 0..65534, a G.711
// frame count 1..256 as 0..255, a dynamic payload type 96..127 as 0..31).
//
// A shape that occurs in several places (a non-standard parameter, a capability, a transport
// address, the logical-channel parameters) is a separate set of descriptors in each, so that
// its entries in one place never share keys with those in another.
#pragma once

#include <cstdint>

#include "asn1_types.h"

// nonStandard (as a component or alternative) or nonStandardParameter (as an element).
struct h245_non_standard_parameter {
  h245_non_standard_parameter(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice non_standard_identifier;
  asn1_object_id object;
  asn1_sequence h221_non_standard;
  asn1_int8 t35_country_code;
  asn1_int8 t35_extension;
  asn1_int16 manufacturer_code;
  asn1_octet_string data;

 private:
  const asn1_type* components_[2];
  const asn1_type* identifier_alternatives_[2];
  const asn1_type* h221_components_[3];
};

struct h245_h261_video_capability {
  h245_h261_video_capability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int qcif_mpi;  // 1..4, offset
  asn1_int cif_mpi;   // 1..4, offset
  asn1_bool temporal_spatial_trade_off_capability;
  asn1_int max_bit_rate;  // 1..19200, offset
  asn1_bool still_image_transmission;

 private:
  const asn1_type* components_[5];
};

struct h245_h263_video_capability {
  h245_h263_video_capability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int sqcif_mpi;  // each MPI 1..32, offset
  asn1_int qcif_mpi;
  asn1_int cif_mpi;
  asn1_int cif4_mpi;
  asn1_int cif16_mpi;
  asn1_int max_bit_rate;  // 1..192400, offset
  asn1_bool unrestricted_vector;
  asn1_bool arithmetic_coding;
  asn1_bool advanced_prediction;
  asn1_bool pb_frames;
  asn1_bool temporal_spatial_trade_off_capability;
  asn1_int hrd_b;
  asn1_int bpp_max_kb;

 private:
  const asn1_type* components_[13];
};

struct h245_video_capability {
  h245_video_capability(uint32_t* module, const char* name);

  asn1_choice root;
  h245_non_standard_parameter non_standard;
  h245_h261_video_capability h261_video_capability;
  h245_h263_video_capability h263_video_capability;

 private:
  const asn1_type* alternatives_[5];
};

struct h245_g7231_capability {
  h245_g7231_capability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 max_al_sdu_audio_frames;  // 1..256, offset
  asn1_bool silence_suppression;

 private:
  const asn1_type* components_[2];
};

// Frame counts 1..256, each put as its offset.
struct h245_audio_capability {
  h245_audio_capability(uint32_t* module, const char* name);

  asn1_choice root;
  h245_non_standard_parameter non_standard;
  asn1_int8 g711_alaw64k;
  asn1_int8 g711_alaw56k;
  asn1_int8 g711_ulaw64k;
  asn1_int8 g711_ulaw56k;
  asn1_int8 g722_64k;
  asn1_int8 g722_56k;
  asn1_int8 g722_48k;
  h245_g7231_capability g7231;
  asn1_int8 g728;
  asn1_int8 g729;
  asn1_int8 g729_annex_a;
  asn1_int8 g729w_annex_b;          // addition 0
  asn1_int8 g729_annex_aw_annex_b;  // addition 1

 private:
  const asn1_type* alternatives_[16];
};

// Alternatives 1-6 and additions 0-3 are NULL in H.245 and share the one descriptor `null`:
// only the choice's index tells them apart.
struct h245_data_protocol_capability {
  h245_data_protocol_capability(uint32_t* module, const char* name);

  asn1_choice root;
  h245_non_standard_parameter non_standard;
  asn1_null null;
  asn1_null tcp;  // addition 5
  asn1_null udp;  // addition 6

 private:
  const asn1_type* alternatives_[14];
};

// Its rate management and UDP error correction are choices of NULL alternatives: their index
// is the value.
struct h245_t38_fax_profile {
  h245_t38_fax_profile(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_bool fill_bit_removal;
  asn1_bool transcoding_jbig;
  asn1_bool transcoding_mmr;
  asn1_int8 version;                    // addition 0
  asn1_choice t38_fax_rate_management;  // addition 1
  asn1_sequence t38_fax_udp_options;    // addition 2
  asn1_int t38_fax_max_buffer;          // unconstrained
  asn1_int t38_fax_max_datagram;        // unconstrained
  asn1_choice t38_fax_udp_ec;

 private:
  const asn1_type* components_[6];
  const asn1_type* udp_options_components_[3];
};

struct h245_t38_fax {
  h245_t38_fax(uint32_t* module, const char* name);

  asn1_sequence root;
  h245_data_protocol_capability t38_fax_protocol;
  h245_t38_fax_profile t38_fax_profile;

 private:
  const asn1_type* components_[2];
};

struct h245_data_application_capability {
  h245_data_application_capability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice application;
  h245_non_standard_parameter non_standard;
  h245_data_protocol_capability t120;
  h245_data_protocol_capability dsm_cc;
  h245_data_protocol_capability user_data;
  h245_data_protocol_capability t434;
  h245_data_protocol_capability h224;
  asn1_null dsvd_control;
  h245_data_protocol_capability h222_data_partitioning;
  h245_t38_fax t38fax;  // addition 2 of application
  asn1_int max_bit_rate;

 private:
  const asn1_type* components_[2];
  const asn1_type* application_alternatives_[14];
};

struct h245_user_input_capability {
  h245_user_input_capability(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_sequence_of non_standard;
  h245_non_standard_parameter non_standard_parameter;

 private:
  const asn1_type* alternatives_[6];
};

struct h245_capability {
  h245_capability(uint32_t* module, const char* name);

  asn1_choice root;
  h245_non_standard_parameter non_standard;
  h245_video_capability receive_video_capability;
  h245_video_capability transmit_video_capability;
  h245_video_capability receive_and_transmit_video_capability;
  h245_audio_capability receive_audio_capability;
  h245_audio_capability transmit_audio_capability;
  h245_audio_capability receive_and_transmit_audio_capability;
  h245_data_application_capability receive_data_application_capability;
  h245_data_application_capability transmit_data_application_capability;
  h245_data_application_capability receive_and_transmit_data_application_capability;
  h245_user_input_capability receive_user_input_capability;               // addition 3
  h245_user_input_capability transmit_user_input_capability;              // addition 4
  h245_user_input_capability receive_and_transmit_user_input_capability;  // addition 5

 private:
  const asn1_type* alternatives_[18];
};

struct h245_capability_table_entry {
  h245_capability_table_entry(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 capability_table_entry_number;  // offset
  h245_capability capability;

 private:
  const asn1_type* components_[2];
};

// Three list levels: descriptors, their simultaneous sets, the entry numbers of each set.
struct h245_capability_descriptor {
  h245_capability_descriptor(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 capability_descriptor_number;
  asn1_sequence_of simultaneous_capabilities;
  asn1_sequence_of alternative_capability_set;
  asn1_int16 capability_table_entry_number;  // offset

 private:
  const asn1_type* components_[2];
};

struct h245_terminal_capability_set {
  h245_terminal_capability_set(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 sequence_number;
  asn1_object_id protocol_identifier;
  asn1_choice multiplex_capability;
  h245_non_standard_parameter non_standard;
  asn1_sequence_of capability_table;
  h245_capability_table_entry capability_table_entry;
  asn1_sequence_of capability_descriptors;
  h245_capability_descriptor capability_descriptor;

 private:
  const asn1_type* components_[5];
  const asn1_type* multiplex_alternatives_[4];
};

struct h245_master_slave_determination {
  h245_master_slave_determination(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 terminal_type;
  asn1_int status_determination_number;

 private:
  const asn1_type* components_[2];
};

struct h245_ip_address {
  h245_ip_address(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_octet_array network;
  asn1_int16 tsap_identifier;

 private:
  const asn1_type* components_[2];
};

// mediaChannel or mediaControlChannel: IPv4 only.
struct h245_transport_address {
  h245_transport_address(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_choice unicast_address;
  h245_ip_address unicast_ip_address;
  asn1_choice multicast_address;
  h245_ip_address multicast_ip_address;

 private:
  const asn1_type* alternatives_[2];
  const asn1_type* unicast_alternatives_[5];
  const asn1_type* multicast_alternatives_[2];
};

struct h245_h2250_logical_channel_parameters {
  h245_h2250_logical_channel_parameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_sequence_of non_standard;
  h245_non_standard_parameter non_standard_parameter;
  asn1_int8 session_id;
  asn1_int associated_session_id;  // 1..255, offset
  h245_transport_address media_channel;
  asn1_bool media_guaranteed_delivery;
  h245_transport_address media_control_channel;
  asn1_bool media_control_guaranteed_delivery;
  asn1_bool silence_suppression;
  asn1_sequence destination;
  asn1_int mcu_number;
  asn1_int terminal_number;
  asn1_int dynamic_rtp_payload_type;  // 96..127, offset
  asn1_choice media_packetization;

 private:
  const asn1_type* components_[11];
  const asn1_type* destination_components_[2];
};

struct h245_data_type {
  h245_data_type(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_null null_data;
  h245_video_capability video_data;
  h245_audio_capability audio_data;
  h245_data_application_capability data;

 private:
  const asn1_type* alternatives_[6];
};

struct h245_forward_logical_channel_parameters {
  h245_forward_logical_channel_parameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 port_number;
  h245_data_type data_type;
  asn1_choice multiplex_parameters;
  h245_h2250_logical_channel_parameters h2250_logical_channel_parameters;  // addition 0
  asn1_null none;                                                          // addition 1

 private:
  const asn1_type* components_[3];
  const asn1_type* multiplex_alternatives_[5];
};

struct h245_reverse_logical_channel_parameters {
  h245_reverse_logical_channel_parameters(uint32_t* module, const char* name);

  asn1_sequence root;
  h245_data_type data_type;
  asn1_choice multiplex_parameters;
  h245_h2250_logical_channel_parameters h2250_logical_channel_parameters;  // addition 0

 private:
  const asn1_type* components_[2];
  const asn1_type* multiplex_alternatives_[3];
};

// Also a root of its own: the open-logical-channel structures of fast start.
struct h245_open_logical_channel {
  h245_open_logical_channel(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forward_logical_channel_number;  // 1..65535, offset
  h245_forward_logical_channel_parameters forward_logical_channel_parameters;
  h245_reverse_logical_channel_parameters reverse_logical_channel_parameters;

 private:
  const asn1_type* components_[3];
};

struct h245_close_logical_channel {
  h245_close_logical_channel(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forward_logical_channel_number;
  asn1_choice source;
  asn1_choice reason;  // addition 0

 private:
  const asn1_type* components_[3];
};

struct h245_request_channel_close {
  h245_request_channel_close(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forward_logical_channel_number;
  asn1_choice reason;  // addition 1

 private:
  const asn1_type* components_[3];
};

struct h245_audio_mode {
  h245_audio_mode(uint32_t* module, const char* name);

  asn1_choice root;
  h245_non_standard_parameter non_standard;
  asn1_choice g723;
  asn1_int8 g729w_annex_b;          // addition 0
  asn1_int8 g729_annex_aw_annex_b;  // addition 1

 private:
  const asn1_type* alternatives_[16];
};

struct h245_data_mode {
  h245_data_mode(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice application;
  h245_non_standard_parameter non_standard;
  h245_t38_fax t38fax;  // addition 2 of application
  asn1_int bit_rate;

 private:
  const asn1_type* components_[2];
  const asn1_type* application_alternatives_[14];
};

// h223ModeParameters is a single bit here: a mode element that carries H.223 parameters is
// not decodable, and the engine never sends one.
struct h245_mode_element {
  h245_mode_element(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice type;
  h245_non_standard_parameter non_standard;
  h245_audio_mode audio_mode;
  h245_data_mode data_mode;
  asn1_bool h223_mode_parameters;

 private:
  const asn1_type* components_[2];
  const asn1_type* type_alternatives_[5];
};

// Two list levels: the mode descriptions, the elements of each.
struct h245_request_mode {
  h245_request_mode(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 sequence_number;
  asn1_sequence_of request_modes;
  asn1_sequence_of mode_description;
  h245_mode_element mode_element;

 private:
  const asn1_type* components_[2];
};

// A message of one sequence number: terminalCapabilitySetAck, roundTripDelayRequest and
// roundTripDelayResponse.
struct h245_sequence_numbered {
  h245_sequence_numbered(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 sequence_number;

 private:
  const asn1_type* components_[1];
};

// A message of one logical channel number: closeLogicalChannelAck, requestChannelCloseAck and
// openLogicalChannelConfirm.
struct h245_channel_numbered {
  h245_channel_numbered(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forward_logical_channel_number;

 private:
  const asn1_type* components_[1];
};

struct h245_request_message {
  h245_request_message(uint32_t* module, const char* name);

  asn1_choice root;
  h245_master_slave_determination master_slave_determination;
  h245_terminal_capability_set terminal_capability_set;
  h245_open_logical_channel open_logical_channel;
  h245_close_logical_channel close_logical_channel;
  h245_request_channel_close request_channel_close;
  h245_request_mode request_mode;
  h245_sequence_numbered round_trip_delay_request;

 private:
  const asn1_type* alternatives_[11];
};

struct h245_master_slave_determination_ack {
  h245_master_slave_determination_ack(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice decision;  // 0 master, 1 slave

 private:
  const asn1_type* components_[1];
};

struct h245_master_slave_determination_reject {
  h245_master_slave_determination_reject(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice cause;

 private:
  const asn1_type* components_[1];
};

struct h245_h2250_logical_channel_ack_parameters {
  h245_h2250_logical_channel_ack_parameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_sequence_of non_standard;
  h245_non_standard_parameter non_standard_parameter;
  asn1_int session_id;  // 1..255, offset
  h245_transport_address media_channel;
  h245_transport_address media_control_channel;
  asn1_int dynamic_rtp_payload_type;  // 96..127, offset
  asn1_bool flow_control_to_zero;     // addition 0

 private:
  const asn1_type* components_[6];
};

struct h245_ack_reverse_logical_channel_parameters {
  h245_ack_reverse_logical_channel_parameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 reverse_logical_channel_number;  // offset
  asn1_int16 port_number;
  asn1_choice multiplex_parameters;
  h245_h2250_logical_channel_parameters h2250_logical_channel_parameters;  // addition 0

 private:
  const asn1_type* components_[3];
  const asn1_type* multiplex_alternatives_[2];
};

struct h245_open_logical_channel_ack {
  h245_open_logical_channel_ack(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forward_logical_channel_number;
  h245_ack_reverse_logical_channel_parameters reverse_logical_channel_parameters;
  asn1_choice forward_multiplex_ack_parameters;  // addition 1
  h245_h2250_logical_channel_ack_parameters h2250_logical_channel_ack_parameters;

 private:
  const asn1_type* components_[5];
  const asn1_type* forward_multiplex_alternatives_[1];
};

struct h245_open_logical_channel_reject {
  h245_open_logical_channel_reject(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forward_logical_channel_number;
  asn1_choice cause;

 private:
  const asn1_type* components_[2];
};

// requestModeAck (response) and requestModeReject (cause): a sequence number and a choice of
// NULL alternatives.
struct h245_request_mode_answer {
  h245_request_mode_answer(uint32_t* module, const char* name, const char* choice_name,
                           uint8_t choice_root_count, uint8_t choice_index_width);

  asn1_sequence root;
  asn1_int8 sequence_number;
  asn1_choice choice;

 private:
  const asn1_type* components_[2];
};

struct h245_response_message {
  h245_response_message(uint32_t* module, const char* name);

  asn1_choice root;
  h245_master_slave_determination_ack master_slave_determination_ack;
  h245_master_slave_determination_reject master_slave_determination_reject;
  h245_sequence_numbered terminal_capability_set_ack;
  h245_open_logical_channel_ack open_logical_channel_ack;
  h245_open_logical_channel_reject open_logical_channel_reject;
  h245_channel_numbered close_logical_channel_ack;
  h245_channel_numbered request_channel_close_ack;
  h245_request_mode_answer request_mode_ack;     // choice: response
  h245_request_mode_answer request_mode_reject;  // choice: cause
  h245_sequence_numbered round_trip_delay_response;

 private:
  const asn1_type* alternatives_[19];
};

// Alternative 0, specificRequest, names what is asked for; alternative 1 (H.245's
// genericRequest) asks for everything.
struct h245_send_terminal_capability_set {
  h245_send_terminal_capability_set(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_sequence specific_request;
  asn1_bool multiplex_capability;
  asn1_sequence_of capability_table_entry_numbers;
  asn1_int16 capability_table_entry_number;  // offset
  asn1_sequence_of capability_descriptor_numbers;
  asn1_int8 capability_descriptor_number;
  asn1_null generic_request;

 private:
  const asn1_type* alternatives_[2];
  const asn1_type* specific_components_[3];
};

struct h245_flow_control_command {
  h245_flow_control_command(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice scope;
  asn1_int16 logical_channel_number;  // offset
  asn1_int16 resource_id;
  asn1_null whole_multiplex;
  asn1_choice restriction;
  asn1_int maximum_bit_rate;
  asn1_null no_restriction;

 private:
  const asn1_type* components_[2];
  const asn1_type* scope_alternatives_[3];
  const asn1_type* restriction_alternatives_[2];
};

struct h245_end_session_command {
  h245_end_session_command(uint32_t* module, const char* name);

  asn1_choice root;
  h245_non_standard_parameter non_standard;
  asn1_null disconnect;
  asn1_choice gstn_options;

 private:
  const asn1_type* alternatives_[3];
};

struct h245_command_message {
  h245_command_message(uint32_t* module, const char* name);

  asn1_choice root;
  h245_send_terminal_capability_set send_terminal_capability_set;
  h245_flow_control_command flow_control_command;
  h245_end_session_command end_session_command;

 private:
  const asn1_type* alternatives_[7];
};

// signalType is one character of "0123456789#*ABCD!".
struct h245_user_input_signal {
  h245_user_input_signal(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_ia5_string signal_type;
  asn1_int16 duration;  // 1..65535, offset
  asn1_sequence rtp;
  asn1_int timestamp;
  asn1_int expiration_time;
  asn1_int16 logical_channel_number;  // offset

 private:
  const asn1_type* components_[3];
  const asn1_type* rtp_components_[3];
};

struct h245_user_input_indication {
  h245_user_input_indication(uint32_t* module, const char* name);

  asn1_choice root;
  h245_non_standard_parameter non_standard;
  asn1_ia5_string alphanumeric;
  h245_user_input_signal signal;  // addition 1

 private:
  const asn1_type* alternatives_[5];
};

struct h245_function_not_supported {
  h245_function_not_supported(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice cause;
  asn1_octet_string returned_function;

 private:
  const asn1_type* components_[2];
};

struct h245_indication_message {
  h245_indication_message(uint32_t* module, const char* name);

  asn1_choice root;
  h245_channel_numbered open_logical_channel_confirm;
  h245_user_input_indication user_input;
  h245_function_not_supported function_not_supported;  // addition 4

 private:
  const asn1_type* alternatives_[19];
};

struct h245_multimedia_system_control_message {
  h245_multimedia_system_control_message(uint32_t* module, const char* name);

  asn1_choice root;
  h245_request_message request;
  h245_response_message response;
  h245_command_message command;
  h245_indication_message indication;

 private:
  const asn1_type* alternatives_[4];
};

struct h245_descriptors {
  h245_descriptors();

  uint32_t module = 0;  // 1172 once built
  h245_multimedia_system_control_message message;
};

// Built on first use (so never before what it needs, whatever the link order).
const h245_descriptors& h245();
