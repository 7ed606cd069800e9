#pragma once
// A real Apache httpd on 127.0.0.1 standing in for the map server on the managed
// road. One CGI program answers the WMS service path under three prefixes:
//   /open/...    no authentication
//   /basic/...   Basic authentication (mod_auth_basic)
//   /digest/...  Digest authentication (mod_auth_digest)
// It answers with X-Method, X-Auth-Type, X-Remote-User and X-Content-Length header
// lines and echoes the request body. Three ports: plain HTTP, TLS with a
// certificate for 127.0.0.1, and TLS with a certificate for another name, both
// from a private authority made at test time.
#include "support/TestCertificates.h"
#include "support/WebServers.h"

#include <cstdint>
#include <optional>
#include <string>

class ApacheUpstream {
public:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "open sesame:42";
    static constexpr const char* kRealm = "Map server";

    ApacheUpstream();  // throws, with Apache's error log, when it does not come up
    ~ApacheUpstream();
    ApacheUpstream(const ApacheUpstream&) = delete;
    ApacheUpstream& operator=(const ApacheUpstream&) = delete;

    std::uint16_t PlainPort() const { return plainPort_; }
    std::uint16_t TlsPort() const { return tlsPort_; }
    std::uint16_t OtherNamePort() const { return otherNamePort_; }
    const TestCertificates& Certificates() const { return certificates_; }
    std::string ErrorLog() const;

private:
    // Apache drops to www-data: its folder must be readable by others, which a
    // TempDir (mode 0700) is not.
    std::string folder_;
    TestCertificates certificates_;
    std::uint16_t plainPort_ = 0, tlsPort_ = 0, otherNamePort_ = 0;
    std::optional<ChildProcess> process_;
};
