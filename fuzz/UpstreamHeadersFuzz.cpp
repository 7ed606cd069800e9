// The header block the server gets, from a CGI environment that has passed the
// client-input rules: every line a whole "Name: value" line, and nothing that is
// never forwarded.
//
// Input: environment entries each ended by NUL, an empty entry, then a byte of
// flags (bit 0: Authorization is forwarded, bit 1: https).
#include "FuzzSupport.h"

#include "request/GatewayRequest.h"
#include "request/UpstreamRequest.h"
#include "upstream/ProofAttribute.h"
#include "upstream/UpstreamHeaders.h"

#include <string>
#include <vector>

namespace {
// Client headers that never reach the server, whatever the client sends; the
// names its Connection header lists are added per request (RFC 9110, section 7.6.1).
constexpr std::u16string_view kNeverForwarded[] = {u"Connection"};

// 23 bytes: the constant a forwarded Digest Authorization is proven with.
constexpr std::uint8_t kProofConstant[ProofConstantSize] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest;
    const EnvironmentBlock environment =
        HostEnvironment(SplitEnvironment(std::string_view(reinterpret_cast<const char*>(data), size), rest));
    const bool forwardAuthorization = rest.empty() || (rest[0] & 1) != 0;
    const bool secure = !rest.empty() && (rest[0] & 2) != 0;

    // Only what the client-input rules let through is ever built into a block.
    const GatewayRequest request(GatewaySettings{}, &environment);
    UpstreamRequest upstream;
    if (CompleteRequest(
            request, [](void*, std::size_t) { return std::size_t{0}; }, upstream))
        return 0;

    DiagnosticLog log;
    std::u16string block;
    try {
        block = BuildUpstreamHeaders(log, &environment, upstream.extraHeaders, upstream.target, upstream.publicEndpoint,
                                     forwardAuthorization, secure, kProofConstant);
    } catch (const DigestError&) {
        return 0;  // a Digest header whose proof cannot be made stops the request
    }

    std::vector<std::u16string_view> lines;
    FUZZ_CHECK(SplitCrLfLines(block, lines), "a line of the header block holds CR, LF or NUL, or has no CR LF");

    std::vector<std::u16string> neverForwarded(std::begin(kNeverForwarded), std::end(kNeverForwarded));
    if (const auto connection = LookupCgiVariable(&environment, u"HTTP_CONNECTION"))
        for (std::u16string& name : ConnectionOptions(*connection))
            neverForwarded.push_back(std::move(name));
    if (!forwardAuthorization) neverForwarded.emplace_back(u"Authorization");

    for (const std::u16string_view line : lines) {
        const std::size_t colon = line.find(u':');
        FUZZ_CHECK(colon != std::u16string_view::npos, "a header line without a colon");
        const std::u16string_view name = line.substr(0, colon);
        FUZZ_CHECK(IsToken(name), "a header line whose name is not a token");
        FUZZ_CHECK(line.substr(colon).starts_with(u": "), "a header line without \": \" after its name");
        for (const std::u16string& never : neverForwarded)
            FUZZ_CHECK(!SameFieldName(name, never), "a header that is never forwarded was forwarded");
    }
    return 0;
}
