#include "ras_fixtures.h"

#include "asn1_stream.h"
#include "packet.h"

namespace ras_fixtures {

bytes encode(const asn1_type* root, asn1_context& c) {
  asn1_out out;
  const bool ok = c.write(root, out);
  out.flush();
  packet* p = out.get_packet();
  bytes wire;
  if (ok) {
    wire.resize(static_cast<size_t>(p->length));
    p->look_head(wire.data(), p->length);
  }
  delete p;
  return wire;
}

int32_t decode(const asn1_type* root, const bytes& wire, asn1_context& c) {
  packet* p = new packet(wire.data(), static_cast<int>(wire.size()));
  asn1_in in(p);
  c.read(root, in);
  const int32_t left = in.left();
  delete p;
  return left;
}

}  // namespace ras_fixtures
