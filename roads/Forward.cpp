/*
 * Turns how a road ended into a ForwardError: a rethrown exception becomes the handler text with
 * its gateway status (502 unless a platform error names its own), and the output's state after a
 * flush becomes success, 502 for a closed client or 504 for a stalled one.
 */
#include "roads/Forward.h"

#include "platform/Latin1.h"
#include "platform/PlatformError.h"
#include "platform/TextRules.h"

#include <new>

namespace {
ForwardError Composed(const std::string& className, const char* message, int status) {
    // The message gets room for 1024 units including its terminating NUL.
    std::string_view text = message ? message : "";
    if (text.size() > 1023) text = text.substr(0, 1023);
    return ForwardError{u"Norvale.OGC.CGI.exe caught " + Latin1ToWide(className) + u":\r\n" + Latin1ToWide(text),
                        status};
}
}  // namespace

ForwardError CaughtErrorText(std::u16string_view unknownText) {
    try {
        // Rethrows the exception being handled, so this must be called inside a catch block; with
        // none active, std::terminate ends the program.
        throw;
    } catch (const PlatformError& error) {
        return Composed(error.ClassName(), error.what(), error.GatewayStatus());
    } catch (const std::bad_alloc& error) {
        return Composed("std::bad_alloc", error.what(), 502);
    } catch (...) {
        return ForwardError{std::u16string(unknownText), 502};
    }
}

ForwardError DeliveryOutcome(Output& output) {
    // Flushing first makes a pending write fail here, so Failed() covers the whole response.
    output.Flush();
    switch (output.Failed()) {
        case Output::Failure::None: break;
        case Output::Failure::Closed: return ForwardError{u"Client closed the connection.", 502};
        case Output::Failure::TimedOut:
            return ForwardError{u"Client took no byte for " + DecimalText<std::u16string>(output.StallLimit().count()) +
                                    u" milliseconds.",
                                504};
    }
    return Succeeded();
}
