#pragma once
// FastCGI spoken by hand (the protocol's records, byte for byte), to reach the
// persistent gateway's socket with what no web server sends: a record of the wrong
// type, a truncated parameter block, a body cut off.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace FastCgiWire {

enum RecordType : std::uint8_t {
    kBeginRequest = 1,
    kEndRequest = 3,
    kParams = 4,
    kStdin = 5,
    kStdout = 6,
    kStderr = 7,
};

// One record with request id 1 (content up to 65535 bytes, no padding).
std::string Record(std::uint8_t type, const std::string& content);
// BEGIN_REQUEST for the responder role, without FCGI_KEEP_CONN.
std::string BeginRequest();
// The name-value pairs of a PARAMS stream, lengths in the one- or four-byte form.
std::string NameValuePairs(const std::vector<std::pair<std::string, std::string>>& pairs);
// A whole request: BEGIN_REQUEST, the parameters, the body as STDIN, each stream ended.
std::string Request(const std::vector<std::pair<std::string, std::string>>& parameters, const std::string& body = "");

struct Reply {
    std::string stdoutBytes;  // the CGI response, as the records carried it
    bool ended = false;       // an END_REQUEST came
    bool closed = false;      // the gateway closed the connection
};

// Connects to the Unix socket, sends `bytes` (then shuts the sending side when
// `closeAfterSending`), and reads records until the gateway closes or 20 s pass.
Reply Exchange(const std::string& socketPath, const std::string& bytes, bool closeAfterSending = false);

}  // namespace FastCgiWire
