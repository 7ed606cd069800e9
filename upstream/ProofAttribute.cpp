#include "upstream/ProofAttribute.h"

#include "lib/base64/Base64.h"
#include "lib/text/TextConv.h"
#include "platform/Crypto.h"
#include "request/GatewayRequest.h"

#include <new>
#include <string>
#include <vector>

namespace {
std::u16string_view BeforeQuery(std::u16string_view url) { return url.substr(0, url.find(u'?')); }

void FeedUtf8(const CryptoEntryPoints& crypto, EVP_MD_CTX* context, std::u16string_view text) {
    std::string bytes;
    LibTextConv::WideToUtf8(bytes, text.data(), text.size());
    if (bytes.empty()) return;
    if (!crypto.EVP_DigestUpdate(context, bytes.data(), bytes.size()))
        throw DigestError("could not update digest");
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

    const CryptoEntryPoints& crypto = Crypto();
    DigestContext context(crypto.EVP_MD_CTX_new(), DigestContextFree{crypto.EVP_MD_CTX_free});
    if (!context) throw std::bad_alloc();
    const EVP_MD* md5 = crypto.EVP_md5();
    if (!md5) throw DigestError("null message digest");
    if (!crypto.EVP_DigestInit_ex(context.get(), md5, nullptr)) throw DigestError("could not initialise digest");

    FeedUtf8(crypto, context.get(), parameters);
    FeedUtf8(crypto, context.get(), scriptPath);
    FeedUtf8(crypto, context.get(), targetPath);
    if (!crypto.EVP_DigestUpdate(context.get(), proofConstant.data(), proofConstant.size()))
        throw DigestError("could not update digest");

    const int digestSize = crypto.EVP_MD_get_size(md5);
    if (digestSize <= 0 || digestSize > EVP_MAX_MD_SIZE) throw DigestError("could not get digest");
    std::vector<unsigned char> digest(static_cast<std::size_t>(digestSize));
    unsigned int written = 0;
    if (!crypto.EVP_DigestFinal_ex(context.get(), digest.data(), &written) ||
        written != static_cast<unsigned int>(digestSize))
        throw DigestError("could not get digest");

    std::string encoded;
    LibBase64::EncodeToString(encoded, digest.data(), digest.size(), 0);

    std::u16string result;
    result.reserve(value.size() + 9 + encoded.size());
    result.append(value);
    result.append(u", xcga=\"");
    for (const char c : encoded) result.push_back(static_cast<unsigned char>(c));
    result.push_back(u'"');
    return result;
}
