/*
 * Tests AHeaders, a table of header-name constants held as NUL-terminated 16-bit string views.
 * SortedNames lists the constants' own storage in registry order, set by IsOrderedBefore: shorter
 * names first, then units compared with only ASCII letters folded. LookupName finds a name in that
 * table without regard to ASCII case and hands back the table's spelling, leaving its result alone
 * on a miss. SplitHeader splits a line at a colon followed by a space into views of the line, and
 * throws MissingSeparatorException when there is none.
 */
#include "lib/httpproto/AHeaders.h"

#include "support/WideText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LibHttpProto::AHeaders;
using LibHttpProto::MissingSeparatorException;

// Reading the unit just past size is valid only because each constant is NUL-terminated; the test
// checks that unit.
TEST(AHeaders, ConstantsAreNulTerminatedViews) {
    for (const auto name : AHeaders::SortedNames) {
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.data()[name.size()], u'\0') << Printable(name);
    }
    EXPECT_EQ(AHeaders::XForwardedProto, u"X-Forwarded-Proto");
    EXPECT_EQ(AHeaders::XForwardedHost, u"X-Forwarded-Host");
    EXPECT_EQ(AHeaders::XForwardedPort, u"X-Forwarded-Port");
    EXPECT_EQ(AHeaders::XForwardedPath, u"X-Forwarded-Path");
    // One constant is checked by its length only.
    EXPECT_EQ(AHeaders::XNorvaleTessarantParentResourceInfo.size(), 40u);
}

// Position in the lookup table of every name, counted from 1, as the registry
// order (length first, then ASCII-folded units) puts them.
TEST(AHeaders, SortedNamesAreInRegistryOrderFromStartUp) {
    const std::vector<std::pair<std::u16string_view, int>> expected = {
        {u"Accept-Encoding", 15},
        {u"Access-Control-Allow-Credentials", 31},
        {u"Access-Control-Allow-Headers", 27},
        {u"Access-Control-Allow-Methods", 28},
        {u"Access-Control-Allow-Origin", 26},
        {u"Access-Control-Max-Age", 24},
        {u"Access-Control-Request-Headers", 30},
        {u"Access-Control-Request-Method", 29},
        {u"Authorization", 12},
        {u"Cache-Control", 13},
        {u"Connection", 8},
        {u"Content-Disposition", 23},
        {u"Content-Encoding", 16},
        {u"Content-Length", 14},
        {u"Content-Type", 11},
        {u"Expect", 3},
        {u"Expires", 7},
        {u"Host", 1},
        {u"Origin", 4},
        {u"Pragma", 5},
        {u"Server", 6},
        {u"SOAPAction", 9},
        {u"User-Agent", 10},
        {u"Vary", 2},
        {u"WWW-Authenticate", 17},
        {u"X-Forwarded-Host", 18},
        {u"X-Forwarded-Path", 19},
        {u"X-Forwarded-Port", 20},
        {u"X-Forwarded-Proto", 22},
        {u"X-HTTP-Method-Override", 25},
        {u"X-Norvale-Tessarant-Commit-Details", 32},
        {u"X-Norvale-Tessarant-Parent-Resource-Info", 33},
        {u"X-Requested-With", 21}};
    // Equal sizes mean every table entry is checked against one expected name.
    ASSERT_EQ(expected.size(), AHeaders::SortedNames.size());
    for (const auto& [name, position] : expected)
        EXPECT_EQ(AHeaders::SortedNames[position - 1], name) << Printable(name);
    // The table holds the constants' own storage, not copies.
    EXPECT_EQ(AHeaders::SortedNames[0].data(), AHeaders::Host.data());
}

TEST(AHeaders, RegistryOrderComparesLengthThenFoldedUnits) {
    // Length decides first: "Vary" comes before "Expect" though "V" is after "E".
    EXPECT_TRUE(AHeaders::IsOrderedBefore(u"Vary", u"Expect"));
    EXPECT_TRUE(AHeaders::IsOrderedBefore(u"Host", u"Vary"));
    // Names that differ only in ASCII case are equal, so neither is ordered before the other.
    EXPECT_FALSE(AHeaders::IsOrderedBefore(u"host", u"HOST"));
    EXPECT_FALSE(AHeaders::IsOrderedBefore(u"HOST", u"host"));
    // Only ASCII letters fold: '_' (0x5F) stands between the upper-case (0x41-0x5A)
    // and lower-case letters, so it sorts after "z" folded to "Z".
    EXPECT_TRUE(AHeaders::IsOrderedBefore(u"z", u"_"));
    // Units compare unsigned: U+00E9 after any ASCII letter; and it is not folded,
    // so U+00E9 and U+00C9 stay two names.
    EXPECT_TRUE(AHeaders::IsOrderedBefore(u"z", u"\u00e9"));
    // U+00C9 comes before U+00E9 by plain unsigned value.
    EXPECT_TRUE(AHeaders::IsOrderedBefore(u"\u00c9", u"\u00e9"));
    EXPECT_FALSE(AHeaders::IsOrderedBefore(u"\u00e9", u"\u00c9"));
}

// Every case variant maps to the ContentLength constant's own storage, not to a copy of the query.
TEST(AHeaders, LookupNameIgnoresAsciiCaseAndGivesTheRegistrySpelling) {
    for (const std::u16string_view query :
         {u"Content-Length", u"content-length", u"CONTENT-LENGTH", u"cOnTeNt-LeNgTh"}) {
        std::u16string_view result;
        ASSERT_TRUE(AHeaders::LookupName(result, query)) << Printable(query);
        EXPECT_EQ(result.data(), AHeaders::ContentLength.data());
        EXPECT_EQ(result.size(), AHeaders::ContentLength.size());
    }
    // Each table entry finds itself, so no entry is out of the order the lookup relies on.
    for (const auto name : AHeaders::SortedNames) {
        std::u16string_view result;
        EXPECT_TRUE(AHeaders::LookupName(result, name)) << Printable(name);
        EXPECT_EQ(result, name);
    }
}

TEST(AHeaders, LookupNameMissesLeaveTheResultAlone) {
    const std::u16string_view misses[] = {
        u"Content-Lengt",     // one letter short
        u"X-Forwarded-",      // the forwarding names' common prefix
        u"X-Forwarded-Prot",  // same length as X-Forwarded-Host, between the entries
        u"Content_Length",    // '_' does not stand for '-'
        u"",
        u"Zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",  // past the last entry
        u"A",                                                // before the first entry
    };
    // The result is set beforehand so the test can see that a miss does not touch it.
    for (const auto query : misses) {
        std::u16string_view result = u"unchanged";
        EXPECT_FALSE(AHeaders::LookupName(result, query)) << Printable(query);
        EXPECT_EQ(result, u"unchanged");
    }
}

// A line is split at the first colon that is followed by a space: "Odd:name" keeps its inner
// colon, only one space is dropped after the separator, trailing space stays in the value, and the
// name may be empty.
TEST(AHeaders, SplitHeaderCases) {
    struct Case {
        std::u16string_view line, name, value;
    };
    const Case cases[] = {
        {u"Content-Type: text/xml", u"Content-Type", u"text/xml"},
        {u"X-Empty: ", u"X-Empty", u""},
        {u"Odd:name: value", u"Odd:name", u"value"},
        {u"Spaced:  value ", u"Spaced", u" value "},
        {u": value", u"", u"value"},
        {u": ", u"", u""},
    };
    for (const auto& c : cases) {
        const auto [name, value] = AHeaders::SplitHeader(c.line);
        EXPECT_EQ(name, c.name) << Printable(c.line);
        EXPECT_EQ(value, c.value) << Printable(c.line);
        // Views into the line itself.
        EXPECT_EQ(name.data(), c.line.data());
    }
}

TEST(AHeaders, SplitHeaderWithoutSeparatorThrowsItsMessage) {
    // None of these lines has a colon followed by a space, the empty line included, and each one
    // throws with the same exact message.
    for (const std::u16string_view line : {u"Host:example.org", u"no colon at all", u":", u"", u"Name :value"}) {
        try {
            AHeaders::SplitHeader(line);
            ADD_FAILURE() << "no exception for " << Printable(line);
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "LibHttpProto::AHeaders::SplitHeader(): Failed to locate separator \":\"");
        }
    }
    // The exception thrown is MissingSeparatorException, which the catch above reaches as a
    // std::exception.
    EXPECT_THROW(AHeaders::SplitHeader(u"a:b"), MissingSeparatorException);
}

}  // namespace
