#include "response/ResponseRelay.h"

#include "platform/TextRules.h"
#include "response/ResponseHead.h"
#include "upstream/ForwardingPolicy.h"
#include "upstream/UpstreamHeaders.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {
// The name is the text before the first colon, untrimmed: "Keep-Alive :" is not
// Keep-Alive, and a line without a colon has none.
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
    while (!rest.empty() && IsCWhiteSpace(rest.front()))
        rest.remove_prefix(1);
    return rest;
}

// The header lines as received for the server response record, credentials
// masked; a folded continuation of a masked line is part of its value.
std::u16string ServerRecordLines(const char16_t* firstHeaderLine) {
    std::u16string record;
    bool previousMasked = false;
    for (const char16_t* cursor = firstHeaderLine; *cursor;) {
        const std::u16string_view line(cursor);
        cursor += line.size() + 1;
        if (IsHttpWhiteSpace(line.front())) {
            if (previousMasked) {
                const std::size_t valueStart = std::min(line.find_first_not_of(u" \t"), line.size());
                record.append(line.substr(0, valueStart)).append(u"*****\r\n");
                continue;
            }
            record.append(line).append(u"\r\n");
            continue;
        }
        const std::u16string masked = MaskedResponseHeaderLine(line);
        previousMasked = masked != line;
        record.append(masked).append(u"\r\n");
    }
    return record;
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

void RelayResponseHeader(const RunContext& run, const char16_t* text) {
    const std::u16string_view statusLine(text);
    if (run.log.IsOpen()) run.log.Write(u"\r\nReceived from Tessarant:\r\n" + std::u16string(statusLine) + u"\r\n");

    const ResponseLines lines = CleanedResponseLines(text);
    ResponseText headerPart(run.output);
    std::u16string sentToClient = lines.statusLine + u"\r\n";

    if (!statusLine.empty()) {
        headerPart.append(u"Status: ").append(StatusFromStatusLine(lines.statusLine)).append(u"\r\n");

        HeaderNameSet dropped;
        bool connectionRead = false;
        bool transferCoded = false;
        for (const std::u16string& line : lines.headerLines) {
            const auto name = LineName(line);
            if (!name) continue;
            if (NameIs(*name, u"Transfer-Encoding")) transferCoded = true;
            // Only the first Connection line says what is hop-by-hop.
            if (!connectionRead && NameIs(*name, u"Connection")) {
                AddConnectionTokens(dropped, std::u16string_view(line).substr(name->size() + 1));
                connectionRead = true;
            }
        }
        if (run.log.IsOpen()) run.log.Write(ServerRecordLines(text + statusLine.size() + 1));

        for (const std::u16string& line : lines.headerLines) {
            const auto name = LineName(line);
            if (name && (dropped.contains(*name) || IsNeverRelayed(*name, transferCoded))) continue;
            headerPart.append(line).append(u"\r\n");
            if (run.log.IsOpen()) sentToClient.append(MaskedResponseHeaderLine(line)).append(u"\r\n");
        }
    }
    headerPart.append(u"\r\n");

    if (run.log.IsOpen()) {
        run.log.Write(u"\r\nSent to client:\r\n" + sentToClient + u"\r\n\r\n");
        // A host may end the program as soon as it holds the whole body (lighttpd
        // sends SIGTERM once it has Content-Length bytes): what precedes the body
        // must be on disk before the body goes out.
        run.log.Flush();
    }
}
