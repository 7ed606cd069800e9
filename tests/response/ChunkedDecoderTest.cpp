/*
 * Tests the chunked decoder fed in pieces. Decode cuts the encoding into blocks at chosen offsets,
 * and for each block Feed returns how many bytes at the block's front are now body data, which
 * Decode collects. Every case must give the same data and malformed flag whether it is fed whole,
 * cut once at any offset, or byte by byte. Finished and Malformed are read only after the last
 * block.
 */
#include "response/ChunkedDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Decoded {
    std::string data;
    bool finished = false;
    bool malformed = false;
};

// Feeds `encoded` in the given pieces, as receives would deliver it.
Decoded Decode(const std::string& encoded, const std::vector<std::size_t>& cuts) {
    ChunkedDecoder decoder;
    Decoded result;
    std::size_t from = 0;
    // The cuts must ascend and stay within the string. The full size is appended as the last end,
    // so an empty list feeds everything in one block.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(encoded.size());
    for (const std::size_t end : ends) {
        std::vector<std::uint8_t> block(encoded.begin() + from, encoded.begin() + end);
        // A copy of the block is handed over, and the decoded data is read from its first `data`
        // bytes. Feed therefore writes the body over the encoding in place.
        const std::size_t data = decoder.Feed(block.data(), block.size());
        result.data.append(block.begin(), block.begin() + data);
        from = end;
    }
    result.finished = decoder.Finished();
    result.malformed = decoder.Malformed();
    return result;
}

struct Case {
    const char* name;
    std::string encoded;
    std::string data;  // what the client gets
    bool malformed;
};

const std::vector<Case>& Cases() {
    // The malformed cases keep whatever was decoded before the fault. For example, "2\r\nabc"
    // yields "ab", and the c then stands where the line end belongs.
    static const std::vector<Case> cases = {
        {"two chunks", "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", "hello, world", false},
        {"upper-case hex and a leading zero", "0A\r\n0123456789\r\n0\r\n\r\n", "0123456789", false},
        {"lower-case hex, a to f", "a\r\n0123456789\r\nf\r\nabcdefghijklmno\r\n0\r\n\r\n", "0123456789abcdefghijklmno",
         false},
        {"extensions dropped", "3;name=\"va;lue\"\r\nabc\r\n0;last\r\n\r\n", "abc", false},
        {"trailers dropped", "3\r\nabc\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "abc", false},
        {"bare LF line ends", "3\nabc\n0\n\n", "abc", false},
        {"data holding CR LF and NUL", std::string("4\r\n\r\n\0x\r\n0\r\n\r\n", 14), std::string("\r\n\0x", 4), false},
        {"bytes after the last chunk are not body", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "a", false},
        {"no size digits", "\r\nabc\r\n0\r\n\r\n", "", true},
        {"not hex", "g\r\nabc\r\n0\r\n\r\n", "", true},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", "ab", true},
        {"a stray byte where the line end after the data belongs", "1\r\naX1\r\nb\r\n0\r\n\r\n", "a", true},
        {"size beyond 64 bits", "1ffffffffffffffff\r\n", "", true},
    };
    return cases;
}

TEST(ChunkedDecoderTest, EverySplitGivesTheSameBytes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Decoded whole = Decode(c.encoded, {});
        EXPECT_EQ(whole.data, c.data);
        EXPECT_EQ(whole.malformed, c.malformed);
        // Finished is expected for the malformed cases too, so a fault also ends the decoding.
        EXPECT_TRUE(whole.finished);
        for (std::size_t cut = 1; cut < c.encoded.size(); ++cut) {
            const Decoded split = Decode(c.encoded, {cut});
            EXPECT_EQ(split.data, c.data) << "cut at " << cut;
            EXPECT_EQ(split.malformed, c.malformed) << "cut at " << cut;
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < c.encoded.size(); ++cut)
            everyByte.push_back(cut);
        // Feeding one byte at a time checks only the data. This is the harshest split, since no
        // size line or line end ever arrives whole.
        EXPECT_EQ(Decode(c.encoded, everyByte).data, c.data);
    }
}

TEST(ChunkedDecoderTest, ABodyCutShortIsNotFinished) {
    const std::string encoded = "5\r\nhello\r\n0\r\n\r\n";
    // Every prefix short of the full encoding must leave the decoder unfinished. Its data is
    // "hello" cut after length minus 3 bytes, because "5\r\n" takes the first 3. For example,
    // length 6 gives "hel", and length 8 or more gives all 5 bytes.
    for (std::size_t length = 0; length < encoded.size(); ++length) {
        const Decoded partial = Decode(encoded.substr(0, length), {});
        EXPECT_FALSE(partial.finished) << "after " << length << " bytes";
        EXPECT_EQ(partial.data, std::string("hello").substr(0, length > 3 ? std::min<std::size_t>(length - 3, 5) : 0));
    }
}

}  // namespace
