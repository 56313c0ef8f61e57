#include "soap_client.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "xml_tree.h"

namespace testpbx::testing {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A temporary file that goes with the object.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/testpbx-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::string path_;
};

std::string Str(const std::string& name, const std::string& value) {
  return "<" + name + " xsi:type=\"xsd:string\">" + xml::Escaped(value) + "</" + name + ">";
}
std::string Int(const std::string& name, int value) {
  return "<" + name + " xsi:type=\"xsd:int\">" + std::to_string(value) + "</" + name + ">";
}

void CollectTexts(const xml::Element& element, const std::string& name,
                  std::vector<std::string>& out) {
  if (element.name.local == name) out.push_back(element.text);
  for (const auto& child : element.children) CollectTexts(*child, name, out);
}

}  // namespace

std::string Envelope(const std::string& ns, const std::string& element) {
  std::string operation = element;
  operation.insert(operation.find_first_of(" />", 1), " xmlns:m=\"" + ns + "\"");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
         operation + "</soap:Body></soap:Envelope>";
}

std::string Action(const std::string& ns, const std::string& operation) {
  if (operation == "UserEnd") return std::string("\"") + kUserEndSoapAction + "\"";
  return "\"" + ns + "#" + operation + "\"";
}

std::string InitializeBody(const std::string& user) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:Initialize>" + Str("user", user) + Str("appl", "tests") +
                      "<v xsi:type=\"xsd:boolean\">true</v>"
                      "<v501 xsi:type=\"xsd:boolean\">true</v501></m:Initialize>");
}

std::string PollBody(int session) {
  return Envelope(kDefaultMethodNamespace, "<m:Poll>" + Int("session", session) + "</m:Poll>");
}

std::string EndBody(int session) {
  return Envelope(kDefaultMethodNamespace, "<m:End>" + Int("session", session) + "</m:End>");
}

std::string EchoBody(int session, int key) {
  return Envelope(kDefaultSecondNamespace,
                  "<m:Echo>" + Int("session", session) + Int("key", key) + "</m:Echo>");
}

std::string VersionBody() { return Envelope(kDefaultMethodNamespace, "<m:Version/>"); }

std::string FindUserBody(const std::string& cn, int count, int next) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:FindUser>" + Str("v501", "v501") + Str("cn", cn) +
                      "<h323 xsi:nil=\"1\"/><e164 xsi:nil=\"1\"/>" + Int("count", count) +
                      Int("next", next) + "</m:FindUser>");
}

std::string AdminBody(const std::string& command) {
  return Envelope(kDefaultMethodNamespace, "<m:Admin>" + Str("xml", command) + "</m:Admin>");
}

std::string UserInitializeBody(int session, const std::string& cn) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:UserInitialize>" + Int("session", session) + Str("user", cn) +
                      "<xfer xsi:type=\"xsd:boolean\">false</xfer></m:UserInitialize>");
}

std::string UserEndBody(int handle) {
  return Envelope(kDefaultSecondNamespace, "<m:UserEnd>" + Int("user", handle) + "</m:UserEnd>");
}

CurlResult Curl(const CurlRequest& request) {
  TempFile body, answer;
  body.Write(request.body);
  std::string command = "curl -s -o " + Quoted(answer.path()) +
                        " -w '%{http_code}' --max-time " + std::to_string(request.maxSeconds) +
                        " -X POST --data-binary @" + Quoted(body.path()) + " -H " +
                        Quoted("Content-Type: " + request.contentType) + " -H " +
                        Quoted("SOAPAction: " + request.soapAction) + " -H 'Accept: text/xml'";
  if (!request.userPassword.empty()) command += " --basic -u " + Quoted(request.userPassword);
  command += " " + Quoted(request.url);
  CurlResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char status[16] = {};
  size_t got = fread(status, 1, sizeof status - 1, pipe);
  status[got] = '\0';
  int code = pclose(pipe);
  result.exitCode = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  result.status = std::atoi(status);
  result.body = answer.Read();
  return result;
}

CurlResult Post(const TestPbx& pbx, const std::string& operation, const std::string& body) {
  CurlRequest request;
  request.url = pbx.Url();
  request.body = body;
  request.soapAction = Action(kDefaultMethodNamespace, operation);
  return Curl(request);
}

bool XmllintAccepts(const std::string& xmlText) {
  TempFile file;
  file.Write(xmlText);
  std::string command = "xmllint --noout " + Quoted(file.path()) + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

std::vector<std::string> Texts(const std::string& xmlText, const std::string& name) {
  std::vector<std::string> out;
  xml::ParseResult parsed = xml::Parse(xmlText);
  if (parsed.root) CollectTexts(*parsed.root, name, out);
  return out;
}

std::string Text(const std::string& xmlText, const std::string& name) {
  std::vector<std::string> texts = Texts(xmlText, name);
  return texts.empty() ? std::string() : texts.front();
}

}  // namespace testpbx::testing
