#include "upstream/ProofAttribute.h"

#include "lib/base64/Base64.h"
#include "lib/text/TextConv.h"
#include "request/GatewayRequest.h"

#include <nettle/md5.h>

#include <new>
#include <string>
#include <vector>

namespace {
std::u16string_view BeforeQuery(std::u16string_view url) { return url.substr(0, url.find(u'?')); }

void FeedUtf8(md5_ctx& context, std::u16string_view text) {
    std::string bytes;
    LibTextConv::WideToUtf8(bytes, text.data(), text.size());
    md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}
}  // namespace

std::u16string AppendProofAttribute(std::u16string_view value, const EnvironmentBlock* environment,
                                    std::u16string_view target, std::span<const std::uint8_t> proofConstant) {
    // A proof over a missing or truncated constant can never match the server's,
    // and must not be mistaken for one.
    if (proofConstant.size() != ProofConstantSize) throw DigestError("no proof constant");

    constexpr std::size_t schemeLength = 7;  // "Digest "
    const std::u16string_view parameters = value.size() > schemeLength ? value.substr(schemeLength) : u"";
    const std::u16string_view scriptPath =
        environment ? BeforeQuery(LookupCgiVariable(environment, u"SCRIPT_NAME", u"")) : std::u16string_view();
    const std::u16string_view targetPath = BeforeQuery(target);

    // MD5 is linked in: one digest per request does not justify loading a
    // cryptography library at run time.
    md5_ctx context;
    md5_init(&context);
    FeedUtf8(context, parameters);
    FeedUtf8(context, scriptPath);
    FeedUtf8(context, targetPath);
    md5_update(&context, proofConstant.size(), proofConstant.data());
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof digest, digest);

    std::string encoded;
    LibBase64::EncodeToString(encoded, digest, sizeof digest, 0);

    std::u16string result;
    result.reserve(value.size() + 9 + encoded.size());
    result.append(value);
    result.append(u", xcga=\"");
    for (const char c : encoded)
        result.push_back(static_cast<unsigned char>(c));
    result.push_back(u'"');
    return result;
}
