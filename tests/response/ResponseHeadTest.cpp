/*
 * Tests how a header part is received and scanned. HeadOf feeds an answer in given pieces to
 * ReceiveHeaderPart and turns the final header part into relay form, where each line ends in a NUL
 * and an empty line ends the text. It then asks FramingOf whether the body is chunked and appends
 * every byte after the header part, whether those bytes arrived in the same receives or later. The
 * answer must give the same result whole, cut in two at every offset, and byte by byte, and a
 * resumed ScanResponseHead must match a single scan.
 */
#include "response/ResponseHead.h"

#include "platform/Latin1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace std::string_literals;

// Hands out the answer in the given pieces, one per receive, as a socket may.
class PiecesSource : public ByteSource {
public:
    explicit PiecesSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    std::ptrdiff_t Receive(void* buffer, std::size_t size) override {
        // Used-up pieces are skipped first, so a piece emptied on the last call never yields a 0
        // that would read as a close before later pieces.
        while (next_ < pieces_.size() && offset_ == pieces_[next_].size()) {
            ++next_;
            offset_ = 0;
        }
        if (next_ == pieces_.size()) return 0;
        // A receive never crosses into the next piece, so each piece boundary is also a receive
        // boundary.
        const std::size_t count = std::min(size, pieces_[next_].size() - offset_);
        std::memcpy(buffer, pieces_[next_].data() + offset_, count);
        offset_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    std::size_t offset_ = 0;
};

// What the socket road takes from a header part: its relay form, whether the
// body is chunked, and what follows it (received with it or still to come).
// "no header part" when the answer ends (or turns out malformed) first.
std::string HeadOf(std::vector<std::string> pieces) {
    PiecesSource source(std::move(pieces));
    std::vector<std::uint8_t> buffer(16384);
    std::size_t received = 0;
    const ReceivedHeaderPart head = ReceiveHeaderPart(source, buffer, received);
    if (head.outcome != ReceivedHeaderPart::Outcome::Whole) return "no header part";
    const std::size_t end = head.end;
    const std::u16string text = ResponseHeaderText(std::span(buffer.data(), end));
    // The received count covers every byte read into the buffer. Whatever lies past end came in
    // with the header part and belongs to the body.
    std::string rest(buffer.begin() + end, buffer.begin() + received);
    char more[64];
    // The rest of the answer is drained until the source returns 0.
    for (std::ptrdiff_t count; (count = source.Receive(more, sizeof more)) > 0;)
        rest.append(more, count);
    return WideToLatin1(text) +
           (FramingOf(u"GET", text.c_str()).kind == BodyFraming::Kind::Chunked ? "|chunked|" : "|plain|") + rest;
}

struct HeadCase {
    const char* name;
    std::string answer;
    std::string expected;
};

// An interim answer needs a 1xx status with exactly three digits, other than 101. Such an answer
// is dropped and the scan goes on. A NUL in any line, interim or final, means no header part is
// ever produced.
const HeadCase kCases[] = {
    {"CR LF line ends", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\nPNG",
     "HTTP/1.1 200 OK\0Content-Type: image/png\0\0|plain|PNG"s},
    {"bare LF line ends", "HTTP/1.0 404 Not Found\nA: b\n\nbody", "HTTP/1.0 404 Not Found\0A: b\0\0|plain|body"s},
    {"bare-LF lines ended by a blank line of a lone CR", "HTTP/1.1 200 OK\nA: b\n\r\nx",
     "HTTP/1.1 200 OK\0A: b\0\0|plain|x"s},
    {"a lone CR inside a line stays", "HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n", "HTTP/1.1 200 OK\0A: b\rc\0\0|plain|"s},
    {"interim answers are dropped, the final one kept",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\n\r\nx",
     "HTTP/1.1 200 OK\0\0|plain|x"s},
    {"101 is no interim answer", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
     "HTTP/1.1 101 Switching Protocols\0Upgrade: x\0\0|plain|HTTP/1.1 200 OK\r\n\r\n"s},
    {"a 1xx status needs its three digits followed by white space or the line end", "HTTP/1.1 1000 x\r\n\r\nrest",
     "HTTP/1.1 1000 x\0\0|plain|rest"s},
    {"chunked as the last coding, over several lines, empty elements skipped",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\ntransfer-encoding: , CHUNKED , \r\n\r\n3\r\nabc",
     "HTTP/1.1 200 OK\0Transfer-Encoding: gzip\0transfer-encoding: , CHUNKED , \0\0|chunked|3\r\nabc"s},
    {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
     "HTTP/1.1 200 OK\0Transfer-Encoding: chunked, gzip\0\0|plain|"s},
    {"a coding named like chunked is not chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\n\r\n",
     "HTTP/1.1 200 OK\0Transfer-Encoding: xchunked\0\0|plain|"s},
    {"the status line's words are not a Transfer-Encoding line", "Transfer-Encoding: chunked\r\n\r\n",
     "Transfer-Encoding: chunked\0\0|plain|"s},
    {"a NUL in a line: never a header part", "HTTP/1.1 200 OK\r\nA: \0b\r\n\r\nbody"s, "no header part"},
    {"a NUL in an interim answer: never a header part",
     "HTTP/1.1 100 Continue\r\nA: \0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"s, "no header part"},
    {"the connection ends before the blank line", "HTTP/1.1 200 OK\r\nA: b\r\n", "no header part"},
    {"the connection ends before anything", "", "no header part"},
};

TEST(ResponseHead, SameResultWholeAtEverySplitAndByteByByte) {
    for (const HeadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeadOf({c.answer}), c.expected);
        for (std::size_t cut = 1; cut < c.answer.size(); ++cut)
            ASSERT_EQ(HeadOf({c.answer.substr(0, cut), c.answer.substr(cut)}), c.expected) << "cut at " << cut;
        std::vector<std::string> bytes;
        for (const char byte : c.answer)
            bytes.emplace_back(1, byte);
        EXPECT_EQ(HeadOf(bytes), c.expected);
    }
}

TEST(ResponseHead, HeaderPartsLargerThanTheFirstBuffer) {
    // 16384 bytes with the blank line fill the first buffer exactly; 70 KB need it to grow.
    const std::string statusLine = "HTTP/1.1 200 OK\r\n";
    for (const std::size_t size : {16384u, 70000u}) {
        // The line's v count is size minus the 17-byte status line, "X: ", the line's own CR LF
        // and the final blank line. For example, 16384 gives 16360 v bytes.
        const std::string line = "X: " + std::string(size - statusLine.size() - 3 - 2 - 2, 'v') + "\r\n";
        const std::string head = statusLine + line + "\r\n";
        ASSERT_EQ(head.size(), size);
        const std::string expected = "HTTP/1.1 200 OK\0"s + line.substr(0, line.size() - 2) + "\0\0|plain|tail"s;
        EXPECT_EQ(HeadOf({head + "tail"}), expected);
        // The second form cuts at byte 5000, so the header part arrives over at least two
        // receives.
        EXPECT_EQ(HeadOf({head.substr(0, 5000), head.substr(5000) + "tail"}), expected);
    }
}

TEST(ResponseHead, ScannerResumesWhereItStopped) {
    // Each byte is looked at once: a scan resumed after more bytes arrived gives
    // what one scan over all of them gives.
    const std::string answer = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.data());
    std::size_t lineStart = 0;
    // The first 10 bytes hold no line end, so the scan asks for more while lineStart keeps where
    // the unfinished line began.
    EXPECT_EQ(ScanResponseHead(std::span(bytes, 10), lineStart).kind, HeadScan::Kind::NeedMore);
    const HeadScan interim = ScanResponseHead(std::span(bytes, answer.size()), lineStart);
    EXPECT_EQ(interim.kind, HeadScan::Kind::Interim);
    // The interim answer ends at 25: "HTTP/1.1 100 Continue\r\n" is 23 bytes and its blank line
    // adds 2.
    EXPECT_EQ(interim.end, 25u);
    // lineStart is reset because the next scan starts a fresh answer at byte 25, and it reports
    // end relative to that span.
    lineStart = 0;
    const HeadScan final = ScanResponseHead(std::span(bytes + 25, answer.size() - 25), lineStart);
    EXPECT_EQ(final.kind, HeadScan::Kind::Final);
    EXPECT_EQ(final.end, answer.size() - 25);
}
}  // namespace
