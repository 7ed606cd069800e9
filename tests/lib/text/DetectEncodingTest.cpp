#include "TextTestSupport.h"
#include "lib/text/TextConv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace LibTextConv;
using namespace std::string_literals;

std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(DetectEncoding, EightBitAndUtf8Text) {
    struct Case {
        std::string bytes;
        int expected;
    };
    const Case cases[] = {
        {"", 0},
        {"Hello, world", 0},
        {"GET /wms?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n", 0},
        {"1,2,3,4,5,6,7,8,", 0},  // looks like UTF-16 by its byte pattern, but plain ASCII wins
        {"xaxbxcxdxexf", 0},
        {"Hi", 0},
        {"caf\xC3\xA9", 65001},
        {"\xC3\xA9t\xC3\xA9", 65001},
        {"\xEF\xBB\xBF", 65001},
        {"\xEF\xBB\xBFplain", 65001},
        {"caf\xE9", 0},  // Latin-1: not UTF-8
        {"\xC3", 0},     // a sequence cut short
        {"\xC3\xA9\x80", 0},
        {"\xF8\x88\x80\x80\x80", 0},  // 11111xxx leads nothing
        {"\xE0\x80\x80", 65001},      // overlong forms are not examined
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectEncoding(c.bytes.data(), c.bytes.size()), c.expected) << Hex(c.bytes);
    EXPECT_EQ(DetectEncoding(nullptr, 10), 0);
}

TEST(DetectEncoding, Utf16InBothByteOrders) {
    const std::u16string texts[] = {
        u"\uFEFFplain text",                                          // byte order mark
        u"<Capabilities/>",                                           // ASCII in 16-bit units
        u"Gr\u00FC\u00DFe aus K\u00F6ln",                             // Latin-1 letters: high bytes zero
        u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440",  // Cyrillic: one high byte
        u"\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5 \u03BA\u03CC\u03C3\u03BC\u03B5",
        u"K\u00F6ln",
        u"\u5730\u56FE\u670D\u52A1\u5668\u8FD4\u56DE\u4E86\u4E00\u4E2A\u9519\u8BEF",                 // ideographs
        u"\uC9C0\uB3C4 \uC11C\uBC84\uAC00 \uC624\uB958\uB97C \uBC18\uD658\uD588\uC2B5\uB2C8\uB2E4",  // Hangul
    };
    for (const auto& text : texts) {
        const std::string little = Utf16Bytes(text, false);
        const std::string big = Utf16Bytes(text, true);
        EXPECT_EQ(DetectEncoding(little.data(), little.size()), 1200) << Hex(text);
        EXPECT_EQ(DetectEncoding(big.data(), big.size()), 1201) << Hex(text);
    }
}

TEST(DetectEncoding, BytesToWideDropsTheByteOrderMark) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    const Case cases[] = {
        {"\xFF\xFE"
         "A\0\xE9\0"s,
         u"A\u00E9"},
        {"\xFE\xFF\0A\0\xE9"s, u"A\u00E9"},
        {"A\0B\0"s, u"AB"},
        {"\0A\0B"s, u"AB"},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         u"caf\u00E9"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"caf\xE9", u"caf\u00E9"},
    };
    for (const auto& c : cases) {
        std::u16string wide = u"old";
        EXPECT_EQ(BytesToWide(wide, c.bytes.data(), c.bytes.size()), wide.c_str());
        EXPECT_EQ(wide, c.wide) << Hex(c.bytes);

        std::u32string utf32;
        BytesToUtf32(utf32, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(utf32, std::u32string(c.wide.begin(), c.wide.end())) << Hex(c.bytes);
    }
    std::u16string wide = u"old";
    const char16_t* empty = BytesToWide(wide, "x", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(*empty, u'\0');
    EXPECT_TRUE(wide.empty());
}

TEST(DetectEncoding, BytesToNarrow) {
    std::string out;
    const std::string utf8WithMark =
        "\xEF\xBB\xBF"
        "caf\xC3\xA9";
    BytesToUtf8(out, utf8WithMark.data(), utf8WithMark.size());
    EXPECT_EQ(out, utf8WithMark) << "UTF-8 to UTF-8 is copied, mark and all";
    BytesToAnsi(out, "caf\xC3\xA9", 5);
    EXPECT_EQ(out, "caf\xE9");
    BytesToUtf8(out, "caf\xE9", 4);
    EXPECT_EQ(out, "caf\xC3\xA9");
    BytesToAnsi(out, "caf\xE9", 4);
    EXPECT_EQ(out, "caf\xE9");
    const std::string utf16 =
        "\xFF\xFE"
        "A\0\xAC\x20"s;
    BytesToNarrow(out, utf16.data(), utf16.size(), 1252);
    EXPECT_EQ(out, "A\x80");
    BytesToNarrow(out, utf16.data(), utf16.size(), 1200);
    EXPECT_TRUE(out.empty());
}

}  // namespace
