// tshark as the judge of encoded PDUs: a batch of frames goes into one capture file (user link
// type 147 bound to the dissector) and through one tshark run, and the values of the asked
// fields come back per frame. A frame that tshark marks malformed is reported as such.
//
// Without tshark the run fails with a message naming scripts/setup: tests that need the judge
// fail, never skip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tshark_oracle {

using frame = std::vector<uint8_t>;

struct decoded_frame {
  bool malformed = false;
  // One entry per asked field: every occurrence of it in the frame, in order.
  std::vector<std::vector<std::string>> fields;
};

struct result {
  bool ok = false;
  std::string error;  // why the run failed: tshark missing, a tool error
  std::vector<decoded_frame> frames;
};

// Dissectors: h225, h225.ras, h245dg, h4501, t38_udp. T.38 runs read the first edition's
// field types (its pre-corrigendum form), as the stack sends them.
result decode(const std::string& dissector, const std::vector<frame>& frames,
              const std::vector<std::string>& fields);

// The frames as real datagrams or segments, each dissected by its port as on the wire:
// RAS datagrams from and to UDP port 1719, call signalling (TPKT and Q.931) to TCP port 1720,
// syslog datagrams to UDP port 514.
enum class transport { ras_udp_1719, signalling_tcp_1720, syslog_udp_514 };
result decode(transport framing, const std::vector<frame>& frames,
              const std::vector<std::string>& fields);

// Whether tshark can be run here.
bool available();

}  // namespace tshark_oracle
