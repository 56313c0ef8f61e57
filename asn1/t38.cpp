/*
 * Builds the static trees of ASN.1 descriptors by which UDPTL datagrams and the IFP packets inside
 * them are coded. Each constructor hands the shared counter `m` to its descriptors, so declaration
 * order decides their ids. Both are reached through one instance, made at the first call of
 * descriptors().
 */
#include "t38.h"

namespace t38 {

namespace {

constexpr uint8_t kMandatory[3] = {0, 0, 0};
constexpr uint8_t kDataFieldOptional[2] = {0, asn1_sequence::OPTIONAL};

}  // namespace

// The sequences and the choice get the addresses of pointer arrays that are filled only at the end
// of this list, since the arrays are declared last; the arrays live inside the object, so it must
// stay where it was built.
IFPPacket::IFPPacket(uint32_t* m)
    : root(m, "IFPPacket", 0, 2, root_components_, kDataFieldOptional, 0),
      type_of_msg(m, "type-of-msg", 0, 2, 1, type_of_msg_alternatives_, 0),
      t30_indicator(m, "t30-indicator", 1, 16, 4),
      data(m, "data", 1, 9, 4),
      data_field(m, "data-field", 0, 0, &field),
      field(m, "field", 0, 2, field_components_, kDataFieldOptional, 0),
      field_type(m, "field-type", 0, 8, 3),
      field_data(m, "field-data", 1, 65535, 16),
      root_components_{&type_of_msg, &data_field},
      type_of_msg_alternatives_{&t30_indicator, &data},
      field_components_{&field_type, &field_data} {}

UDPTLPacket::UDPTLPacket(uint32_t* m, const asn1_type* primary, const asn1_type* secondary)
    : root(m, "UDPTLPacket", 0, 3, root_components_, kMandatory, 0),
      seq_number(m, "seq-number"),
      primary_ifp_packet(m, "primary-ifp-packet", primary),
      error_recovery(m, "error-recovery", 0, 2, 1, error_recovery_alternatives_, 0),
      secondary_ifp_packets(m, "secondary-ifp-packets", 0, 0, &secondary_seq),
      secondary_seq(m, "seq", secondary),
      fec_info(m, "fec-info", 0, 2, fec_info_components_, kMandatory, 0),
      // T.38's unconstrained fec-npackets, coded two's complement like every INTEGER here.
      fec_packets(m, "fec-packets", 0),
      fec_data(m, "fec_data", 0, 0, &fec_seq),
      fec_seq(m, "seq", 0, 0, 0),
      root_components_{&seq_number, &primary_ifp_packet, &error_recovery},
      error_recovery_alternatives_{&secondary_ifp_packets, &fec_info},
      fec_info_components_{&fec_packets, &fec_data} {}

// udptl is built first and takes the addresses of two roots not yet constructed.
Descriptors::Descriptors()
    : udptl(&module, &primary.root, &secondary.root), primary(&module), secondary(&module) {}

const Descriptors& descriptors() {
  static const Descriptors d;
  return d;
}

}  // namespace t38
