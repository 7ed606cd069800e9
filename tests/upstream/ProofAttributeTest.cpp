#include "upstream/ProofAttribute.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {
constexpr char ConstantText[] = "0123456789abcdefghijklm";
const std::span<const std::uint8_t> Constant(reinterpret_cast<const std::uint8_t*>(ConstantText), 23);

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The 24 base64 characters of the last xcga attribute.
std::u16string Proof(std::u16string_view withAttribute) {
    EXPECT_TRUE(withAttribute.ends_with(u"==\""));
    return std::u16string(withAttribute.substr(withAttribute.size() - 25, 24));
}

// Expected attributes are independent MD5 computations over the concatenated UTF-8
// inputs (parameters, script path before "?", target path before "?", constant):
//   printf '<bytes>' | openssl md5 -binary | base64
struct KnownProof {
    const char* name;
    std::u16string value;
    EnvironmentBlock environment;
    std::u16string target;
    const char* base64;  // of MD5 over the bytes in the comment beside each case
};

TEST(ProofAttribute, MatchesAnIndependentMd5OfTheFourInputs) {
    const KnownProof cases[] = {
        // 'username="ann", realm="maps", nonce="n1", uri="/cgi-bin/wms.exe?SERVICE=WMS",
        //  response="6629fae49393a05397450978507c4ef1"' '/cgi-bin/wms.exe'
        // '/Tessarant/9.1/Services/OGC/WMS' '0123456789abcdefghijklm'
        {"typical",
         u"Digest username=\"ann\", realm=\"maps\", nonce=\"n1\", uri=\"/cgi-bin/wms.exe?SERVICE=WMS\", "
         u"response=\"6629fae49393a05397450978507c4ef1\"",
         {u"HTTP_HOST=example", u"SCRIPT_NAME=/cgi-bin/wms.exe"},
         u"/Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities",
         "igVYPam31j4hM/BS7lxl7w=="},
        // 'username="j\xc3\xb6rg"' '/cgi-bin/k\xc3\xa4rte.exe' '/Tessarant/\xe4\xb8\xad' constant:
        // UTF-8 of every wide input; a target without "?" is fed whole.
        {"non-ASCII",
         u"Digest username=\"j\u00F6rg\"",
         {u"SCRIPT_NAME=/cgi-bin/k\u00E4rte.exe?x=1"},
         u"/Tessarant/\u4E2D",
         "Fe/Lt6sMdWzsdVJIHRg2tw=="},
        // '/rest/a' constant: nothing after the scheme, no SCRIPT_NAME.
        {"empty inputs", u"Digest ", {u"PATH=/bin"}, u"/rest/a", "bOWh0XpzcbqKpEepXQMU2Q=="},
        // A SCRIPT_NAME that begins with "?" contributes nothing either.
        {"script is a query", u"Digest ", {u"SCRIPT_NAME=?a=b"}, u"/rest/a", "bOWh0XpzcbqKpEepXQMU2Q=="},
        // 'a\xef\xbf\xbdb' '/s' '/t' constant: a lone surrogate becomes U+FFFD.
        {"lone surrogate",
         std::u16string(u"Digest a") + char16_t(0xD800) + u"b",
         {u"SCRIPT_NAME=/s"},
         u"/t?q",
         "yXjJCaGYjJa7QmtchP/aAw=="},
    };
    for (const KnownProof& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppendProofAttribute(c.value, &c.environment, c.target, Constant),
                  c.value + u", xcga=\"" + Ascii(c.base64) + u"\"");
    }
}

TEST(ProofAttribute, BindsEveryInput) {
    const EnvironmentBlock environment{u"SCRIPT_NAME=/cgi-bin/wms.exe"};
    const std::u16string value = u"Digest username=\"ann\", response=\"01\"";
    const std::u16string target = u"/T/WMS?x=1";
    const std::u16string base = AppendProofAttribute(value, &environment, target, Constant);

    // The scheme's spelling and the queries are not part of the proof.
    EXPECT_EQ(Proof(AppendProofAttribute(u"DIGEST username=\"ann\", response=\"01\"", &environment, target, Constant)),
              Proof(base));
    const EnvironmentBlock withQuery{u"SCRIPT_NAME=/cgi-bin/wms.exe?y=2"};
    EXPECT_EQ(AppendProofAttribute(value, &withQuery, u"/T/WMS?other", Constant), base);

    std::array<std::uint8_t, 23> otherConstant{};
    std::memcpy(otherConstant.data(), ConstantText, 23);
    otherConstant[22] ^= 1;
    const EnvironmentBlock otherScript{u"SCRIPT_NAME=/cgi-bin/wfs.exe"};
    const std::u16string changed[] = {
        AppendProofAttribute(u"Digest username=\"bob\", response=\"01\"", &environment, target, Constant),
        AppendProofAttribute(value, &otherScript, target, Constant),
        AppendProofAttribute(value, &environment, u"/T/WFS?x=1", Constant),
        AppendProofAttribute(value, &environment, target, otherConstant),
    };
    for (const std::u16string& other : changed)
        EXPECT_NE(Proof(other), Proof(base));
}

TEST(ProofAttribute, ClientAttributeIsProvenAndKept) {
    const EnvironmentBlock environment{u"SCRIPT_NAME=/s"};
    const std::u16string first = AppendProofAttribute(u"Digest a=1", &environment, u"/t", Constant);
    const std::u16string second = AppendProofAttribute(first, &environment, u"/t", Constant);
    ASSERT_EQ(second.size(), first.size() + 33);
    EXPECT_TRUE(second.starts_with(first + u", xcga=\""));
    EXPECT_NE(Proof(second), Proof(first));
}

TEST(ProofAttribute, RefusesAMissingProofConstant) {
    const EnvironmentBlock environment{u"SCRIPT_NAME=/s"};
    EXPECT_THROW(AppendProofAttribute(u"Digest a=1", &environment, u"/t", {}), DigestError);
    EXPECT_THROW(AppendProofAttribute(u"Digest a=1", &environment, u"/t", Constant.first(22)), DigestError);
}
}  // namespace
