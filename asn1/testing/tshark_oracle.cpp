#include "tshark_oracle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tshark_oracle {
namespace {

constexpr uint32_t kUserDlt = 147;

void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

bool write_capture(const std::string& path, const std::vector<frame>& frames) {
  std::ofstream out(path, std::ios::binary);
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
    put32(out, static_cast<uint32_t>(f.size()));
    put32(out, static_cast<uint32_t>(f.size()));
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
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
  if (!s.empty() && s.back() == separator) parts.emplace_back();
  return parts;
}

}  // namespace

bool available() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

result decode(const std::string& dissector, const std::vector<frame>& frames,
              const std::vector<std::string>& fields) {
  result r;
  if (!available()) {
    r.error = "tshark is not installed: run scripts/setup";
    return r;
  }
  char dir_template[] = "/tmp/tshark_oracle.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    r.error = "cannot make a temporary folder";
    return r;
  }
  const std::string dir = dir_template;
  const std::string capture = dir + "/frames.pcap";
  const std::string output = dir + "/fields.txt";
  if (!write_capture(capture, frames)) {
    r.error = "cannot write " + capture;
    return r;
  }
  std::string command = "tshark -n -r " + quoted(capture) +
                        " -o " + quoted("uat:user_dlts:\"User 0 (DLT=147)\",\"" + dissector +
                                        "\",\"0\",\"\",\"0\",\"\"");
  if (dissector == "t38_udp") {
    command += " -o t38.use_pre_corrigendum_asn1_specification:TRUE";
  }
  command += " -T fields -E separator=/t -E occurrence=a -E aggregator=/s -e _ws.malformed";
  for (const std::string& field : fields) command += " -e " + quoted(field);
  command += " > " + quoted(output) + " 2>" + quoted(dir + "/errors.txt");
  const int status = std::system(command.c_str());
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> columns = split(line, '\t');
    columns.resize(fields.size() + 1);
    decoded_frame f;
    f.malformed = !columns[0].empty();
    for (size_t i = 1; i < columns.size(); ++i) {
      f.fields.push_back(columns[i].empty() ? std::vector<std::string>{} : split(columns[i], ' '));
    }
    r.frames.push_back(std::move(f));
  }
  if (status != 0 || r.frames.size() != frames.size()) {
    std::ifstream errors(dir + "/errors.txt");
    std::stringstream text;
    text << errors.rdbuf();
    r.error = "tshark failed (status " + std::to_string(status) + "): " + text.str();
  } else {
    r.ok = true;
  }
  std::system(("rm -rf " + quoted(dir)).c_str());
  return r;
}

}  // namespace tshark_oracle
