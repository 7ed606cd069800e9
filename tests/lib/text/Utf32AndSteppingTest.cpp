#include "lib/text/TextConv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace LibTextConv;
using namespace std::string_literals;

TEST(Utf32Conversion, WideToUtf32) {
    struct Case {
        std::u16string wide;
        std::u32string utf32;
    };
    const Case cases[] = {
        {u"A\U0001F600z", U"A\U0001F600z"},
        {u"\xD800"
         u"A",
         U"\x10041"},              // a high surrogate pairs with whatever unit follows
        {u"ab\xD83D", U"ab"},      // and is dropped at the end
        {u"\xDC00x", U"\xDC00x"},  // a lone low surrogate is its own value
        {u"a\0b"s, U"a\0b"s},
    };
    for (const auto& c : cases) {
        std::u32string out = U"old";
        const char32_t* result = WideToUtf32(out, c.wide.data(), c.wide.size());
        EXPECT_EQ(out, c.utf32);
        EXPECT_EQ(result, out.c_str());
    }
    std::u32string out;
    WideToUtf32(out, u"ab\0cd");
    EXPECT_EQ(out, U"ab");
}

TEST(Utf32Conversion, Utf32ToWide) {
    struct Case {
        std::u32string utf32;
        std::u16string wide;
    };
    const Case cases[] = {
        {U"A\U0001F600\U0010FFFF", u"A\U0001F600\U0010FFFF"},
        {U"\xFFFF", u"\xFFFF"},
        {U"\x110000", u"\xD800\xDC00"},  // past U+10FFFF: encoded from its bits, as U+10000
        {U"\x200041", u"A"},             // no bit of 0x1F0000: its low 16 bits
    };
    for (const auto& c : cases) {
        std::u16string out;
        Utf32ToWide(out, c.utf32.data(), c.utf32.size());
        EXPECT_EQ(out, c.wide);
    }
    std::u16string out;
    Utf32ToWide(out, U"ab\0cd");
    EXPECT_EQ(out, u"ab");
}

TEST(Utf32Conversion, RawBufferForms) {
    const char32_t source[] = {U'A', U'\U0001F600', U'B'};
    char16_t units[4] = {};
    EXPECT_EQ(Utf32ToUtf16Units(3, source, 0, nullptr), 4u);
    EXPECT_EQ(Utf32ToUtf16Units(3, source, 2, units), 1u) << "a pair that does not fit is not split";
    EXPECT_EQ(Utf32ToUtf16Units(3, source, 4, units), 4u);
    EXPECT_EQ(std::u16string(units, 4), u"A\U0001F600B");

    char32_t points[3] = {};
    EXPECT_EQ(Utf16ToUtf32Units(4, units, 0, nullptr), 3u);
    EXPECT_EQ(Utf16ToUtf32Units(4, units, 2, points), 2u);
    EXPECT_EQ(Utf16ToUtf32Units(4, units, 3, points), 3u);
    EXPECT_EQ(std::u32string(points, 3), U"A\U0001F600B");
}

TEST(Utf32Conversion, ThroughCodePages) {
    std::u32string utf32;
    Utf8ToUtf32(utf32, "\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(utf32, U"\U0001F600\u00E9");
    AnsiToUtf32(utf32, "\xE9");
    EXPECT_EQ(utf32, U"\u00E9");
    CodePageToUtf32(utf32, "\x80", WholeText, 1252);
    EXPECT_EQ(utf32, U"\u20AC");

    std::string narrow;
    Utf32ToUtf8(narrow, U"\U0001F600");
    EXPECT_EQ(narrow, "\xF0\x9F\x98\x80");
    Utf32ToAnsi(narrow, U"\u00E9\U0001F600");
    EXPECT_EQ(narrow, "\xE9??");
    Utf32ToCodePage(narrow, U"\u20AC", WholeText, 1252);
    EXPECT_EQ(narrow, "\x80");
}

TEST(TextStepping, Utf16AndSurrogates) {
    EXPECT_EQ(SurrogateKind(u'A'), 0);
    EXPECT_EQ(SurrogateKind(0xD800), 1);
    EXPECT_EQ(SurrogateKind(0xDBFF), 1);
    EXPECT_EQ(SurrogateKind(0xDC00), 2);
    EXPECT_EQ(SurrogateKind(0xDFFF), 2);
    EXPECT_EQ(SurrogateKind(0xE000), 0);

    const char16_t text[] = u"a\U0001F600b\xD800";
    EXPECT_EQ(NextUtf16(nullptr), nullptr);
    EXPECT_EQ(NextUtf16(text), text + 1);
    EXPECT_EQ(NextUtf16(text + 1), text + 3);
    EXPECT_EQ(NextUtf16(text + 3), text + 4);
    EXPECT_EQ(NextUtf16(text + 4), text + 5) << "never past the terminator";
}

TEST(TextStepping, Utf8) {
    const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\x80\x80";
    const char* const euro = text + 3;
    const char* const emoji = text + 6;
    const char* const z = text + 10;
    EXPECT_EQ(NextUtf8(nullptr), nullptr);
    EXPECT_EQ(NextUtf8(text + sizeof(text) - 1), nullptr) << "at the NUL";
    EXPECT_EQ(NextUtf8(text), text + 1);
    EXPECT_EQ(NextUtf8(text + 1), euro);
    EXPECT_EQ(NextUtf8(euro), emoji);
    EXPECT_EQ(NextUtf8(emoji), z);
    EXPECT_EQ(NextUtf8(z + 1), text + sizeof(text) - 1) << "continuation bytes up to the NUL";

    EXPECT_EQ(PrevUtf8(nullptr, z), nullptr);
    EXPECT_EQ(PrevUtf8(text, nullptr), nullptr);
    EXPECT_EQ(PrevUtf8(text, text), nullptr);
    EXPECT_EQ(PrevUtf8(text, text + 1), text);
    EXPECT_EQ(PrevUtf8(text, euro), text + 1);
    EXPECT_EQ(PrevUtf8(text, z), emoji);
    EXPECT_EQ(PrevUtf8(text, z + 1), z);
    EXPECT_EQ(PrevUtf8(text + 2, euro), nullptr) << "only continuation bytes from begin on";
}

TEST(TextStepping, TerminatedWideAndLengths) {
    std::u16string out = u"old";
    const char16_t text[] = u"abc";
    EXPECT_EQ(TerminatedWide(out, text, WholeText), text);
    EXPECT_EQ(TerminatedWide(out, text, 3), text);
    EXPECT_EQ(TerminatedWide(out, nullptr, 3), nullptr);
    EXPECT_EQ(out, u"old");
    const char16_t* copy = TerminatedWide(out, text, 2);
    EXPECT_EQ(copy, out.c_str());
    EXPECT_EQ(out, u"ab");

    EXPECT_EQ(TextLength(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(TextLength("abc"), 3u);
    EXPECT_EQ(TextLength(u"ab\0c"), 2u);
    EXPECT_EQ(TextLength(U"abcd"), 4u);
}

}  // namespace
