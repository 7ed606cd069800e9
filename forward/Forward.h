#pragma once
// What a road hands back to the dispatcher: an error text, empty on success, and
// the HTTP status the error response carries.
#include "request/GatewayRequest.h"

#include <functional>
#include <string>

struct ForwardError {
    std::u16string text;  // empty: the road has written the whole CGI response
    int status = 502;     // 500 configuration, 400/413 client, 502 upstream, 504 time-out

    bool Failed() const { return !text.empty(); }
};

inline ForwardError Succeeded() { return ForwardError{u"", 0}; }

// The two roads to the server, passed to the dispatcher so that the choice of
// road can be tested without either.
struct Transports {
    std::function<ForwardError(const GatewayRequest& request, bool secure)> overHttpClient;
    std::function<ForwardError(const GatewayRequest& request)> overSocket;
};

Transports DefaultTransports();

// "502 Bad Gateway" and the like, for the Status: line.
const char16_t* StatusText(int status);

// The single catch handler's text for a raised error: "Norvale.OGC.CGI.exe caught "
// + class + ":\r\n" + message (at most 1023 units) for platform errors and
// std::bad_alloc; `unknownText` for anything else. Call from inside a catch block.
ForwardError CaughtErrorText(std::u16string_view unknownText);
