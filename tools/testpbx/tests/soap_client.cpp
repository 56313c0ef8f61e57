/*
 * Builds SOAP requests as plain strings, sends them to a test PBX and picks values out of the
 * answers. Small helpers write typed parameters, the body functions join them in the order they
 * are sent, and Envelope wraps the result. A body then goes out through Curl, which runs the curl
 * program with two temporary files, or through PostInProcess, which uses httplib; both return a
 * CurlResult. Answers are parsed afresh on each read, and no state is kept between calls.
 */
#include "soap_client.h"

#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "xml_tree.h"

namespace testpbx::testing {
namespace {

// Makes one shell word of a text. Between single quotes only the quote itself is special to the
// shell, so a quote in the text ends the quoted part, adds an escaped quote and starts a new part:
// it's becomes 'it'\''s'.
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
  // mkstemp creates the file and writes its real name over the X's, so the array must be writable.
  // The descriptor is closed because the file is later opened again by path.
  TempFile() {
    char name[] = "/tmp/testpbx-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
  // file, so a program started after Write sees the whole text.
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

// A text parameter as the provider's client writes it: nil when empty.
std::string OptionalStr(const std::string& name, const std::string& value) {
  return value.empty() ? "<" + name + " xsi:nil=\"1\"/>" : Str(name, value);
}

std::string EmptyInfo() {
  return "<info xsi:type=\"soapenc:Array\" soapenc:arrayType=\"m:Info[0]\"/>";
}

std::string ChildText(const xml::Element& element, const std::string& name) {
  const xml::Element* child = element.FindChild(name);
  return child ? child->text : std::string();
}

// A missing or empty element reads as 0, the same as a 0 that was sent. Other text must start with
// a number, since std::stoi throws otherwise.
int ChildInt(const xml::Element& element, const std::string& name) {
  std::string text = ChildText(element, name);
  return text.empty() ? 0 : std::stoi(text);
}

// Children are looked up by name, so an absent one leaves the view's default value. In the No list
// the entry of type "this" becomes self and any other becomes peer; of several others the last one
// stays.
CallRecordView ReadCallItem(const xml::Element& item) {
  CallRecordView view;
  view.user = ChildInt(item, "user");
  view.call = ChildInt(item, "call");
  view.active = ChildText(item, "active") == "true";
  view.state = ChildInt(item, "state");
  view.msg = ChildText(item, "msg");
  if (const xml::Element* numbers = item.FindChild("No")) {
    for (const auto& no : numbers->children) {
      Party party{ChildText(*no, "cn"), ChildText(*no, "e164"), ChildText(*no, "h323"),
                  ChildText(*no, "dn")};
      std::string type = ChildText(*no, "type");
      (type == "this" ? view.self : view.peer) = std::move(party);
    }
  }
  if (const xml::Element* infos = item.FindChild("info")) {
    for (const auto& info : infos->children) {
      std::string type = ChildText(*info, "type");
      if (type == "conf") view.conf = ChildText(*info, "vals");
      if (type == "cause") view.cause = ChildInt(*info, "vali");
    }
  }
  return view;
}

// An element is added before its children are visited, which gives document order. A match does
// not end the descent, so a matching element nested in another is collected too.
void CollectTexts(const xml::Element& element, const std::string& name,
                  std::vector<std::string>& out) {
  if (element.name.local == name) out.push_back(element.text);
  for (const auto& child : element.children) CollectTexts(*child, name, out);
}

}  // namespace

std::string Envelope(const std::string& ns, const std::string& element) {
  std::string operation = element;
  // Declares the prefix m on the operation element by inserting right after its tag name, which
  // ends at the first blank, slash or closing bracket: <m:Version/> becomes <m:Version
  // xmlns:m="..."/>. The element must therefore start with its tag; the namespace is inserted
  // unescaped.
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
  // UserEnd has an action of its own that does not depend on ns. The double quotes are part of the
  // header value: urn:x and Poll give "urn:x#Poll", quotes included.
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

// The element is in the second namespace, although Post builds the SOAPAction from the method
// namespace.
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

// The command is itself XML, but Str escapes it, so it travels as the text of one parameter and
// not as child elements.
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

std::string UserCallBody(int user, const Party& dialled) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:UserCall>" + Int("user", user) + OptionalStr("cn", dialled.cn) +
                      OptionalStr("e164", dialled.e164) + OptionalStr("h323", dialled.h323) +
                      Int("reg", 0) + EmptyInfo() + "</m:UserCall>");
}

std::string UserClearBody(int call, int cause) {
  return Envelope(kDefaultMethodNamespace, "<m:UserClear>" + Int("call", call) +
                                               Int("cause", cause) + EmptyInfo() +
                                               "</m:UserClear>");
}

std::string CallBody(const std::string& operation, int call) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:" + operation + ">" + Int("call", call) + "</m:" + operation + ">");
}

std::string UserTransferBody(int a, int b) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:UserTransfer>" + Int("a", a) + Int("b", b) + "</m:UserTransfer>");
}

std::string UserRedirectBody(int call, const Party& to) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:UserRedirect>" + Int("call", call) + OptionalStr("cn", to.cn) +
                      OptionalStr("e164", to.e164) + OptionalStr("h323", to.h323) + EmptyInfo() +
                      "</m:UserRedirect>");
}

std::string UserPickupBody(int user, const std::string& cn, int call) {
  return Envelope(kDefaultMethodNamespace,
                  "<m:UserPickup>" + Int("user", user) + OptionalStr("cn", cn) + Int("call", call) +
                      "<group xsi:nil=\"1\"/>" + Int("reg", 0) + EmptyInfo() + "</m:UserPickup>");
}

// Goes down from the root through Body, its first element, return and call, and reads one record
// per child of call. A missing step gives an empty list, so unparsable text and an answer without
// calls look alike to the caller.
std::vector<CallRecordView> CallRecords(const std::string& pollAnswer) {
  std::vector<CallRecordView> records;
  xml::ParseResult parsed = xml::Parse(pollAnswer);
  if (!parsed.root) return records;
  const xml::Element* body = parsed.root->FindChild("Body");
  if (!body || body->children.empty()) return records;
  const xml::Element* answer = body->children.front()->FindChild("return");
  const xml::Element* element = answer ? answer->FindChild("call") : nullptr;
  if (!element) return records;
  for (const auto& item : element->children) records.push_back(ReadCallItem(*item));
  return records;
}

CurlResult Curl(const CurlRequest& request) {
  TempFile body, answer;
  body.Write(request.body);
  // The answer goes to a file by -o, so the pipe carries only the status code that -w prints.
  // --data-binary sends the body unchanged, where plain -d would strip line breaks. curl omits a
  // header whose value is empty, so an empty soapAction sends no SOAPAction header.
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
  // At most 15 bytes are read, which leaves room for the terminating zero. curl prints 000 when no
  // HTTP answer came, and atoi turns that into 0.
  size_t got = fread(status, 1, sizeof status - 1, pipe);
  status[got] = '\0';
  // pclose waits for the command to end, so the answer file must be read after it. An end by
  // signal has no exit code and is reported as -1, like a failed popen.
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

// An HTTP error status is still a completed exchange: a fault gives exitCode 0 and status 500.
// Without an answer the result keeps its defaults, -1 and 0. The credentials come from the PBX's
// configuration, while Post sends the defaults of CurlRequest.
CurlResult PostInProcess(const TestPbx& pbx, const std::string& operation,
                         const std::string& body) {
  httplib::Client client("127.0.0.1", pbx.Port());
  client.set_basic_auth(pbx.config().httpUser, pbx.config().httpPassword);
  client.set_read_timeout(65, 0);
  client.set_tcp_nodelay(true);  // headers and body go in separate writes
  httplib::Headers headers = {{"SOAPAction", Action(kDefaultMethodNamespace, operation)},
                              {"Accept", "text/xml"}};
  httplib::Result result = client.Post(kPath, headers, body, "text/xml; charset=utf-8");
  CurlResult out;
  if (!result) return out;
  out.exitCode = 0;
  out.status = result->status;
  out.body = result->body;
  return out;
}

bool XmllintAccepts(const std::string& xmlText) {
  TempFile file;
  file.Write(xmlText);
  std::string command = "xmllint --noout " + Quoted(file.path()) + " 2>/dev/null";
  // Only exit status 0 counts, so the result is also false when xmllint cannot be run.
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
