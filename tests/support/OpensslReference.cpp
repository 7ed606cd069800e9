/*
 * Gets reference Base64 and MD5 values from the openssl command-line tool. The input is written to
 * a scratch file and fed in by redirection. The MD5 digest is taken raw and then Base64-encoded.
 */
#include "support/OpensslReference.h"

#include "support/CgiProcess.h"
#include "support/CommandOutput.h"

namespace {
std::string OpensslOutput(const std::string& arguments, std::string_view input) {
    const TempDir scratch;
    scratch.Write("input", std::string(input));
    // A file redirect carries any bytes, including NULs, to openssl unchanged.
    return CommandOutput("openssl " + arguments + " < '" + scratch.File("input") + "'");
}
}  // namespace

std::string OpensslBase64(std::string_view bytes) {
    std::string text = OpensslOutput("base64 -A", bytes);
    // -A yields a single line; the trailing line break is dropped.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string OpensslMd5Base64(std::string_view bytes) {
    return OpensslBase64(OpensslOutput("dgst -md5 -binary", bytes));
}
