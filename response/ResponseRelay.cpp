#include "response/ResponseRelay.h"

#include "upstream/UpstreamHeaders.h"
#include "platform/TextRules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {
// The name is the text before the first colon, untrimmed: "Keep-Alive :" is not
// Keep-Alive, and a line without a colon (an obsolete folded continuation) has none.
std::optional<std::u16string_view> LineName(std::u16string_view line) {
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    return line.substr(0, colon);
}

bool NameIs(std::u16string_view name, std::u16string_view known) {
    const FoldedLess less;
    return !less(name, known) && !less(known, name);
}

// A status line shorter than "HTTP/1.1" leaves nothing after the skip and is
// relayed like a bare "HTTP/1.1": a Status line with an empty value, so the web
// server, not the gateway, decides what a broken status means.
std::u16string_view StatusFromStatusLine(std::u16string_view statusLine) {
    std::u16string_view rest = statusLine.substr(std::min<std::size_t>(statusLine.size(), 8));
    while (!rest.empty() && IsCWhiteSpace(rest.front())) rest.remove_prefix(1);
    return rest;
}

// The header part goes to the response as it is built: a large one is then held
// once, by the output, and not a second time here.
class ResponseText {
public:
    explicit ResponseText(Output& output) : output_(output) {}
    ResponseText& append(std::u16string_view text) {
        output_.WriteText(text);
        return *this;
    }

private:
    Output& output_;
};
}  // namespace

void RelayResponseHeader(const RunContext& run, const char16_t* text, bool dropTransferEncoding) {
    const std::u16string_view statusLine(text);
    if (run.log.IsOpen()) run.log.Write(u"\r\nReceived from Tessarant:\r\n" + std::u16string(statusLine) + u"\r\n");

    // The log's copies of the lines are made only for a log: a header part may be large.
    const bool logging = run.log.IsOpen();
    ResponseText headerPart(run.output);
    std::u16string sentToClient;
    if (logging) sentToClient.append(statusLine).append(u"\r\n");

    if (!statusLine.empty()) {
        headerPart.append(u"Status: ").append(StatusFromStatusLine(statusLine)).append(u"\r\n");

        const char16_t* const firstHeaderLine = text + statusLine.size() + 1;
        HeaderNameSet dropped;
        for (const char16_t* cursor = firstHeaderLine; *cursor; ) {
            const std::u16string_view line(cursor);
            const auto name = LineName(line);
            if (name && NameIs(*name, u"Connection")) {
                AddConnectionTokens(dropped, line.substr(name->size() + 1));
                break;  // only the first Connection line says what is hop-by-hop
            }
            cursor += line.size() + 1;
        }

        std::u16string serverLines;
        for (const char16_t* cursor = firstHeaderLine; *cursor; ) {
            const std::u16string_view line(cursor);
            cursor += line.size() + 1;
            if (logging) serverLines.append(line).append(u"\r\n");
            const auto name = LineName(line);
            if (name && dropped.contains(*name)) continue;
            // The road delivers the body decoded, so the server's framing no longer
            // describes it; a CGI response must not carry Transfer-Encoding anyway.
            if (name && dropTransferEncoding && NameIs(*name, u"Transfer-Encoding")) continue;
            headerPart.append(line).append(u"\r\n");
            if (logging) sentToClient.append(line).append(u"\r\n");
        }
        if (logging) run.log.Write(serverLines);
    }
    headerPart.append(u"\r\n");

    if (logging) {
        run.log.Write(u"\r\nSent to client:\r\n");
        run.log.Write(sentToClient);
        run.log.Write(u"\r\n\r\n");
    }
}
