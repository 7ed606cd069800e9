#pragma once
// What a step of the run hands back: an error text, empty on success, and the
// HTTP status the error response carries.
#include <string>

struct ForwardError {
    std::u16string text;  // empty: the step succeeded (a road: it has written the whole CGI response)
    int status = 502;     // 500 configuration, 400/413 client, 502 upstream, 504 time-out

    bool Failed() const { return !text.empty(); }
};

inline ForwardError Succeeded() { return ForwardError{u"", 0}; }
inline ForwardError ConfigurationError(std::u16string text) { return ForwardError{std::move(text), 500}; }
inline ForwardError ClientError(std::u16string text) { return ForwardError{std::move(text), 400}; }

// "502 Bad Gateway" and the like, for the Status: line.
inline const char16_t* StatusText(int status) {
    switch (status) {
        case 400: return u"400 Bad Request";
        case 413: return u"413 Content Too Large";
        case 500: return u"500 Internal Server Error";
        case 502: return u"502 Bad Gateway";
        case 504: return u"504 Gateway Timeout";
        default: return u"500 Internal Server Error";
    }
}
