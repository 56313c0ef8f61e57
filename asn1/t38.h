// The T.38 fax relay packets over UDP (first edition, aligned PER): UDPTLPacket and the
// IFPPacket it carries. One descriptor module; the primary IFP packet and the secondary ones of
// the redundancy error recovery have separate but identical trees, so that their entries
// (both starting at element index 0) never share keys.
#pragma once

#include <cstdint>

#include "asn1_types.h"

namespace t38 {

struct IFPPacket {
  explicit IFPPacket(uint32_t* module);

  asn1_sequence root;
  asn1_choice type_of_msg;
  asn1_enumerated t30_indicator;
  asn1_enumerated data;
  asn1_sequence_of data_field;
  asn1_sequence field;
  asn1_enumerated field_type;
  asn1_octet_string field_data;

 private:
  const asn1_type* root_components_[2];
  const asn1_type* type_of_msg_alternatives_[2];
  const asn1_type* field_components_[2];
};

struct UDPTLPacket {
  UDPTLPacket(uint32_t* module, const asn1_type* primary, const asn1_type* secondary);

  asn1_sequence root;
  asn1_int16 seq_number;
  asn1_any_of primary_ifp_packet;
  asn1_choice error_recovery;
  asn1_sequence_of secondary_ifp_packets;
  asn1_any_of secondary_seq;
  asn1_sequence fec_info;
  asn1_int fec_packets;
  asn1_sequence_of fec_data;
  asn1_octet_string fec_seq;

 private:
  const asn1_type* root_components_[3];
  const asn1_type* error_recovery_alternatives_[2];
  const asn1_type* fec_info_components_[2];
};

// The three roots, built together in this order: ids 0-9, 10-17, 18-25.
struct Descriptors {
  Descriptors();

  uint32_t module = 0;
  UDPTLPacket udptl;
  IFPPacket primary;
  IFPPacket secondary;
};

// Built on first use (so never before what it needs, whatever the link order).
const Descriptors& descriptors();

}  // namespace t38
