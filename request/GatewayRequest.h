#pragma once
// The per-run configuration: what the settings file supplied, where clients reach
// the gateway, and which server and service the run forwards to.
#include "platform/Environment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using WideText = std::optional<std::u16string>;  // wide text or absent

// The value of the first entry that is exactly `name` followed by "=". An empty
// value is present, which is not the same as absent.
std::optional<std::u16string_view> LookupCgiVariable(const EnvironmentBlock* environment, std::u16string_view name);
std::u16string_view LookupCgiVariable(const EnvironmentBlock* environment, std::u16string_view name,
                                      std::u16string_view fallback);

// A flag setting (ZEP_FORCE_AUTH, LOG_ENV): "TRUE" in any letter case, or exactly "1".
bool IsTrueSetting(std::u16string_view text);

struct PublicEndpoint {
    std::u16string scheme;
    std::u16string host;
    std::u16string port;
    std::u16string path;
    // Set by the administrator (ZEP_WS_REQUEST_URL or the settings file) rather than
    // derived from the request: then no client header may say otherwise.
    bool configured = false;

    // Replaces all four fields when `url` parses with scheme http or https; else
    // leaves them. True when `host` is non-empty afterwards.
    bool ParseUrl(std::u16string_view url);
};

struct GatewaySettings {
    WideText serverAddress;
    WideText serviceName;
    WideText userName;
    WideText password;
    PublicEndpoint publicEndpoint;
    bool hasPublicEndpoint = false;
    WideText forceAuth;
    WideText connTimeout;
    bool logEnvironment = false;
    WideText passwordVariable;             // named by LOOKUP_PASSWORD; masked in the log
    WideText caFile;                       // extra CA bundle for the managed road
    WideText proofConstant;                // base64 of the 23-byte xcga proof constant
    WideText proofConstantVariable;        // named by LOOKUP_PROOF_CONSTANT; masked in the log
    WideText serverAddressVariable;        // named by LOOKUP_SERVER_ADDRESS; its user information masked in the log
    std::vector<std::u16string> logFiles;  // LOG_FILE lines in order; the last one that opens is the log
};

// The variables whose values the environment record masks besides the client's
// credential headers: the password and the proof constant, wherever they come from.
std::vector<std::u16string> SecretVariableNames(const GatewaySettings& settings);
// The variables that may hold the server address, whose user information the
// environment record masks.
std::vector<std::u16string> ServerAddressVariableNames(const GatewaySettings& settings);

struct GatewayRequest {
    std::u16string serverUrl;
    WideText userName;
    WideText password;
    PublicEndpoint publicEndpoint;
    bool isRest = false;
    // The REST form through the path after the program's name (PATH_INFO), as web
    // servers pass /cgi-bin/wmts.cgi/1.0.0/WMTSCapabilities.xml: the path, percent-
    // encoded again where a request target could not carry its bytes; empty for the
    // query form REST_REQUEST_URI=... and for every other request.
    std::u16string pathInfo;
    bool serviceUndefined = false;
    bool forceAuth = false;
    std::int32_t connTimeout = 0;
    const EnvironmentBlock* environment = nullptr;
    WideText caFile;
    WideText proofConstant;

    GatewayRequest() = default;
    GatewayRequest(const GatewaySettings& settings, const EnvironmentBlock* environment);
};
