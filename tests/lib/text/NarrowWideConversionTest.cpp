#include "TextTestSupport.h"
#include "lib/text/IconvCodePages.h"
#include "lib/text/TextConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace LibTextConv;
using namespace std::string_literals;

TEST(TextConversion, NullSourceLeavesOutAlone) {
    std::u16string wide = u"kept";
    std::string narrow = "kept";
    std::u32string utf32 = U"kept";
    EXPECT_EQ(AnsiToWide(wide, nullptr, 5), nullptr);
    EXPECT_EQ(Utf8ToWide(wide, nullptr), nullptr);
    EXPECT_EQ(CodePageToWide(wide, nullptr, WholeText, 1252), nullptr);
    EXPECT_EQ(WideToUtf8(narrow, nullptr, WholeText), nullptr);
    EXPECT_EQ(WideToAnsi(narrow, nullptr), nullptr);
    EXPECT_EQ(CodePageToCodePage(narrow, nullptr, 3, 0, 65001), nullptr);
    EXPECT_EQ(WideToUtf32(utf32, nullptr), nullptr);
    EXPECT_EQ(Utf32ToCodePage(narrow, nullptr, 1, 0), nullptr);
    EXPECT_EQ(BytesToWide(wide, nullptr, 4), nullptr);
    EXPECT_EQ(wide, u"kept");
    EXPECT_EQ(narrow, "kept");
    EXPECT_EQ(utf32, U"kept");
}

TEST(TextConversion, LengthRulesAndReplacedOutput) {
    std::u16string wide = u"previous content";
    const char16_t* result = AnsiToWide(wide, "wms.exe", WholeText);
    EXPECT_EQ(wide, u"wms.exe");
    EXPECT_EQ(result, wide.c_str());

    // An explicit length converts NUL bytes like any other: the socket transport's
    // header lines stay apart.
    const char separated[] = {'A', '\0', 'B'};
    AnsiToWide(wide, separated, 3);
    EXPECT_EQ(wide, u"A\0B"s);

    result = AnsiToWide(wide, "ignored", 0);
    EXPECT_TRUE(wide.empty());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, u'\0');

    std::string narrow = "previous content";
    WideToUtf8(narrow, u"http://host/path?query", 16);  // cut before the question mark
    EXPECT_EQ(narrow, "http://host/path");
    WideToUtf8(narrow, u"", WholeText);
    EXPECT_TRUE(narrow.empty());
    WideToUtf8(narrow, u"a\0b", 3);
    EXPECT_EQ(narrow, "a\0b"s);
}

// Code page 0 is ISO-8859-1: all 256 bytes come back unchanged.
TEST(TextConversion, SystemCodePageIsLatin1) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::u16string wide;
    AnsiToWide(wide, all.data(), all.size());
    ASSERT_EQ(wide.size(), 256u);
    for (int unit = 0; unit < 256; ++unit)
        EXPECT_EQ(wide[unit], unit);
    std::string back;
    WideToAnsi(back, wide.data(), wide.size());
    EXPECT_EQ(back, all);

    WideToAnsi(back, u"\u20AC\U0001F600x");  // beyond U+00FF: one "?" per unit
    EXPECT_EQ(back, "???x");
}

TEST(TextConversion, WideToUtf8) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xD800", "\xEF\xBF\xBD"},  // lone high surrogate
        {u"\xD800z", "\xEF\xBF\xBDz"},
        {u"\xDC00", "\xEF\xBF\xBD"},                    // lone low surrogate
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair in the wrong order
        {u"\x7F\x80\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out;
        WideToUtf8(out, c.wide.data(), c.wide.size());
        EXPECT_EQ(out, c.utf8) << Hex(c.wide);
    }
    std::string out;
    WideToUtf8(out, u"\U0001F600", 1);  // a count that splits a pair
    EXPECT_EQ(out, "\xEF\xBF\xBD");
}

TEST(TextConversion, Utf8ToWideReplacesEachMaximalSubpart) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xE2\x82", u"\uFFFD"},  // truncated at the end
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\x80z\xFF", u"\uFFFDz\uFFFD"},
        {"a\0b"s, u"a\0b"s},
    };
    for (const auto& c : cases) {
        std::u16string out;
        Utf8ToWide(out, c.utf8.data(), c.utf8.size());
        EXPECT_EQ(out, c.wide) << Hex(c.utf8);
    }
}

TEST(TextConversion, CodePageNumbersWithoutTheConverter) {
    std::u16string wide = u"old";
    std::string narrow = "old";
    for (const CodePage utf16 : {CodePageUtf16LE, CodePageUtf16BE}) {
        const char16_t* toWide = CodePageToWide(wide, "text", WholeText, utf16);
        ASSERT_NE(toWide, nullptr);
        EXPECT_TRUE(wide.empty());
        const char* toNarrow = WideToCodePage(narrow, u"text", WholeText, utf16);
        ASSERT_NE(toNarrow, nullptr);
        EXPECT_TRUE(narrow.empty());
    }
    WideToAscii(narrow, u"\u00E9A\u0141");
    EXPECT_EQ(narrow,
              "\x69"
              "A"
              "\x41");  // the low 7 bits of each unit
    WideToCodePage(narrow, u"\u00E9", WholeText, CodePageAscii7);
    EXPECT_EQ(narrow, "\x69");
    AsciiToWide(wide, "\xE9\x80z");
    EXPECT_EQ(wide, u"\x69\0z"s);
    EXPECT_EQ(wide.size(), 3u);

    CodePageToWide(wide, "text", WholeText, 4242);  // no such code page
    EXPECT_TRUE(wide.empty());
    WideToCodePage(narrow, u"text", WholeText, 4242);
    EXPECT_TRUE(narrow.empty());
}

TEST(TextConversion, IconvCodePages) {
    std::string narrow;
    WideToCodePage(narrow, u"\u20AC\u00E9\u0100\U0001F600!", WholeText, 1252);
    EXPECT_EQ(narrow,
              "\x80\xE9??"
              "?!")
        << "a character 1252 lacks becomes its \"?\", one per unit";
    std::u16string wide;
    CodePageToWide(wide, "\x80\xE9", WholeText, 1252);
    EXPECT_EQ(wide, u"\u20AC\u00E9");

    WideToCodePage(narrow, u"\u65E5\u672C", WholeText, 932);
    EXPECT_EQ(narrow, "\x93\xFA\x96\x7B");
    CodePageToWide(wide, narrow.data(), narrow.size(), 932);
    EXPECT_EQ(wide, u"\u65E5\u672C");
    CodePageToWide(wide, "\x93", WholeText, 932);  // a truncated double-byte character
    EXPECT_EQ(wide, u"\uFFFD");

    // A stateful encoding ends back in its initial shift state.
    WideToCodePage(narrow, u"\u65E5", WholeText, 50220);
    EXPECT_EQ(narrow, "\x1B$BF|\x1B(B");
    WideToCodePage(narrow, u"\u65E5\u00E9", WholeText, 50220);
    EXPECT_EQ(narrow, "\x1B$BF|\x1B(B?");

    // EBCDIC has its own question mark.
    WideToCodePage(narrow, u"A\u20AC", WholeText, 37);
    EXPECT_EQ(narrow, "\xC1\x6F");

    // Every number of the table reaches an encoding iconv knows.
    for (const auto& entry : Detail::IconvCodePages()) {
        WideToCodePage(narrow, u"A1", WholeText, entry.number);
        EXPECT_FALSE(narrow.empty()) << entry.number << " " << entry.iconvName;
        CodePageToWide(wide, narrow.data(), narrow.size(), entry.number);
        EXPECT_EQ(wide, u"A1") << entry.number << " " << entry.iconvName;
    }
}

TEST(TextConversion, CodePageToCodePage) {
    std::string out = "old";
    AnsiToUtf8(out, "caf\xE9");
    EXPECT_EQ(out, "caf\xC3\xA9");
    Utf8ToAnsi(out, "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(out, "caf\xE9 ?");
    Utf8ToCodePage(out, "\xE2\x82\xAC", WholeText, 1252);
    EXPECT_EQ(out, "\x80");
    CodePageToUtf8(out, "\x80", WholeText, 1252);
    EXPECT_EQ(out, "\xE2\x82\xAC");
    AnsiToCodePage(out, "\xE9", WholeText, 1251);
    EXPECT_EQ(out, "?");
    CodePageToAnsi(out, "\xC0", WholeText, 1251);  // Cyrillic A has no Latin-1 byte
    EXPECT_EQ(out, "?");
    CodePageToCodePage(out, "a\0b", 3, 0, 65001);
    EXPECT_EQ(out, "a\0b"s);
}

TEST(TextConversion, WideToCodePageBytes) {
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_EQ(&WideToCodePageBytes(bytes, u"\0ab", 3, 65001), &bytes);
    EXPECT_TRUE(bytes.empty()) << "a first NUL unit gives nothing, whatever the length";
    bytes = {1};
    WideToUtf8Bytes(bytes, nullptr, 4);
    EXPECT_TRUE(bytes.empty());

    WideToUtf8Bytes(bytes, u"\u00E9");
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xC3, 0xA9}));
    WideToAnsiBytes(bytes, u"a\0\u00E9", 3);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 0, 0xE9}));
    WideToAsciiBytes(bytes, u"\u00E9");
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x69}));
    WideToCodePageBytes(bytes, u"x", WholeText, CodePageUtf16BE);
    EXPECT_TRUE(bytes.empty());
    WideToCodePageBytes(bytes, u"\u20AC", WholeText, 1252);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80}));
}

}  // namespace
