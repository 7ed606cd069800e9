/*
 * Checks EncodeToString, EncodeToWideString, DecodeString and DecodeWideString against the RFC
 * 4648 test vectors, from the empty string to "foobar". The expected 16-bit text is the 8-bit
 * vector widened one unit per character.
 */
#include "lib/base64/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes are kept as a C string, so their length comes from strlen, which works because no
// vector has a zero byte.
struct Vector {
    const char* bytes;
    const char* text;
};

// RFC 4648 section 10.
constexpr Vector Rfc4648Vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Rfc4648, EncodesTheVectors) {
    for (const auto& vector : Rfc4648Vectors) {
        std::string text;
        LibBase64::EncodeToString(text, vector.bytes, std::strlen(vector.bytes), 0);
        EXPECT_EQ(text, vector.text) << vector.bytes;

        std::u16string wide;
        LibBase64::EncodeToWideString(wide, vector.bytes, std::strlen(vector.bytes), 0);
        EXPECT_EQ(wide, std::u16string(text.begin(), text.end()));
    }
}

TEST(Base64Rfc4648, DecodesTheVectors) {
    for (const auto& vector : Rfc4648Vectors) {
        const std::vector<std::uint8_t> expected(vector.bytes, vector.bytes + std::strlen(vector.bytes));
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(LibBase64::DecodeString(bytes, vector.text, std::strlen(vector.text), 0));
        EXPECT_EQ(bytes, expected) << vector.text;

        const std::string text = vector.text;
        // Builds the 16-bit text one unit per character, which works because every vector text is
        // ASCII.
        const std::u16string wide(text.begin(), text.end());
        bytes.clear();
        EXPECT_TRUE(LibBase64::DecodeWideString(bytes, wide.data(), wide.size(), 0));
        EXPECT_EQ(bytes, expected) << vector.text;
    }
}

}  // namespace
