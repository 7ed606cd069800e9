// Where the server's body ends, in memory: the framing read from the header, and the
// copy that stops there, without asking a server that keeps its connection open
// for one byte more.
#include "response/BodyCopy.h"
#include "response/ResponseHead.h"

#include "platform/Latin1.h"
#include "support/TestRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace std::string_literals;

// Hands out the answer's remaining bytes in pieces of `piece`; then either reports
// the close, or, for a server that keeps the connection open, notes that it would
// have blocked the run.
class ScriptedSource : public ByteSource {
public:
    ScriptedSource(std::string bytes, std::size_t piece, bool keepsOpen)
        : bytes_(std::move(bytes)), piece_(piece), keepsOpen_(keepsOpen) {}
    // Once every byte is handed out, the source returns 0, which the copy reads as the close. For
    // a server that keeps its connection open, that same call also sets waitedForMore, marking a
    // receive that would have blocked the real run.
    std::ptrdiff_t Receive(void* buffer, std::size_t size) override {
        if (at_ == bytes_.size()) {
            if (keepsOpen_) waitedForMore = true;
            return 0;
        }
        // A receive hands out the smallest of the caller's room, the piece size and what is left.
        // For example, with pieces of 4 and 11 bytes left, a 16-byte buffer gets 4 bytes and at_
        // moves on by 4.
        const std::size_t count = std::min({size, piece_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, count);
        at_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    bool waitedForMore = false;

private:
    std::string bytes_;
    std::size_t piece_;
    bool keepsOpen_;
    // This is the index of the next byte to hand out. It equals bytes_.size() exactly when the end
    // has been reached.
    std::size_t at_ = 0;
};

// Headers are given in relay form: every line ends in a NUL and an empty line ends the part. The s
// suffix keeps those embedded NULs in the string.
TEST(Framing, FromMethodStatusAndHeader) {
    using Kind = BodyFraming::Kind;
    struct Case {
        const char* name;
        std::u16string method;
        std::u16string header;
        Kind kind;
        std::uint64_t length;
    };
    // The length is 0 for every kind except Length. Two different lengths, a non-digit or a sign
    // all fall back to reading until the close. Chunked counts only as the last coding, and HEAD
    // (matched case-sensitively), 204 and 304 carry no body whatever the header says.
    const Case cases[] = {
        {"Content-Length", u"GET", u"HTTP/1.1 200 OK\0Content-Length: 21\0\0"s, Kind::Length, 21},
        {"a repeated equal length", u"GET", u"HTTP/1.1 200 OK\0content-length: 5, 5\0Content-Length:5\0\0"s,
         Kind::Length, 5},
        {"two lengths tell none", u"GET", u"HTTP/1.1 200 OK\0Content-Length: 5\0Content-Length: 6\0\0"s,
         Kind::UntilClose, 0},
        {"a length that is no number", u"GET", u"HTTP/1.1 200 OK\0Content-Length: 5x\0\0"s, Kind::UntilClose, 0},
        {"a signed length", u"GET", u"HTTP/1.1 200 OK\0Content-Length: +5\0\0"s, Kind::UntilClose, 0},
        {"nothing says", u"GET", u"HTTP/1.1 200 OK\0Content-Type: text/xml\0\0"s, Kind::UntilClose, 0},
        {"chunked overrides the length", u"GET",
         u"HTTP/1.1 200 OK\0Content-Length: 21\0Transfer-Encoding: gzip\0transfer-encoding: CHUNKED\0\0"s,
         Kind::Chunked, 0},
        {"folded chunked", u"GET", u"HTTP/1.1 200 OK\0Transfer-Encoding:\0 chunked\0\0"s, Kind::Chunked, 0},
        {"chunked not last: until the close, length or not", u"GET",
         u"HTTP/1.1 200 OK\0Transfer-Encoding: chunked, gzip\0Content-Length: 3\0\0"s, Kind::UntilClose, 0},
        {"HEAD", u"HEAD", u"HTTP/1.1 200 OK\0Content-Length: 21\0\0"s, Kind::None, 0},
        {"HEAD with chunked", u"HEAD", u"HTTP/1.1 200 OK\0Transfer-Encoding: chunked\0\0"s, Kind::None, 0},
        {"head is no HEAD: methods are case-sensitive", u"head", u"HTTP/1.1 200 OK\0Content-Length: 2\0\0"s,
         Kind::Length, 2},
        {"204", u"GET", u"HTTP/1.1 204 No Content\0Content-Length: 21\0\0"s, Kind::None, 0},
        {"304", u"GET", u"HTTP/1.0 304 Not Modified\0Content-Length: 21\0\0"s, Kind::None, 0},
        {"305 has a body", u"GET", u"HTTP/1.1 305 Use Proxy\0Content-Length: 2\0\0"s, Kind::Length, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FramingOf reads the NUL-separated header through its C string, so the text's own NULs
        // mark the line ends.
        const BodyFraming framing = FramingOf(c.method, c.header.c_str());
        EXPECT_EQ(framing.kind, c.kind);
        EXPECT_EQ(framing.length, c.length);
    }
}

// The copy input is split into the body bytes already in the buffer and those still to be
// received. Both error texts are compared after conversion to Latin-1.
struct CopyCase {
    const char* name;
    BodyFraming framing;
    std::string withHeader;  // body bytes that came in with the header part
    std::string rest;        // what the server sends after them
    bool keepsOpen;          // the server holds the connection open after `rest`
    std::string body;        // what the client gets
    std::string error;       // the received-error text, "" for none
};

TEST(BodyCopy, EndsWhereTheFramingSays) {
    using Kind = BodyFraming::Kind;
    // This encodes "hello world" as chunks of 5 and 6 bytes followed by the last chunk. The first
    // 21 bytes end right after " world\r\n" and before the 0 chunk. The first 16 bytes stop after
    // " wo", inside the second chunk, so "hello wo" is relayed.
    const std::string chunked = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    const CopyCase cases[] = {
        {"a length, all with the header, the server keeps the connection",
         {Kind::Length, 5},
         "hello",
         "",
         true,
         "hello",
         ""},
        {"a length in pieces, the server keeps the connection",
         {Kind::Length, 11},
         "he",
         "llo world",
         true,
         "hello world",
         ""},
        {"bytes beyond the length are no body", {Kind::Length, 5}, "hello, and more", " and more", true, "hello", ""},
        {"a length of 0", {Kind::Length, 0}, "", "", true, "", ""},
        {"a short body",
         {Kind::Length, 21},
         "hello",
         " world",
         false,
         "hello world",
         "Body from Tessarant ended after 11 of 21 bytes."},
        {"nothing after the header",
         {Kind::Length, 21},
         "",
         "",
         false,
         "",
         "Body from Tessarant ended after 0 of 21 bytes."},
        {"no body: what follows the header is not relayed", {Kind::None, 0}, "junk", "more", true, "", ""},
        {"chunked, the server keeps the connection",
         {Kind::Chunked, 0},
         chunked.substr(0, 7),
         chunked.substr(7),
         true,
         "hello world",
         ""},
        {"chunked without its last chunk",
         {Kind::Chunked, 0},
         "",
         chunked.substr(0, 21),
         false,
         "hello world",
         "Chunked body from Tessarant ended before its last chunk."},
        {"chunked cut inside a chunk",
         {Kind::Chunked, 0},
         "",
         chunked.substr(0, 16),
         false,
         "hello wo",
         "Chunked body from Tessarant ended before its last chunk."},
        {"until the close", {Kind::UntilClose, 0}, "hel", "lo", false, "hello", ""},
    };
    for (const CopyCase& c : cases) {
        // Each case runs with pieces of 1, 4 and 4096 bytes, so the result may not depend on how
        // the server's bytes fall into receives.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            TestRun run;
            ScriptedSource source(c.rest, piece, c.keepsOpen);
            // Three bytes stand before the body bytes that arrived with the header. CopyBody is
            // told the data lies from index 3 to 3 plus their count, and the buffer grows past 16
            // bytes only when that end needs it.
            std::vector<std::uint8_t> buffer(16);
            buffer.resize(std::max(buffer.size(), 3 + c.withHeader.size()));
            std::memcpy(buffer.data() + 3, c.withHeader.data(), c.withHeader.size());
            const ForwardError error = CopyBody(run.Context(), source, buffer, 3, 3 + c.withHeader.size(), c.framing);
            EXPECT_EQ(run.Written(), c.body);
            EXPECT_EQ(WideToLatin1(error.text), c.error);
            // The flag can only become true for servers that keep the connection open. It catches
            // any receive after a Length or Chunked body has already ended.
            EXPECT_FALSE(source.waitedForMore) << "the copy asked for bytes past the body's end";
        }
    }
}

}  // namespace
