#include "support/OpensslReference.h"

#include "support/CgiProcess.h"

#include <cstdio>
#include <stdexcept>

namespace {
std::string OpensslOutput(const std::string& arguments, std::string_view input) {
    const TempDir scratch;
    scratch.Write("input", std::string(input));
    const std::string command = "openssl " + arguments + " < '" + scratch.File("input") + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error(command + " failed");
    return output;
}
}  // namespace

std::string OpensslBase64(std::string_view bytes) {
    std::string text = OpensslOutput("base64 -A", bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string OpensslMd5Base64(std::string_view bytes) { return OpensslBase64(OpensslOutput("dgst -md5 -binary", bytes)); }
