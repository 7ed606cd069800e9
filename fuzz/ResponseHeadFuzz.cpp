// The server's header part: the scan for its end agrees whether the bytes arrive
// whole or in pieces, and the relay passes the server's lines through whole,
// less the ones that are hop-by-hop.
#include "FuzzSupport.h"

#include "log/RunContext.h"
#include "platform/Latin1.h"
#include "response/ResponseHead.h"
#include "response/ResponseRelay.h"

#include <span>
#include <string>
#include <vector>

namespace {
using Bytes = std::span<const std::uint8_t>;

// The answers the scan finds, interim ones first, as ReceiveHeaderPart would drop
// them: each scan resumes on the bytes after the last answer found.
struct Answer {
    HeadScan::Kind kind;
    // The answer's end as an offset into the whole input, or 0 for a malformed head, so two
    // malformed scans compare equal wherever they stopped.
    std::size_t end;
    bool operator==(const Answer&) const = default;
};

template <typename Lengths>
std::vector<Answer> ScanAnswers(Bytes input, Lengths nextLength) {
    std::vector<Answer> answers;
    // start is where the current answer begins, available is how many bytes have arrived, and
    // lineStart goes to each scan and is reset when a new answer begins.
    std::size_t start = 0, available = 0, lineStart = 0;
    while (start < input.size()) {
        // Grows the arrived bytes by one piece, never past the input's end.
        available = std::min(input.size(), available + nextLength(input.size() - available));
        // Each scan sees every arrived byte from the answer's start, not just the newest piece.
        const HeadScan scan = ScanResponseHead(input.subspan(start, available - start), lineStart);
        if (scan.kind == HeadScan::Kind::NeedMore) {
            // With every byte in and still no end found, no further answer exists; otherwise the
            // loop waits for more bytes.
            if (available == input.size()) break;
            continue;
        }
        answers.push_back({scan.kind, scan.kind == HeadScan::Kind::Malformed ? 0 : start + scan.end});
        // Only an interim answer lets another follow; a final or malformed one ends the list.
        if (scan.kind != HeadScan::Kind::Interim) break;
        // scan.end counts from start, so the next answer begins right after this one.
        start += scan.end;
        lineStart = 0;
    }
    return answers;
}

// Splits NUL-separated text up to and including its first empty line; "A\0B\0\0" yields A, B and
// an empty line.
std::vector<std::u16string_view> TextLines(const std::u16string& text) {
    std::vector<std::u16string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(u'\0', start);
        const std::size_t stop = end == std::u16string::npos ? text.size() : end;
        lines.emplace_back(text.data() + start, stop - start);
        if (stop - start == 0) break;
        start = stop + 1;
    }
    return lines;
}

void CheckRelay(Bytes headerPart) {
    const std::u16string text = ResponseHeaderText(headerPart);
    const std::vector<std::u16string_view> lines = TextLines(text);
    // The header text must close with an empty line.
    FUZZ_CHECK(!lines.empty() && lines.back().empty(), "the header text has no empty last line");

    std::string written;
    Output output(&written);
    DiagnosticLog log;
    // The relay writes through output into written; Flush follows so the checks read everything it
    // wrote.
    RelayResponseHeader(RunContext{output, log}, text.c_str());
    output.Flush();

    // Widened by the Latin-1 rule, so relayed lines compare unit for unit with the server's 16-bit
    // lines.
    const std::u16string relayed = Latin1ToWide(written);
    FUZZ_CHECK(relayed.ends_with(u"\r\n"), "the relayed header part has no end");
    std::vector<std::u16string_view> out;
    for (std::size_t start = 0; start < relayed.size();) {
        const std::size_t end = relayed.find(u"\r\n", start);
        FUZZ_CHECK(end != std::u16string::npos, "a relayed line without CR LF");
        const std::u16string_view line(relayed.data() + start, end - start);
        FUZZ_CHECK(line.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos,
                   "a relayed line holds CR, LF or NUL");
        out.push_back(line);
        start = end + 2;
    }
    // The final CR LF ends an empty line, which is removed so the remaining lines can be checked
    // for blank ones.
    FUZZ_CHECK(out.back().empty(), "the relayed header part does not end with a blank line");
    out.pop_back();
    FUZZ_CHECK(std::none_of(out.begin(), out.end(), [](std::u16string_view l) { return l.empty(); }),
               "a blank line inside the relayed header part");
    // An empty first line of the server text means there is no status line, and then no header
    // line may be relayed.
    if (lines.front().empty()) {
        FUZZ_CHECK(out.empty(), "an empty status line, yet header lines were relayed");
        return;
    }
    // Otherwise the relay starts with its own Status line, which the matching loop below skips by
    // starting at index 1.
    FUZZ_CHECK(!out.empty() && out.front().starts_with(u"Status: "), "no Status line first");

    // The relay passes the server's lines as a proxy may (bare CR a space, folded
    // lines joined): the relayed lines are those, in order, less what is hop-by-hop.
    const ResponseLines cleaned = CleanedResponseLines(text.c_str());
    // The hop-by-hop names plus Status, because a Status line from the server must not pass
    // through beside the relay's own.
    std::vector<std::u16string> dropped{u"Connection", u"Keep-Alive", u"Proxy-Connection",  u"TE",
                                        u"Trailer",    u"Upgrade",    u"Transfer-Encoding", u"Status"};
    const auto nameOf = [](std::u16string_view line) { return line.substr(0, line.find(u':')); };
    for (const std::u16string& line : cleaned.headerLines) {
        // Only the first Connection line adds its listed options to the dropped names.
        if (line.find(u':') != std::u16string::npos && SameFieldName(nameOf(line), u"Connection")) {
            for (std::u16string& name : ConnectionOptions(std::u16string_view(line).substr(line.find(u':') + 1)))
                dropped.push_back(std::move(name));
            break;
        }
    }

    // next only moves forward, so each relayed line must match a later server line: server lines
    // may be skipped, but none is reused or reordered.
    std::size_t next = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        while (next < cleaned.headerLines.size() && cleaned.headerLines[next] != out[i])
            ++next;
        FUZZ_CHECK(next < cleaned.headerLines.size(), "a relayed line the server did not send, or out of order");
        ++next;
        // A line with no colon has no field name to test against the dropped names.
        if (out[i].find(u':') == std::u16string_view::npos) continue;
        for (const std::u16string& name : dropped)
            FUZZ_CHECK(!SameFieldName(nameOf(out[i]), name), "a hop-by-hop header was relayed");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, size);
    SplitPoints split(std::string_view(reinterpret_cast<const char*>(data), size));

    const std::vector<Answer> whole = ScanAnswers(input, [](std::size_t left) { return left; });
    const std::vector<Answer> pieces = ScanAnswers(input, [&](std::size_t left) { return split.Next(left); });
    FUZZ_CHECK(whole == pieces, "the scan finds other answers when the bytes come in pieces");

    // Each header part starts where the previous answer ended, so interim answers and the final
    // one are checked one by one.
    std::size_t start = 0;
    for (const Answer& answer : whole) {
        if (answer.kind == HeadScan::Kind::Malformed) break;
        const Bytes headerPart = input.subspan(start, answer.end - start);
        const std::u16string text = ResponseHeaderText(headerPart);
        (void)FramingOf(u"GET", text.c_str());  // never fails, whatever the lines say
        CheckRelay(headerPart);
        start = answer.end;
    }
    return 0;
}
