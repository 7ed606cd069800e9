#pragma once
// Registry of the well-known HTTP header names: one constant per name, a table of
// the same names in lookup order for a case-insensitive search, and the split of a
// header line into name and value.
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace LibHttpProto {

// Raised by AHeaders::SplitHeader for a line without the ": " that ends a field name.
class MissingSeparatorException : public std::runtime_error {
public:
    MissingSeparatorException();
};

class AHeaders {
public:
    // Views over NUL-terminated constant storage, constant-initialised and so valid
    // before main; data() may also be used as a NUL-terminated wide string. They are
    // defined beside SortedNames, so any use of the registry links the start-up
    // initialiser that sorts it.
    static const std::u16string_view AcceptEncoding;
    static const std::u16string_view AccessControlAllowCredentials;
    static const std::u16string_view AccessControlAllowHeaders;
    static const std::u16string_view AccessControlAllowMethods;
    static const std::u16string_view AccessControlAllowOrigin;
    static const std::u16string_view AccessControlMaxAge;
    static const std::u16string_view AccessControlRequestHeaders;
    static const std::u16string_view AccessControlRequestMethod;
    static const std::u16string_view Authorization;
    static const std::u16string_view CacheControl;
    static const std::u16string_view Connection;
    static const std::u16string_view ContentDisposition;
    static const std::u16string_view ContentEncoding;
    static const std::u16string_view ContentLength;
    static const std::u16string_view ContentType;
    static const std::u16string_view Expect;
    static const std::u16string_view Expires;
    static const std::u16string_view Host;
    static const std::u16string_view Origin;
    static const std::u16string_view Pragma;
    static const std::u16string_view Server;
    static const std::u16string_view SoapAction;
    static const std::u16string_view UserAgent;
    static const std::u16string_view Vary;
    static const std::u16string_view WwwAuthenticate;
    static const std::u16string_view XForwardedHost;
    static const std::u16string_view XForwardedPath;
    static const std::u16string_view XForwardedPort;
    static const std::u16string_view XForwardedProto;
    static const std::u16string_view XHttpMethodOverride;
    static const std::u16string_view XNorvaleTessarantCommitDetails;
    static const std::u16string_view XNorvaleTessarantParentResourceInfo;
    static const std::u16string_view XRequestedWith;

    static constexpr std::size_t NameCount = 33;

    // The names in registry order (IsOrderedBefore). All views are empty until the
    // start-up initialiser has run, before main; read-only afterwards.
    static std::array<std::u16string_view, NameCount> SortedNames;

    // Registry order: shorter names first; names of one length by their units with
    // ASCII lower-case letters folded to upper case, compared as unsigned 16-bit values.
    static bool IsOrderedBefore(std::u16string_view a, std::u16string_view b) noexcept;

    // On a match under the registry order, stores the registry's own spelling and
    // returns true; otherwise returns false and leaves `result` unchanged.
    static bool LookupName(std::u16string_view& result, std::u16string_view name);

    // "Name: value" -> {"Name", "value"}, views into `line`, nothing trimmed. The
    // separator is the first ": "; a colon without a following space is part of the
    // name. Throws MissingSeparatorException when there is none.
    static std::pair<std::u16string_view, std::u16string_view> SplitHeader(std::u16string_view line);
};

}  // namespace LibHttpProto
