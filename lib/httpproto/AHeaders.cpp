/*
 * Defines canonical spellings for HTTP header names and a case-insensitive lookup that maps any
 * spelling to its canonical form. During static initialisation the names are sorted by
 * IsOrderedBefore into SortedNames, and LookupName binary-searches that array with the same
 * ordering. The constants are constant-initialised, so they can be read at any time. Lookups,
 * however, find a name only once this translation unit's initialiser has run. Until then every
 * entry is an empty view, and any lookup of a non-empty name returns false.
 */
#include "lib/httpproto/AHeaders.h"

#include <algorithm>

namespace LibHttpProto {

// Each constant views a string literal, so the view stays valid for the whole program and
// LookupName can hand it out.
constinit const std::u16string_view AHeaders::AcceptEncoding = u"Accept-Encoding";
constinit const std::u16string_view AHeaders::AccessControlAllowCredentials = u"Access-Control-Allow-Credentials";
constinit const std::u16string_view AHeaders::AccessControlAllowHeaders = u"Access-Control-Allow-Headers";
constinit const std::u16string_view AHeaders::AccessControlAllowMethods = u"Access-Control-Allow-Methods";
constinit const std::u16string_view AHeaders::AccessControlAllowOrigin = u"Access-Control-Allow-Origin";
constinit const std::u16string_view AHeaders::AccessControlMaxAge = u"Access-Control-Max-Age";
constinit const std::u16string_view AHeaders::AccessControlRequestHeaders = u"Access-Control-Request-Headers";
constinit const std::u16string_view AHeaders::AccessControlRequestMethod = u"Access-Control-Request-Method";
constinit const std::u16string_view AHeaders::Authorization = u"Authorization";
constinit const std::u16string_view AHeaders::CacheControl = u"Cache-Control";
constinit const std::u16string_view AHeaders::Connection = u"Connection";
constinit const std::u16string_view AHeaders::ContentDisposition = u"Content-Disposition";
constinit const std::u16string_view AHeaders::ContentEncoding = u"Content-Encoding";
constinit const std::u16string_view AHeaders::ContentLength = u"Content-Length";
constinit const std::u16string_view AHeaders::ContentType = u"Content-Type";
constinit const std::u16string_view AHeaders::Expect = u"Expect";
constinit const std::u16string_view AHeaders::Expires = u"Expires";
constinit const std::u16string_view AHeaders::Host = u"Host";
constinit const std::u16string_view AHeaders::Origin = u"Origin";
constinit const std::u16string_view AHeaders::Pragma = u"Pragma";
constinit const std::u16string_view AHeaders::Server = u"Server";
constinit const std::u16string_view AHeaders::SoapAction = u"SOAPAction";
constinit const std::u16string_view AHeaders::UserAgent = u"User-Agent";
constinit const std::u16string_view AHeaders::Vary = u"Vary";
constinit const std::u16string_view AHeaders::WwwAuthenticate = u"WWW-Authenticate";
constinit const std::u16string_view AHeaders::XForwardedHost = u"X-Forwarded-Host";
constinit const std::u16string_view AHeaders::XForwardedPath = u"X-Forwarded-Path";
constinit const std::u16string_view AHeaders::XForwardedPort = u"X-Forwarded-Port";
constinit const std::u16string_view AHeaders::XForwardedProto = u"X-Forwarded-Proto";
constinit const std::u16string_view AHeaders::XHttpMethodOverride = u"X-HTTP-Method-Override";
constinit const std::u16string_view AHeaders::XNorvaleTessarantCommitDetails = u"X-Norvale-Tessarant-Commit-Details";
constinit const std::u16string_view AHeaders::XNorvaleTessarantParentResourceInfo =
    u"X-Norvale-Tessarant-Parent-Resource-Info";
constinit const std::u16string_view AHeaders::XRequestedWith = u"X-Requested-With";

// Constant-initialised to empty views; the initialiser below fills it.
std::array<std::u16string_view, AHeaders::NameCount> AHeaders::SortedNames{};

namespace {

// Only a to z are folded. Every other unit, non-ASCII letters included, compares as it is, so "é"
// and "É" stay different.
constexpr char16_t FoldAsciiLetter(char16_t unit) noexcept {
    return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
}

// Lives in the same translation unit as the constants, SortedNames and LookupName:
// a program that uses any of them links this object too, even from a static archive.
struct SortedNamesInitializer {
    SortedNamesInitializer() {
        // Only names listed here enter SortedNames. A constant left out of this list cannot be
        // found by LookupName, and the order of the list does not matter because it is sorted
        // next.
        std::array<std::u16string_view, AHeaders::NameCount> names = {AHeaders::AcceptEncoding,
                                                                      AHeaders::AccessControlAllowCredentials,
                                                                      AHeaders::AccessControlAllowHeaders,
                                                                      AHeaders::AccessControlAllowMethods,
                                                                      AHeaders::AccessControlAllowOrigin,
                                                                      AHeaders::AccessControlMaxAge,
                                                                      AHeaders::AccessControlRequestHeaders,
                                                                      AHeaders::AccessControlRequestMethod,
                                                                      AHeaders::Authorization,
                                                                      AHeaders::CacheControl,
                                                                      AHeaders::Connection,
                                                                      AHeaders::ContentDisposition,
                                                                      AHeaders::ContentEncoding,
                                                                      AHeaders::ContentLength,
                                                                      AHeaders::ContentType,
                                                                      AHeaders::Expect,
                                                                      AHeaders::Expires,
                                                                      AHeaders::Host,
                                                                      AHeaders::Origin,
                                                                      AHeaders::Pragma,
                                                                      AHeaders::Server,
                                                                      AHeaders::SoapAction,
                                                                      AHeaders::UserAgent,
                                                                      AHeaders::Vary,
                                                                      AHeaders::WwwAuthenticate,
                                                                      AHeaders::XForwardedHost,
                                                                      AHeaders::XForwardedPath,
                                                                      AHeaders::XForwardedPort,
                                                                      AHeaders::XForwardedProto,
                                                                      AHeaders::XHttpMethodOverride,
                                                                      AHeaders::XNorvaleTessarantCommitDetails,
                                                                      AHeaders::XNorvaleTessarantParentResourceInfo,
                                                                      AHeaders::XRequestedWith};
        std::sort(names.begin(), names.end(), AHeaders::IsOrderedBefore);
        AHeaders::SortedNames.fill(std::u16string_view{});
        std::copy(names.begin(), names.end(), AHeaders::SortedNames.begin());
    }
};

// This namespace-scope object's constructor runs during this translation unit's dynamic
// initialisation and fills SortedNames.
const SortedNamesInitializer sortedNamesInitializer;

}  // namespace

bool AHeaders::IsOrderedBefore(std::u16string_view a, std::u16string_view b) noexcept {
    // Length decides first: names of different lengths can never match, and "Vary" sorts before
    // "Origin" despite its later first letter.
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t left = FoldAsciiLetter(a[i]);
        const char16_t right = FoldAsciiLetter(b[i]);
        // Units are compared after folding, so "content-type" and "Content-Type" tie at every
        // unit. A hyphen (0x2D) sorts before any letter.
        if (left != right) return left < right;
    }
    // Names equal under folding are not ordered before each other, which keeps the ordering
    // irreflexive as std::sort and std::lower_bound require.
    return false;
}

bool AHeaders::LookupName(std::u16string_view& result, std::u16string_view name) {
    // lower_bound gives the first entry not ordered before name. That entry matches only if name
    // is not ordered before it either, meaning the two are equal ignoring ASCII case.
    const auto found = std::lower_bound(SortedNames.begin(), SortedNames.end(), name, IsOrderedBefore);
    if (found == SortedNames.end() || IsOrderedBefore(name, *found)) return false;
    // result is written only on a match and receives the canonical spelling: looking up
    // u"content-length" yields u"Content-Length".
    result = *found;
    return true;
}

}  // namespace LibHttpProto
