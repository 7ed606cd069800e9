#include "request/GatewayRequest.h"

#include "platform/TextRules.h"
#include "platform/UrlParser.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cstdint>
#include <limits>

namespace {

// Boost's icontains compares through std::locale, which has no ctype facet for
// char16_t; an ASCII predicate suits the ASCII parameter name sought.
bool ContainsIgnoringAsciiCase(std::u16string_view text, std::u16string_view sought) {
    return boost::algorithm::contains(text, sought,
                                      [](char16_t a, char16_t b) { return AsciiLower(a) == AsciiLower(b); });
}

// Read the way strtol reads, so "900ms" is 900; a value the 32-bit field cannot
// hold is held at its nearest limit rather than wrapped into a different time-out.
std::int32_t DecimalValueSaturated(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

WideText SettingElseVariable(const WideText& setting, const EnvironmentBlock* environment,
                             std::u16string_view variable) {
    if (setting) return setting;
    if (const auto value = LookupCgiVariable(environment, variable)) return std::u16string(*value);
    return std::nullopt;
}

// The web server has decoded PATH_INFO. What goes back into a request target is
// encoded again except the characters a path segment holds as they are (RFC 3986,
// section 3.3), so a decoded "?", "#", "%", space or control character stays data.
std::u16string EncodedPath(std::u16string_view path) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string encoded;
    for (const char16_t c : path) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          std::u16string_view(u"-._~!$&'()*+,;=:@/").find(c) != std::u16string_view::npos;
        if (kept) {
            encoded.push_back(c);
        } else if (c <= 0xFF) {
            encoded.push_back(u'%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0xF]);
        } else {
            encoded.append(u"%3F");  // beyond Latin-1, as the "?" every other path gives it
        }
    }
    return encoded;
}

PublicEndpoint EndpointFromCgiEnvironment(const EnvironmentBlock* environment, bool isRest) {
    PublicEndpoint endpoint;
    const auto https = LookupCgiVariable(environment, u"HTTPS");
    endpoint.scheme = https && EqualsIgnoringAsciiCase(*https, u"on") ? u"https" : u"http";

    const auto httpHost = LookupCgiVariable(environment, u"HTTP_HOST");
    if (httpHost && !httpHost->empty()) {
        endpoint.host = *httpHost;
    } else {
        endpoint.host = LookupCgiVariable(environment, u"SERVER_NAME", u"");
        endpoint.port = LookupCgiVariable(environment, u"SERVER_PORT", u"");
    }

    const std::u16string_view scriptName = LookupCgiVariable(environment, u"SCRIPT_NAME", u"");
    // The REST form's path follows the script's folder, not the script itself; the
    // path form's follows the script.
    endpoint.path = isRest ? scriptName.substr(0, scriptName.rfind(u'/')) : scriptName;
    return endpoint;
}

std::u16string ServerUrlBase(std::u16string_view serverAddress) {
    std::u16string url(serverAddress);
    // Compared with case on purpose: "HTTP://x" is taken as a host, and the
    // parser then refuses the result, which names the mistake.
    if (!url.starts_with(u"http:") && !url.starts_with(u"https:")) {
        if (!url.starts_with(u"//")) url.insert(0, u"//");
        url.insert(0, u"http:");
    }
    if (!url.ends_with(u'/')) url += u'/';
    url += u"Tessarant/9.1/Services/";
    return url;
}

std::u16string ServiceNameFromScript(const EnvironmentBlock* environment) {
    const std::u16string_view scriptName = LookupCgiVariable(environment, u"SCRIPT_NAME", u"");
    const std::size_t lastSlash = scriptName.rfind(u'/');
    return std::u16string(lastSlash == std::u16string_view::npos ? scriptName : scriptName.substr(lastSlash + 1));
}

struct ServicePath {
    std::u16string_view path;
    bool defined = true;
};

// First match wins, so "gml.exe" is a Google service and "wmts.exe" never
// reaches the WMS row (it holds neither "wfs" nor "wms").
ServicePath ServicePathFor(std::u16string_view lowerCaseServiceName, bool isRest) {
    const auto holds = [&](std::u16string_view part) {
        return lowerCaseServiceName.find(part) != std::u16string_view::npos;
    };
    if (holds(u"gm")) return {u"Google/Maps"};
    if (holds(u"bm")) return {u"Bing/Maps"};
    if (holds(u"tile")) return {u"Norvale/TileCache"};
    if (holds(u"wfs")) return {u"OGC/WFS"};
    if (holds(u"wms")) return {u"OGC/WMS"};
    // Under the REST form the client's own path names the WMTS resource.
    if (holds(u"wmts")) return {isRest ? u"OGC/" : u"OGC/WMTS"};
    return {u"OGC/", false};
}

}  // namespace

std::vector<std::u16string> SecretVariableNames(const GatewaySettings& settings) {
    std::vector<std::u16string> names{u"ZEP_PASSWORD", u"ZEP_PROOF_CONSTANT"};
    if (settings.passwordVariable) names.push_back(*settings.passwordVariable);
    if (settings.proofConstantVariable) names.push_back(*settings.proofConstantVariable);
    return names;
}

std::vector<std::u16string> ServerAddressVariableNames(const GatewaySettings& settings) {
    std::vector<std::u16string> names{u"ZEP_SERVER_ADDRESS"};
    if (settings.serverAddressVariable) names.push_back(*settings.serverAddressVariable);
    return names;
}

bool IsTrueSetting(std::u16string_view text) { return EqualsIgnoringAsciiCase(text, u"TRUE") || text == u"1"; }

std::optional<std::u16string_view> LookupCgiVariable(const EnvironmentBlock* environment, std::u16string_view name) {
    if (!environment) return std::nullopt;
    for (const std::u16string& entry : *environment) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == u'=')
            return std::u16string_view(entry).substr(name.size() + 1);
    }
    return std::nullopt;
}

std::u16string_view LookupCgiVariable(const EnvironmentBlock* environment, std::u16string_view name,
                                      std::u16string_view fallback) {
    return LookupCgiVariable(environment, name).value_or(fallback);
}

bool PublicEndpoint::ParseUrl(std::u16string_view url) {
    if (const std::optional<ParsedUrl> parsed = ParseHttpUrl(url)) {
        scheme = parsed->scheme;
        // The endpoint's host is written as a Host line would carry it, so an IPv6
        // literal gets its brackets back.
        host = parsed->hostIsIpv6Literal ? u"[" + parsed->host + u"]" : parsed->host;
        port = DecimalText(parsed->port);
        path = parsed->path;
    }
    return !host.empty();
}

GatewayRequest::GatewayRequest(const GatewaySettings& settings, const EnvironmentBlock* environment)
    : environment(environment) {
    isRest = ContainsIgnoringAsciiCase(LookupCgiVariable(environment, u"QUERY_STRING", u""), u"REST_REQUEST_URI");
    if (!isRest) pathInfo = EncodedPath(LookupCgiVariable(environment, u"PATH_INFO", u""));

    const WideText serverAddress = SettingElseVariable(settings.serverAddress, environment, u"ZEP_SERVER_ADDRESS");
    if (!serverAddress) return;

    userName = SettingElseVariable(settings.userName, environment, u"ZEP_USER_NAME");
    password = SettingElseVariable(settings.password, environment, u"ZEP_PASSWORD");
    caFile = SettingElseVariable(settings.caFile, environment, u"ZEP_CA_FILE");
    proofConstant = SettingElseVariable(settings.proofConstant, environment, u"ZEP_PROOF_CONSTANT");

    if (settings.hasPublicEndpoint) {
        publicEndpoint = settings.publicEndpoint;
        publicEndpoint.configured = true;
    } else {
        const auto requestUrl = LookupCgiVariable(environment, u"ZEP_WS_REQUEST_URL");
        PublicEndpoint fromVariable;
        if (requestUrl && fromVariable.ParseUrl(*requestUrl)) {
            publicEndpoint = std::move(fromVariable);
            publicEndpoint.configured = true;
        } else {
            publicEndpoint = EndpointFromCgiEnvironment(environment, isRest && pathInfo.empty());
        }
    }

    const WideText forceAuthText = SettingElseVariable(settings.forceAuth, environment, u"ZEP_FORCE_AUTH");
    forceAuth = forceAuthText && IsTrueSetting(*forceAuthText);

    if (const WideText timeoutText = SettingElseVariable(settings.connTimeout, environment, u"ZEP_CONN_TIMEOUT"))
        connTimeout = DecimalValueSaturated(*timeoutText);

    serverUrl = ServerUrlBase(*serverAddress);
    const std::u16string serviceName =
        AsciiLowerCase(settings.serviceName ? *settings.serviceName : ServiceNameFromScript(environment));
    const ServicePath servicePath = ServicePathFor(serviceName, isRest || !pathInfo.empty());
    serverUrl += servicePath.path;
    serviceUndefined = !servicePath.defined;
}
