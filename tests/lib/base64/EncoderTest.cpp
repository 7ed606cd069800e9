/*
 * Tests the Base64 encoder against ReferenceText, a plain all-at-once encoding built here, so
 * every expected text is computed rather than typed in. The tests cover the line rule, padding,
 * both alphabets, 8-bit and 16-bit targets, splitting the input into writes of every size, and the
 * size of the writes that reach the output stream. EncodeInPieces drives an Encoder over a
 * RecordingOutStream, which records each Write and Close and can be set to throw. The last tests
 * check the order Write, Close, Write: a second Close does nothing, and a Write after Close
 * throws. They also check who destroys the output and how its failures come back.
 */
#include "StreamDoubles.h"
#include "lib/base64/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace LibBase64;

// Base64 of RFC 4648 written the plain way, all at once, with the line rule applied
// afterwards: CR LF after every 72 characters, also at the very end.
std::string ReferenceText(const std::vector<std::uint8_t>& bytes, std::uint32_t flags) {
    // The two alphabets differ only in the characters for 62 and 63.
    const char* alphabet = (flags & UrlSafe) ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain;
    // Each group packs up to three bytes into 24 bits, first byte highest, and missing bytes count
    // as zero; "f" (0x66) gives 0x660000.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        const std::uint32_t group = (bytes[i] << 16) | (n > 1 ? bytes[i + 1] << 8 : 0) | (n > 2 ? bytes[i + 2] : 0);
        // A group of n bytes yields n + 1 characters, and the rest is padding: for 0x660000, k = 0
        // gives 0x19 = 25, "Z", k = 1 gives 0x660 & 0x3F = 32, "g", and k = 2 and 3 give "==".
        for (std::size_t k = 0; k < 4; ++k) {
            if (k <= n)
                plain += alphabet[(group >> (18 - 6 * k)) & 0x3F];
            else if (!(flags & NoPadding))
                plain += '=';
        }
    }
    // NoLineBreaks gives the text as one line with no CR LF anywhere.
    if (flags & NoLineBreaks) return plain;
    std::string lines;
    // Only a full 72-character line is followed by CR LF, the last one too; 54 bytes give 72
    // characters, hence 74, while a shorter tail gets none.
    for (std::size_t i = 0; i < plain.size(); i += 72)
        lines += plain.substr(i, 72) + (plain.size() - i >= 72 ? "\r\n" : "");
    return lines;
}

// Widens one char to one unit, which keeps the text because Base64 output is ASCII only.
std::u16string Widened(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Writes the input in consecutive pieces of at most piece bytes, the last one shorter, then
// closes; piece must be at least 1, which every caller keeps.
std::string EncodeInPieces(const std::vector<std::uint8_t>& bytes, std::size_t piece, std::uint32_t flags,
                           RecordingOutStream& output) {
    Encoder encoder(&output, flags);
    for (std::size_t i = 0; i < bytes.size(); i += piece)
        encoder.Write(bytes.data() + i, std::min(piece, bytes.size() - i));
    encoder.Close();
    return output.text;
}

// Sixteen bytes are five full groups and one byte left over: 20 + 4 = 24 characters ending in
// "==", under 72, so no line break. The five characters already in the string stay in front, so
// the text is appended.
TEST(Base64Encoder, DigestSizedInputIsOneLineWithPadding) {
    const auto digest = PatternBytes(16);
    std::string text = "xcga=";
    EncodeToString(text, digest.data(), digest.size(), 0);
    ASSERT_EQ(text.size(), 5u + 24u);
    EXPECT_EQ(text.substr(5), ReferenceText(digest, NoLineBreaks));
    EXPECT_EQ(text.substr(27), "==");

    std::string empty;
    // A null pointer with zero length is accepted and appends nothing.
    EncodeToString(empty, nullptr, 0, 0);
    EXPECT_EQ(empty, "");
}

TEST(Base64Encoder, LineRuleAndPadding) {
    struct Case {
        std::size_t size;
        std::uint32_t flags;
        std::size_t expectedLength;
        const char* expectedEnd;
    };
    // 55 bytes are 18 groups, 72 characters plus CR LF, then one byte as 2 characters and "==", 78
    // in all; 56 leaves two bytes, 3 characters and "="; 108 bytes give 144 characters, two full
    // lines of 74; with WideChars a byte string still takes 8-bit text.
    const Case cases[] = {
        {54, 0, 74, "\r\n"},        // exactly one full line ends with CR LF
        {55, 0, 72 + 2 + 4, "=="},  // then a last group of 2 characters and "=="
        {56, 0, 72 + 2 + 4, "="},    {108, 0, 2 * 74, "\r\n"}, {100, NoLineBreaks, 136, "="},
        {1, NoPadding, 2, ""},       {2, NoPadding, 3, ""},    {55, NoPadding, 72 + 2 + 2, ""},
        {54, WideChars, 74, "\r\n"},  // counted in characters, not bytes
    };
    for (const auto& c : cases) {
        const auto bytes = PatternBytes(c.size);
        std::string text;
        EncodeToString(text, bytes.data(), bytes.size(), c.flags);
        EXPECT_EQ(text.size(), c.expectedLength) << c.size << " bytes, flags " << c.flags;
        EXPECT_TRUE(text.ends_with(c.expectedEnd)) << c.size << " bytes, flags " << c.flags;
        EXPECT_EQ(text, ReferenceText(bytes, c.flags)) << c.size << " bytes, flags " << c.flags;
    }
    // Checks that the first CR comes right after the 72nd character, with no earlier break.
    const auto bytes = PatternBytes(55);
    std::string text;
    EncodeToString(text, bytes.data(), bytes.size(), 0);
    EXPECT_EQ(text.substr(72, 2), "\r\n");
    EXPECT_EQ(text.find('\r'), 72u);
}

TEST(Base64Encoder, UrlSafeAlphabetReplacesTheLastTwoCharacters) {
    const std::uint8_t bytes[] = {0xFB, 0xFF, 0xBF};
    std::string standard, urlSafe;
    EncodeToString(standard, bytes, sizeof(bytes), 0);
    EncodeToString(urlSafe, bytes, sizeof(bytes), UrlSafe);
    EXPECT_EQ(standard, "+/+/");
    EXPECT_EQ(urlSafe, "-_-_");
}

// Writing 1, 2, ... n bytes at a time gives the text of writing everything at once,
// for inputs that cross line breaks and, with 10,000 bytes, the 4096-byte batches.
TEST(Base64Encoder, EverySplitOfTheInputGivesTheSameText) {
    // The reference has no 16-bit form, so it is built without WideChars and widened where needed.
    for (const std::uint32_t flags : {0u, NoPadding, NoLineBreaks, UrlSafe | NoPadding, WideChars}) {
        for (const std::size_t size : {0u, 1u, 2u, 3u, 301u}) {
            const auto bytes = PatternBytes(size);
            const std::string expected = ReferenceText(bytes, flags & ~WideChars);
            // For an empty input the loop still runs once with piece 1, so the Close of an encoder
            // that was never written to is checked too.
            for (std::size_t piece = 1; piece <= std::max<std::size_t>(size, 1); ++piece) {
                RecordingOutStream output;
                const std::string text = EncodeInPieces(bytes, piece, flags, output);
                if (flags & WideChars) {
                    const std::u16string units = Widened(expected);
                    // The 16-bit text reaches the stream as the raw memory of its char16_t units,
                    // two bytes each in host byte order, so the expected bytes are taken the same
                    // way.
                    ASSERT_EQ(text, std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2))
                        << size << " bytes in pieces of " << piece;
                } else {
                    ASSERT_EQ(text, expected) << size << " bytes in pieces of " << piece << ", flags " << flags;
                }
                // However the input was split, the output is closed exactly once.
                EXPECT_EQ(output.closeCount, 1);
            }
        }
    }
    // 3072 bytes are 1024 groups, 4096 characters without line breaks, so the pieces of 3071, 3072
    // and 3073 bytes land just below, on and just past that size.
    const auto large = PatternBytes(10000);
    for (const std::uint32_t flags : {0u, NoLineBreaks, WideChars}) {
        for (const std::size_t piece : {1u, 2u, 1000u, 3071u, 3072u, 3073u, 4096u, 10000u}) {
            RecordingOutStream output;
            const std::string text = EncodeInPieces(large, piece, flags, output);
            const std::string expected = ReferenceText(large, flags & ~WideChars);
            // For 16-bit text only the size is compared here, two bytes for each character.
            EXPECT_EQ(text.size(), (flags & WideChars) ? 2 * expected.size() : expected.size());
            if (!(flags & WideChars)) {
                EXPECT_EQ(text, expected) << "pieces of " << piece;
            }
            for (const std::size_t size : output.writeSizes)
                EXPECT_LE(size, 4096u);
            // With NoLineBreaks, 10,000 bytes become 3334 groups, 13,336 characters, so one write
            // of all the input may reach the output at most 13,336 / 4096 + 2 = 5 times.
            if (piece == 10000u) {
                EXPECT_LE(output.writeSizes.size(), text.size() / 4096 + 2) << "batches, not one Write per group";
            }
        }
    }
}

// Appends every Write's units in order, so the test sees the whole output as one string.
class CollectingWideWriter : public IWideTextWriter {
public:
    void Write(const char16_t* text, std::size_t count) override { collected.append(text, count); }
    std::u16string collected;
};

TEST(Base64Encoder, SixteenBitTextForEveryWideTarget) {
    const auto bytes = PatternBytes(60);
    const std::u16string expected = Widened(ReferenceText(bytes, 0));

    // The ">" in front shows that EncodeToWideString appends to the string.
    std::u16string viaEntryPoint = u">";
    EncodeToWideString(viaEntryPoint, bytes.data(), bytes.size(), 0);
    EXPECT_EQ(viaEntryPoint, u">" + expected);

    CollectingWideWriter writer;
    EncodeToWideWriter(writer, bytes.data(), bytes.size(), 0);
    EXPECT_EQ(writer.collected, expected);

    std::u16string viaConstructor;
    {
        // No Close is called, so the last line and the final group are written by the destructor.
        Encoder encoder(viaConstructor, 0);
        encoder.Write(bytes.data(), bytes.size());
    }  // the destructor closes and writes the last group
    EXPECT_EQ(viaConstructor, expected);

    std::string narrow;
    {
        Encoder encoder(narrow, WideChars);  // a byte string takes 8-bit text whatever the flags
        encoder.Write(bytes.data(), bytes.size());
        encoder.Close();
    }
    EXPECT_EQ(narrow, ReferenceText(bytes, 0));
}

// "ab" stays pending until Close, which writes it as "YWI=" with its padding.
TEST(Base64Encoder, WriteAfterCloseThrowsStreamNotOpen) {
    RecordingOutStream output;
    Encoder encoder(&output, 0);
    encoder.Write("ab", 2);
    encoder.Close();
    encoder.Close();  // a second Close does nothing
    EXPECT_EQ(output.text, "YWI=");
    EXPECT_EQ(output.closeCount, 1);
    // The same Write throws again, and the catch by LibStreams::Exception shows that
    // StreamNotOpenException derives from it.
    EXPECT_THROW(encoder.Write("c", 1), LibStreams::StreamNotOpenException);
    // Reachable through the stream library's base class.
    EXPECT_THROW(encoder.Write("c", 1), LibStreams::Exception);

    std::string text;
    Encoder owning(text, 0);
    owning.Close();
    // Even a zero-length Write with a null pointer throws once the encoder is closed.
    EXPECT_THROW(owning.Write(nullptr, 0), LibStreams::StreamNotOpenException);
}

TEST(Base64Encoder, OwnershipOfTheOutputFollowsTheFlags) {
    bool destroyed = false;
    {
        // With OwnsStream the encoder destroys its output at Close, not at Write.
        Encoder encoder(new RecordingOutStream(&destroyed), OwnsStream);
        encoder.Write("x", 1);
        EXPECT_FALSE(destroyed);
        encoder.Close();
        EXPECT_TRUE(destroyed);
    }

    destroyed = false;
    RecordingOutStream callerStream(&destroyed);
    // EncodeToStream closes the caller's stream once but leaves it alive even when OwnsStream is
    // set.
    EncodeToStream(callerStream, "xyz", 3, OwnsStream);  // the caller's stream is never taken over
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(callerStream.text, "eHl6");
    EXPECT_EQ(callerStream.closeCount, 1);
}

TEST(Base64Encoder, FailuresOfTheOutputPassThrough) {
    RecordingOutStream output;
    output.failWrites = true;
    {
        Encoder encoder(&output, 0);
        // "abc" completes a group, so this Write reaches the output and the output's exception
        // passes through unchanged.
        EXPECT_THROW(encoder.Write("abc", 3), std::runtime_error);
        encoder.Write("a", 1);  // pending only: nothing reaches the output
        // Close has to flush the pending group and throws, yet the encoder counts as closed
        // afterwards, as the next Write shows.
        EXPECT_THROW(encoder.Close(), std::runtime_error);
        EXPECT_THROW(encoder.Write("a", 1), LibStreams::StreamNotOpenException);
    }
    {
        // failWrites is still set, so the destructor's Close fails; the exception is swallowed, or
        // the test would stop.
        Encoder encoder(&output, 0);
        encoder.Write("a", 1);
    }  // the destructor's close fails silently
    EXPECT_THROW(
        {
            output.failWrites = true;
            EncodeToStream(output, "abc", 3, 0);
        },
        std::runtime_error);
    // The recording stream throws before it appends, so no failed write leaves text behind.
    EXPECT_TRUE(output.text.empty());
}

}  // namespace
