/*
 * Builds the default roads, maps an error's status to its Status line text and turns the exception
 * being handled into a ForwardError. CaughtErrorText rethrows that exception, so it must run
 * inside a catch block: platform errors keep their own status, std::bad_alloc gets 502, and
 * anything else carries the caller's text with 502.
 */
#include "forward/Forward.h"

#include "forward/HttpClientTransport.h"
#include "forward/SocketTransport.h"
#include "platform/Latin1.h"
#include "platform/PlatformError.h"

#include <new>

Transports DefaultTransports() { return Transports{ForwardOverHttpClient, ForwardOverSocket}; }

const char16_t* StatusText(int status) {
    switch (status) {
        case 400: return u"400 Bad Request";
        case 413: return u"413 Content Too Large";
        case 500: return u"500 Internal Server Error";
        case 502: return u"502 Bad Gateway";
        case 504: return u"504 Gateway Timeout";
        // Unlisted codes, such as 0 from Succeeded, fall back to 500.
        default: return u"500 Internal Server Error";
    }
}

namespace {
ForwardError Composed(const std::string& className, const char* message, int status) {
    // The message gets room for 1024 units including its terminating NUL.
    std::string_view text = message ? message : "";
    // A 2000-byte message keeps its first 1023 bytes.
    if (text.size() > 1023) text = text.substr(0, 1023);
    return ForwardError{u"Norvale.OGC.CGI.exe caught " + Latin1ToWide(className) + u":\r\n" + Latin1ToWide(text),
                        status};
}
}  // namespace

ForwardError CaughtErrorText(std::u16string_view unknownText) {
    try {
        throw;
    } catch (const PlatformError& error) {
        return Composed(error.ClassName(), error.what(), error.GatewayStatus());
    } catch (const std::bad_alloc& error) {
        return Composed("std::bad_alloc", error.what(), 502);
    } catch (...) {
        return ForwardError{std::u16string(unknownText), 502};
    }
}
