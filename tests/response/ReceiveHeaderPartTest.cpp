/*
 * Checks the bound on a response's header part. ReceiveHeaderPart reads from a ByteSource into a
 * growable buffer and reports Whole or TooLarge. On Whole, the final header part sits at the
 * buffer's start with its size in end, and interim answers count toward the same LargestHeaderPart
 * bound. Neither the buffer's capacity nor the bytes taken may grow with what the server sends.
 */
#include "response/ResponseHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hands out `bytes` in receives of at most `piece` bytes, then reports a close.
class Scripted : public ByteSource {
public:
    Scripted(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    std::ptrdiff_t Receive(void* buffer, std::size_t size) override {
        // A receive returns at most one piece and 0 once the bytes run out, which stands for the
        // server's close.
        const std::size_t n = std::min({size, piece_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    std::size_t Taken() const { return at_; }

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// A header part of exactly `size` bytes, blank line included.
std::string HeaderPart(std::size_t size, const std::string& statusLine = "HTTP/1.1 200 OK\r\n") {
    std::string head = statusLine;
    const std::string name = "X-Pad: ";
    // X-Pad lines of at most 4000 bytes are appended until only the closing blank line's 2 bytes
    // are missing.
    while (head.size() + 2 < size) {
        const std::size_t room = size - 2 - head.size();
        const std::size_t line = std::min<std::size_t>(room, 4000);
        // The shortest line of its own takes 10 bytes: the 7-byte name, one pad byte and the CR
        // LF. When less room is left, q bytes go into the previous line just before its CR LF, so
        // the total is still exact.
        if (line < name.size() + 3) {  // too short for a line of its own: widen the last one
            head.insert(head.size() - 2, std::string(room, 'q'));
            break;
        }
        // The line holds line minus 9 pad bytes, so with its name and CR LF it is exactly `line`
        // bytes long.
        head += name + std::string(line - name.size() - 2, 'p') + "\r\n";
    }
    return head + "\r\n";
}

TEST(ReceiveHeaderPart, AHeaderPartOfOneMebibyteIsTheMostThatPasses) {
    using Outcome = ReceivedHeaderPart::Outcome;
    const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
        std::size_t finalStart = 0;  // where the final answer's header part begins in `bytes`, when whole
        std::size_t finalPart = 0;   // and its size
    };
    const Case cases[] = {
        {"exactly 1 MiB", HeaderPart(LargestHeaderPart) + "body", Outcome::Whole, 0, LargestHeaderPart},
        {"one byte more", HeaderPart(LargestHeaderPart + 1) + "body", Outcome::TooLarge},
        {"2 MiB", HeaderPart(2 * LargestHeaderPart) + "body", Outcome::TooLarge},
        {"interim answers count with the final one", interim + HeaderPart(LargestHeaderPart - interim.size()),
         Outcome::Whole, interim.size(), LargestHeaderPart - interim.size()},
        {"interim answers that tip it over", interim + HeaderPart(LargestHeaderPart - interim.size() + 1),
         Outcome::TooLarge},
        {"interim answers without end",
         [&] {
             std::string endless;
             while (endless.size() <= LargestHeaderPart)
                 endless += interim;
             return endless;
         }(),
         Outcome::TooLarge},
    };
    for (const Case& c : cases) {
        // Receives of 7001 bytes end in the middle of lines. Receives of 1 << 21 bytes can deliver
        // the whole answer at once, so the bound must hold either way.
        for (const std::size_t piece : {std::size_t{7001}, std::size_t{1} << 21}) {
            SCOPED_TRACE(std::string(c.name) + ", receives of " + std::to_string(piece));
            Scripted source(c.bytes, piece);
            std::vector<std::uint8_t> buffer(16384);
            std::size_t received = 0;
            const ReceivedHeaderPart part = ReceiveHeaderPart(source, buffer, received);
            EXPECT_EQ(part.outcome, c.outcome);
            if (c.outcome == Outcome::Whole) {
                ASSERT_EQ(part.end, c.finalPart);
                // In the interim cases, the buffer's start is compared with the final answer at
                // finalStart, because interim answers are dropped rather than kept in front.
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + part.end, c.bytes.begin() + c.finalStart))
                    << "the buffer does not start with the final header part";
            }
            // Memory is bounded by the rule, not by what the server sends.
            EXPECT_LE(buffer.capacity(), LargestHeaderPart + 1024);
            // Taking a little past the bound is allowed, since a receive may end beyond the byte
            // where the rule trips.
            EXPECT_LE(source.Taken(), LargestHeaderPart + 1024);
        }
    }
}

}  // namespace
