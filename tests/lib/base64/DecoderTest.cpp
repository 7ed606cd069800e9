#include "StreamDoubles.h"
#include "lib/base64/Base64.h"
#include "lib/base64/MemoryInStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace LibBase64;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Decodes through the Decoder itself so that SyntaxException can be told apart from
// any other failure; nullopt for SyntaxException.
std::optional<std::vector<std::uint8_t>> DecodeAll(std::string_view text, std::uint32_t flags) {
    Decoder decoder(text.data(), text.size(), flags);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[7];
    try {
        while (const std::size_t received = decoder.Read(chunk, sizeof(chunk)))
            bytes.insert(bytes.end(), chunk, chunk + received);
    } catch (const SyntaxException&) {
        return std::nullopt;
    }
    return bytes;
}

TEST(Base64Decoder, WellFormedAndMalformedText) {
    struct Case {
        std::string_view text;
        std::uint32_t flags;
        std::optional<std::string_view> bytes;  // nullopt: SyntaxException
    };
    const Case cases[] = {
        {"Zg", 0, "f"},  // padding may be left out at the end
        {"Zm8", 0, "fo"},
        {"Zg=", 0, "f"},
        {"Zg==Zm8=Zm9v", 0, "ffofoo"},     // padded groups in a row
        {"Zm9v\tYm\r\nFy ", 0, "foobar"},  // tab, CR, LF and space are skipped
        {" \r\n", 0, ""},
        {"", 0, ""},
        {"Z", 0, std::nullopt},  // one character cannot end the text
        {"Zm9vY", 0, std::nullopt},
        {"Zm9vY\r\n", 0, std::nullopt},
        {"Z===", 0, std::nullopt},  // "=" as the second character of a group
        {"=", 0, std::nullopt},
        {"Zg=a", 0, std::nullopt},  // a value after "=" in the same group
        {"Zm=9", 0, std::nullopt},
        {"Zg===", 0, std::nullopt},       // a third "="
        {"Zm9v\vYmFy", 0, std::nullopt},  // vertical tab is not white space here
        {"Zm9v\fYmFy", 0, std::nullopt},
        {"Zm9v!", 0, std::nullopt},
        {"Zm9v\xC3\xA9", 0, std::nullopt},  // bytes 0x80 and above
        {std::string_view("Zm\0v", 4), 0, std::nullopt},
        {"-_8=", UrlSafe, "\xFB\xFF"},    // "-" and "_" stand for 62 and 63
        {"+/8=", UrlSafe, std::nullopt},  // the other alphabet's characters are invalid
        {"-_8=", 0, std::nullopt},
        {"+/8=", 0, "\xFB\xFF"},
        {"Zm9v", NoPadding | NoLineBreaks, "foo"},  // encoder-only flags change nothing
    };
    for (const auto& c : cases) {
        const auto decoded = DecodeAll(c.text, c.flags);
        std::vector<std::uint8_t> viaEntryPoint = {0xAA};
        const bool succeeded = DecodeString(viaEntryPoint, c.text.data(), c.text.size(), c.flags);
        if (c.bytes) {
            ASSERT_TRUE(decoded.has_value()) << c.text;
            EXPECT_EQ(*decoded, Bytes(*c.bytes)) << c.text;
            EXPECT_TRUE(succeeded) << c.text;
            auto expected = Bytes(*c.bytes);
            expected.insert(expected.begin(), 0xAA);  // appended, not replaced
            EXPECT_EQ(viaEntryPoint, expected) << c.text;
        } else {
            EXPECT_FALSE(decoded.has_value()) << c.text;
            EXPECT_FALSE(succeeded) << c.text;
        }
    }
}

// Reading 1, 2, ... n bytes at a time yields the same bytes, from a source that
// delivers its text in pieces of any size; a read comes back short only at the end.
TEST(Base64Decoder, EveryReadSizeAndSourcePieceGivesTheSameBytes) {
    const auto bytes = PatternBytes(301);
    for (const std::uint32_t flags : {0u, WideChars, NoPadding}) {
        std::string text;
        if (flags & WideChars) {
            std::u16string wide;
            EncodeToWideString(wide, bytes.data(), bytes.size(), 0);
            text.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        } else {
            EncodeToString(text, bytes.data(), bytes.size(), flags);
        }
        for (const std::size_t piece : {1u, 2u, 3u, 255u, 256u, 1000u}) {
            for (std::size_t readSize = 1; readSize <= bytes.size() + 1; ++readSize) {
                Decoder decoder(new ChunkedInStream(text.data(), text.size(), piece), flags | OwnsStream);
                std::vector<std::uint8_t> decoded(readSize);
                std::vector<std::uint8_t> all;
                std::size_t received;
                bool shortReadSeen = false;
                while ((received = decoder.Read(decoded.data(), readSize)) != 0) {
                    ASSERT_FALSE(shortReadSeen) << "a short read before the end";
                    shortReadSeen = received < readSize;
                    all.insert(all.end(), decoded.begin(), decoded.begin() + received);
                }
                ASSERT_EQ(all, bytes) << "pieces of " << piece << ", reads of " << readSize << ", flags " << flags;
                EXPECT_EQ(decoder.Read(decoded.data(), readSize), 0u);
            }
        }
    }
}

TEST(Base64Decoder, SixteenBitText) {
    std::vector<std::uint8_t> bytes;
    const std::u16string spaced = u"Zm9v\u3000YmFy\u2028";  // wide white space is skipped
    EXPECT_TRUE(DecodeWideString(bytes, spaced.data(), spaced.size(), 0));
    EXPECT_EQ(bytes, Bytes("foobar"));

    for (const std::u16string text : {u"Zm9v\u4E2D", u"Zm9v\u00A0", u"Zm9v\u0100", u"Zm\u0139v"}) {
        bytes.clear();
        EXPECT_FALSE(DecodeWideString(bytes, text.data(), text.size(), 0));
    }

    Decoder terminated(u"Zm9vYg==", 0);
    std::uint8_t buffer[8];
    ASSERT_EQ(terminated.Read(buffer, sizeof(buffer)), 4u);
    EXPECT_EQ(std::string(buffer, buffer + 4), "foob");

    // Half a unit left at the end of a stream of 16-bit text.
    const char oddBytes[] = {'Z', 0, 'g', 0, '='};
    LibStreams::MemoryInStream odd(oddBytes, sizeof(oddBytes));
    bytes.clear();
    EXPECT_FALSE(DecodeStream(bytes, odd, WideChars));
}

TEST(Base64Decoder, TextConstructorsCoverWhatTheyAreGiven) {
    std::uint8_t buffer[8];
    Decoder terminated("Zm9v", 0);
    EXPECT_EQ(terminated.Read(buffer, sizeof(buffer)), 3u);
    Decoder counted("Zm9vYmFy", 4, 0);
    EXPECT_EQ(counted.Read(buffer, sizeof(buffer)), 3u);
    Decoder countedWide(u"Zm9vYmFy", 4, WideChars);
    EXPECT_EQ(countedWide.Read(buffer, sizeof(buffer)), 3u);
    Decoder narrowEvenIfAskedWide("Zm9v", WideChars);  // 8-bit text is read as 8-bit
    EXPECT_EQ(narrowEvenIfAskedWide.Read(buffer, sizeof(buffer)), 3u);
}

TEST(Base64Decoder, CloseAndOwnership) {
    bool destroyed = false;
    auto* source = new ChunkedInStream("Zm9v", 4, 4, &destroyed);
    std::uint8_t buffer[4];
    {
        Decoder decoder(source, OwnsStream);
        EXPECT_EQ(decoder.Read(buffer, 0), 0u);
        EXPECT_EQ(decoder.Read(nullptr, 4), 0u);
        EXPECT_EQ(decoder.Read(buffer, 1), 1u);
        decoder.Close();
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(decoder.Read(buffer, 4), 0u);  // closed: no more bytes
        decoder.Close();
    }

    destroyed = false;
    ChunkedInStream callerSource("Zm9v", 4, 4, &destroyed);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(DecodeStream(bytes, callerSource, OwnsStream));  // never takes over the caller's stream
    EXPECT_EQ(bytes, Bytes("foo"));
    EXPECT_EQ(callerSource.closeCount, 1);
    EXPECT_FALSE(destroyed);
}

}  // namespace
