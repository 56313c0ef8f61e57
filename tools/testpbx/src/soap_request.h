// The operations the PBX serves, with their in-parameters in wire order, and the strict reading
// of a request against them: SOAPAction, envelope, namespaces, parameter names, order and types.
// Anything else is refused with the reason, which the server answers as a SOAP fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testpbx {

enum class ParamType { Int, Boolean, String, InfoArray };

struct ParamSpec {
  const char* name;
  ParamType type;
};

struct OperationSpec {
  const char* name;
  bool secondNamespace;  // Echo and UserEnd: the operation element lies in the second namespace
  std::vector<ParamSpec> in;
};

const OperationSpec* FindOperation(std::string_view name);

struct InfoItem {
  std::optional<std::string> type;
  int32_t vali = 0;
  std::optional<std::string> vals;
};

struct ParamValue {
  int32_t i = 0;
  bool b = false;
  std::optional<std::string> s;  // nullopt: nil
  std::vector<InfoItem> infos;
};

struct SoapRequest {
  const OperationSpec* operation = nullptr;
  std::vector<ParamValue> params;  // in the order of operation->in

  int32_t Int(size_t index) const { return params[index].i; }
  bool Bool(size_t index) const { return params[index].b; }
  const std::optional<std::string>& Str(size_t index) const { return params[index].s; }
};

struct Namespaces {
  std::string method;
  std::string second;
};

struct RequestReading {
  std::optional<SoapRequest> request;
  std::string operationName;  // as far as it could be read, for the log
  std::string refusal;        // why the request was refused; empty on success
};

RequestReading ReadRequest(std::string_view body, std::string_view contentType,
                           std::string_view soapAction, const Namespaces& namespaces);

}  // namespace testpbx
