/*
 * Has tshark decode frames and returns, per frame, the requested field values and whether it was
 * malformed. One decode overload writes a capture whose link type is mapped to a named dissector;
 * the other lets text2pcap add UDP or TCP headers so that the port picks the dissector. Both end
 * in run_tshark, which parses one line of text per frame. The intermediate files sit in a scratch
 * folder that lasts for the call, and failures come back in the result's error text.
 */
#include "tshark_oracle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tshark_oracle {
namespace {

// The first link type reserved for private use. It has to match the "User 0 (DLT=147)" entry that
// decode puts in the options.
constexpr uint32_t kUserDlt = 147;

// Writes host byte order, which pcap allows: a reader learns the order from the magic number.
void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

bool write_capture(const std::string& path, const std::vector<frame>& frames) {
  std::ofstream out(path, std::ios::binary);
  // The 24-octet pcap file header: magic, version 2.4, two zero fields, the largest frame length
  // and the link type.
  put32(out, 0xA1B2C3D4);
  put16(out, 2);
  put16(out, 4);
  put32(out, 0);
  put32(out, 0);
  put32(out, 65535);
  put32(out, kUserDlt);
  uint32_t second = 1;
  for (const frame& f : frames) {
    put32(out, second++);
    put32(out, 0);
    // Captured length and original length are equal, so no frame counts as cut short.
    put32(out, static_cast<uint32_t>(f.size()));
    put32(out, static_cast<uint32_t>(f.size()));
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
  // A stream stays failed after a failed open or write, so one test at the end covers the steps
  // above.
  return static_cast<bool>(out);
}

// Single quotes around every argument: the dissector and field names are ours, not outside
// input, and contain none.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields nothing after a final separator, so "a\t" would lose its empty last column;
  // this adds it back. An empty string gives no parts.
  if (!s.empty() && s.back() == separator) parts.emplace_back();
  return parts;
}

// text2pcap's input: each frame as offset-prefixed hex lines.
bool write_hex_dump(const std::string& path, const std::vector<frame>& frames) {
  std::ofstream out(path);
  char line[24];
  for (const frame& f : frames) {
    // A 20-octet frame gives a line at 0000 with 16 octets and one at 0010 with 4. An empty frame
    // writes no offset and so no packet, which run_tshark then reports as a wrong frame count.
    for (size_t i = 0; i < f.size(); ++i) {
      if (i % 16 == 0) {
        // A line at offset 0 begins the next frame.
        std::snprintf(line, sizeof line, "%s%04zx", i == 0 ? "" : "\n", i);
        out << line;
      }
      std::snprintf(line, sizeof line, " %02x", f[i]);
      out << line;
    }
    out << "\n\n";
  }
  return static_cast<bool>(out);
}

// A scratch folder for one run, removed when the run is over.
struct scratch {
  scratch() {
    char dir_template[] = "/tmp/tshark_oracle.XXXXXX";
    // mkdtemp overwrites the Xs in place, hence the writable array. On failure dir stays empty,
    // which cannot_run checks.
    if (mkdtemp(dir_template) != nullptr) dir = dir_template;
  }
  // Pass a scratch by reference: a copy would remove the folder when it is destroyed, while the
  // original still needs it.
  ~scratch() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string dir;
};

// Runs tshark over the capture with the options and reads the fields back.
result run_tshark(const scratch& s, const std::string& capture, const std::string& options,
                  size_t frame_count, const std::vector<std::string>& fields);

}  // namespace

bool available() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

namespace {

result run_tshark(const scratch& s, const std::string& capture, const std::string& options,
                  size_t frame_count, const std::vector<std::string>& fields) {
  result r;
  const std::string output = s.dir + "/fields.txt";
  const std::string errors = s.dir + "/errors.txt";
  std::string command = "tshark -n -r " + quoted(capture) + options +
                        " -T fields -E separator=/t -E occurrence=a -E aggregator=/s"
                        " -e _ws.malformed";
  for (const std::string& field : fields) command += " -e " + quoted(field);
  command += " > " + quoted(output) + " 2>" + quoted(errors);
  const int status = std::system(command.c_str());
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> columns = split(line, '\t');
    // Pads missing columns. A well-formed frame with no fields requested prints an empty line,
    // which splits into nothing, yet columns[0] is read below.
    columns.resize(fields.size() + 1);
    decoded_frame f;
    f.malformed = !columns[0].empty();
    for (size_t i = 1; i < columns.size(); ++i) {
      // A field that occurs several times arrives joined by spaces: "1 2" becomes two values. A
      // value that itself contains a space is split as well.
      f.fields.push_back(columns[i].empty() ? std::vector<std::string>{} : split(columns[i], ' '));
    }
    r.frames.push_back(std::move(f));
  }
  // The frame count catches a run that exits normally but prints too few lines. The status is the
  // raw wait status, so on Linux exit code 2 shows as 512.
  if (status != 0 || r.frames.size() != frame_count) {
    std::ifstream error_text(errors);
    std::stringstream text;
    text << error_text.rdbuf();
    r.error = "tshark failed (status " + std::to_string(status) + "): " + text.str();
  } else {
    r.ok = true;
  }
  return r;
}

// Why a run cannot start, or empty.
std::string cannot_run(const scratch& s) {
  if (!available()) return "tshark is not installed: run scripts/setup";
  if (s.dir.empty()) return "cannot make a temporary folder";
  return {};
}

}  // namespace

result decode(const std::string& dissector, const std::vector<frame>& frames,
              const std::vector<std::string>& fields) {
  scratch s;
  result r;
  r.error = cannot_run(s);
  if (!r.error.empty()) return r;
  const std::string capture = s.dir + "/frames.pcap";
  if (!write_capture(capture, frames)) {
    r.error = "cannot write " + capture;
    return r;
  }
  // One row of the user link type table: the payload dissector, then header and trailer sizes of 0
  // with no dissectors, so the whole frame goes to `dissector`. The row needs its double quotes,
  // which the single quotes protect from the shell.
  std::string options =
      " -o " + quoted("uat:user_dlts:\"User 0 (DLT=147)\",\"" + dissector +
                      "\",\"0\",\"\",\"0\",\"\"");
  if (dissector == "t38_udp") options += " -o t38.use_pre_corrigendum_asn1_specification:TRUE";
  return run_tshark(s, capture, options, frames.size(), fields);
}

result decode(transport framing, const std::vector<frame>& frames,
              const std::vector<std::string>& fields) {
  scratch s;
  result r;
  r.error = cannot_run(s);
  if (!r.error.empty()) return r;
  const std::string dump = s.dir + "/frames.txt";
  const std::string capture = s.dir + "/frames.pcap";
  if (!write_hex_dump(dump, frames)) {
    r.error = "cannot write " + dump;
    return r;
  }
  // The last branch serves the remaining transport, as TCP to port 1720.
  const std::string ports = framing == transport::ras_udp_1719     ? " -u 1719,1719"
                            : framing == transport::syslog_udp_514 ? " -u 40000,514"
                                                                   : " -T 40000,1720";
  const std::string command = "text2pcap -q" + ports + " " + quoted(dump) + " " +
                              quoted(capture) + " 2>" + quoted(s.dir + "/text2pcap.txt");
  if (std::system(command.c_str()) != 0) {
    r.error = "text2pcap failed: run scripts/setup";
    return r;
  }
  return run_tshark(s, capture, "", frames.size(), fields);
}

}  // namespace tshark_oracle
