/*
 * Builds SOAP answers as text, appending to one string from the first tag to the last. The
 * constructor opens the envelope, the body and the answer element, the value methods add one child
 * each in the order they are called, and Finish closes what the constructor opened and hands the
 * string out. The structure items are put together from the same Open, Close, Nil and value
 * methods, so nesting is right only as long as each opening has its closing. Faults share the
 * envelope constants but bypass the writer.
 */
#include "soap_response.h"

#include "xml_tree.h"

namespace testpbx {
namespace {

// Stops before the Body tag because the two users differ there: the writer adds an encodingStyle
// attribute, a fault has none. The closing text is the same for both and so includes the Body.
constexpr char kEnvelopeStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";
constexpr char kEnvelopeEnd[] = "</soap:Body></soap:Envelope>";

}  // namespace

ResponseWriter::ResponseWriter(std::string_view ns, std::string_view methodNs,
                               std::string_view operation)
    : operation_(std::string(operation) + "Response") {
  out_.reserve(1024);
  out_ += kEnvelopeStart;
  out_ += "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  // Both prefixes are declared on the answer element, which stays open until Finish, so every q1:
  // type name written in between resolves. Only the namespaces are escaped; operation names,
  // element names and type names go out as they are and must be valid XML names.
  out_ += "<snp:" + operation_ + " xmlns:snp=\"";
  xml::AppendEscaped(out_, ns);
  out_ += "\" xmlns:q1=\"";
  xml::AppendEscaped(out_, methodNs);
  out_ += "\">";
}

void ResponseWriter::Open(std::string_view name, std::string_view type) {
  out_ += '<';
  out_ += name;
  out_ += " xsi:type=\"";
  out_ += type;
  out_ += "\">";
}

void ResponseWriter::Close(std::string_view name) {
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void ResponseWriter::Nil(std::string_view name) {
  out_ += '<';
  out_ += name;
  out_ += " xsi:nil=\"true\"/>";
}

ResponseWriter& ResponseWriter::Int(std::string_view name, int value) {
  Open(name, "xsd:int");
  out_ += std::to_string(value);
  Close(name);
  return *this;
}

ResponseWriter& ResponseWriter::Bool(std::string_view name, bool value) {
  Open(name, "xsd:boolean");
  out_ += value ? "true" : "false";
  Close(name);
  return *this;
}

ResponseWriter& ResponseWriter::String(std::string_view name,
                                       const std::optional<std::string>& value) {
  if (!value) {
    Nil(name);
    return *this;
  }
  Open(name, "xsd:string");
  xml::AppendEscaped(out_, *value);
  Close(name);
  return *this;
}

// The end-of-list item differs in its texts only: cn is present but empty and the others are nil,
// while the flag and the numbers still come from the user.
void ResponseWriter::UserItem(const UserRecord& record) {
  const User& u = record.user;
  auto text = [&](const std::string& value) -> std::optional<std::string> {
    if (record.endOfList) return std::nullopt;
    return value;
  };
  Open("item", "q1:UserInfo");
  String("guid", text(u.guid));
  Bool("active", u.active);
  Int("state", u.state);
  Int("channel", u.channel);
  Int("alert", u.alert);
  String("cn", record.endOfList ? std::optional<std::string>("") : u.cn);
  String("dn", text(u.dn));
  String("type", text(u.type));
  String("e164", text(u.e164));
  String("h323", text(u.h323));
  Nil("groups");
  Nil("info");
  Close("item");
}

// The count becomes part of the type, as in q1:UserInfo[3] for three users, and must equal the
// number of items the caller writes before Close.
void ResponseWriter::ArrayStart(std::string_view name, std::string_view type, size_t count) {
  out_ += '<';
  out_ += name;
  out_ += " xsi:type=\"soapenc:Array\" soapenc:arrayType=\"q1:";
  out_ += type;
  out_ += '[' + std::to_string(count) + "]\">";
}

ResponseWriter& ResponseWriter::Users(std::string_view name,
                                      const std::vector<UserRecord>& users) {
  ArrayStart(name, "UserInfo", users.size());
  for (const UserRecord& record : users) UserItem(record);
  Close(name);
  return *this;
}

void ResponseWriter::NoItem(std::string_view type, const Party& party) {
  Open("item", "q1:No");
  String("type", std::string(type));
  String("cn", party.cn);
  String("dn", party.dn);
  String("e164", party.e164);
  String("h323", party.h323);
  Close("item");
}

void ResponseWriter::InfoItem(std::string_view type, int vali, const std::string& vals) {
  Open("item", "q1:Info");
  String("type", std::string(type));
  Int("vali", vali);
  String("vals", vals);
  Close("item");
}

void ResponseWriter::CallItem(const CallRecord& record) {
  const Leg& leg = record.leg;
  Open("item", "q1:CallInfo");
  Int("user", record.user);
  Int("call", leg.handle);
  Int("reg", 0);
  Bool("active", record.active);
  // The signal fills the low bits, with direction and hold added as flags: signal 5 on an
  // incoming, held leg gives 5 + 128 + 256 = 389. Signal values must stay below 0x80 or they would
  // run into the direction flag.
  Int("state", static_cast<int>(leg.signal) | (leg.incoming ? 0x80 : 0) | (leg.held ? 0x100 : 0));
  ArrayStart("No", "No", 2);
  NoItem("this", leg.self);
  NoItem("peer", leg.peer);
  Close("No");
  String("msg", leg.msg);
  // The announced size follows the same test as the optional cause item below; the two must change
  // together.
  ArrayStart("info", "Info", leg.cause ? 2 : 1);
  InfoItem("conf", 0, leg.conf);
  if (leg.cause) InfoItem("cause", leg.cause, std::to_string(leg.cause));
  Close("info");
  Close("item");
}

ResponseWriter& ResponseWriter::AnyInfo(std::string_view name,
                                        const std::vector<UserRecord>& users,
                                        const std::vector<CallRecord>& calls) {
  Open(name, "q1:AnyInfo");
  if (users.empty()) {
    Nil("user");
  } else {
    Users("user", users);
  }
  if (calls.empty()) {
    Nil("call");
  } else {
    ArrayStart("call", "CallInfo", calls.size());
    for (const CallRecord& record : calls) CallItem(record);
    Close("call");
  }
  Nil("reg");
  Nil("info");
  Close(name);
  return *this;
}

// Moves the text out, so this is the last call on a writer.
std::string ResponseWriter::Finish() {
  Close("snp:" + operation_);
  out_ += kEnvelopeEnd;
  return std::move(out_);
}

std::string FaultEnvelope(std::string_view faultCode, std::string_view faultString) {
  std::string out = kEnvelopeStart;
  out += "<soap:Body><soap:Fault><faultcode>";
  xml::AppendEscaped(out, faultCode);
  out += "</faultcode><faultstring>";
  xml::AppendEscaped(out, faultString);
  out += "</faultstring></soap:Fault>";
  out += kEnvelopeEnd;
  return out;
}

}  // namespace testpbx
