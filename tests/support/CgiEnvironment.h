#pragma once
// The environment a web server hands the gateway, as "NAME=value" entries.
#include <cstdint>
#include <string>
#include <vector>

// What a web server sets for a GET of /cgi-bin/wms.cgi?SERVICE=WMS&REQUEST=GetCapabilities
// from a viewer that sent Accept, Connection, Host, Keep-Alive and User-Agent.
std::vector<std::string> TypicalEnvironment(std::uint16_t serverPort);
// `environment` with every entry named like one of `replacements` replaced (in
// place), the others appended; a replacement "NAME" without "=" removes NAME.
std::vector<std::string> With(std::vector<std::string> environment, const std::vector<std::string>& replacements);

// `text` with every "PORT" replaced by `port`: expected requests name the peer's port.
std::string WithPort(std::string text, std::uint16_t port);

// The two roads to the server, each with the settings that choose it: a user name
// with forced authentication chooses the managed road, and a server that asks for
// no authentication never sees the credentials.
struct Road {
    const char* name;
    std::vector<std::string> settings;
};
inline const Road Roads[] = {
    {"socket road", {}},
    {"managed road", {"ZEP_FORCE_AUTH=TRUE", "ZEP_USER_NAME=gateway", "ZEP_PASSWORD=secret"}},
};
