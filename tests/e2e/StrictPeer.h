#pragma once
// A map server stand-in that is strict where real servers are: it refuses (400) a
// request without exactly one non-empty Host (RFC 9112, section 3.2), with a
// Transfer-Encoding, or with more than one Content-Length or Content-Type, or a
// Content-Length that is not the body's length (section 6.3); else it answers
// with the given bytes. The loopback peer records every request either way.
#include "support/LoopbackPeer.h"

#include <strings.h>
#include <string>
#include <string_view>
#include <vector>

// The values of every header line named `name` in the request head.
inline std::vector<std::string> HeaderValues(const std::string& request, std::string_view name) {
    std::vector<std::string> values;
    const std::size_t headEnd = request.find("\r\n\r\n");
    std::size_t start = request.find("\r\n");
    while (start != std::string::npos && start < headEnd) {
        start += 2;
        const std::size_t end = request.find("\r\n", start);
        const std::string_view line(request.data() + start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.data(), name.data(), name.size()) == 0) {
            const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
            values.emplace_back(value == std::string_view::npos ? "" : line.substr(value));
        }
        start = end;
    }
    return values;
}

inline std::string RequestBody(const std::string& request) {
    const std::size_t headEnd = request.find("\r\n\r\n");
    return headEnd == std::string::npos ? "" : request.substr(headEnd + 4);
}

// Why a strict server refuses `request`; "" when it does not.
inline std::string StrictRefusal(const std::string& request) {
    const std::vector<std::string> hosts = HeaderValues(request, "Host");
    if (hosts.size() != 1 || hosts[0].empty()) return "not exactly one non-empty Host";
    if (!HeaderValues(request, "Transfer-Encoding").empty()) return "Transfer-Encoding on a request";
    if (HeaderValues(request, "Content-Type").size() > 1) return "more than one Content-Type";
    const std::vector<std::string> lengths = HeaderValues(request, "Content-Length");
    if (lengths.size() > 1) return "more than one Content-Length";
    if (lengths.size() == 1 && lengths[0] != std::to_string(RequestBody(request).size()))
        return "a Content-Length that is not the body's";
    return "";
}

inline LoopbackPeer::Handler StrictAnswer(std::string answer) {
    return [answer = std::move(answer)](int fd, const std::string& request) {
        const std::string refusal = StrictRefusal(request);
        if (refusal.empty()) {
            LoopbackPeer::SendAll(fd, answer);
            return;
        }
        LoopbackPeer::SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(refusal.size()) + "\r\nConnection: close\r\n\r\n" + refusal);
    };
}
