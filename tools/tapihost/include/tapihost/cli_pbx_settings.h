// The PBX a provider is pointed at from the command line: written into the registry store as
// the provider's configuration UI writes it, so that the provider finds one configured device
// when it starts.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace tapihost {

// The two namespace URIs of the PBX's SOAP interface, when they are not the provider's
// defaults: the method namespace (operations and types) and the port namespace (Echo, UserEnd).
struct PbxNamespaces {
  std::string method;
  std::string port;
};

struct PbxSettings {
  std::string host;  // name or address
  DWORD port = 80;
  std::string httpUser;
  std::string httpPassword;  // never printed
  std::string sessionUser = "tapihost";  // the name the device's PBX session registers as
  std::string lineTemplate = "%c (%e)";  // how lines are named: the user's name and number
  std::optional<PbxNamespaces> namespaces = std::nullopt;  // none: the provider's defaults
};

// "host" (port 80) or "host:port"; nullopt when the host is empty or the port not 1..65535.
std::optional<PbxSettings> ParsePbxAddress(const std::string& text);

// "METHOD,PORT": two URIs without blanks, quotes or commas; nullopt otherwise.
std::optional<PbxNamespaces> ParsePbxNamespaces(const std::string& text);

// Writes device `providerId` below the provider's key: FQDN, Port, User, LineTemplate,
// ControlMode (every user bound, so that each line makes and takes calls), the account and
// password protected as the UI protects them ("admin2", "admin1"), and the provider key's
// device list naming just this device. The namespaces go into the product key
// ("PbxMethodNamespace", "PbxPortNamespace"), which the provider reads when it is loaded;
// without them both values are removed, so that the provider uses its defaults. False with the
// reason in *error.
bool WritePbxSettings(DWORD providerId, const PbxSettings& settings, std::string* error);

// "127.0.0.1:8080, HTTP user \"admin\" (password hidden)", and the namespaces when they are
// set: what a person may see of them.
std::string DescribePbxSettings(const PbxSettings& settings);

}  // namespace tapihost
