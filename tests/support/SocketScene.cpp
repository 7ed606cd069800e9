/*
 * Helpers for tests that run the gateway as a CGI program against a loopback peer. DeployedGateway
 * places a symlink to the built gateway under a service file name and runs it through that link.
 * TypicalEnvironment and With build and edit the CGI environment. ErrorResponse, AnswerInPieces
 * and Chunked shape expected outputs and scripted answers. OpensslOutput, PatternBytes and
 * PeerSawNothingBefore supply reference values, test bytes and a check that the peer had no
 * earlier request.
 */
#include "support/SocketScene.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The gateway runs under the service file's name, in a scratch folder of its own.
DeployedGateway::DeployedGateway(const std::string& serviceFile) : link_(folder_.File(serviceFile)) {
    std::filesystem::create_symlink(GatewayBinary(), link_);
}

CgiResult DeployedGateway::Run(const std::vector<std::string>& environment, const std::string& input) const {
    CgiRun run;
    run.environment = environment;
    run.input = input;
    return Run(std::move(run));
}

// Takes the run by value, so the caller's CgiRun stays unchanged.
CgiResult DeployedGateway::Run(CgiRun run) const {
    // The program, argv[0] and the working directory all point at the link and its folder.
    run.program = link_;
    run.argv0 = link_;
    run.workingDirectory = folder_.Path();
    return RunCgi(run);
}

std::vector<std::string> TypicalEnvironment(std::uint16_t serverPort) {
    return {
        "GATEWAY_INTERFACE=CGI/1.1",
        "ZEP_SERVER_ADDRESS=127.0.0.1:" + std::to_string(serverPort),
        "REQUEST_METHOD=GET",
        "QUERY_STRING=SERVICE=WMS&REQUEST=GetCapabilities",
        "SERVER_PROTOCOL=HTTP/1.1",
        "HTTP_ACCEPT=image/png",
        "HTTP_CONNECTION=keep-alive",
        "HTTP_HOST=192.0.2.10",
        "HTTP_KEEP_ALIVE=300",
        "HTTP_USER_AGENT=ExampleViewer/2.0",
        "HTTPS=off",
        "SCRIPT_NAME=/cgi-bin/wms.cgi",
    };
}

// "NAME=value" replaces every NAME entry, or is appended if there is none. A bare "NAME" removes
// every NAME entry. With({"A=1","B=2"},{"A=3","B","C=4"}) gives {"A=3","C=4"}.
std::vector<std::string> With(std::vector<std::string> environment, const std::vector<std::string>& replacements) {
    for (const std::string& replacement : replacements) {
        const std::size_t equals = replacement.find('=');
        const std::string name = replacement.substr(0, equals);
        bool replaced = false;
        for (auto entry = environment.begin(); entry != environment.end();) {
            // Matching "NAME=" keeps "HTTP" from matching "HTTPS=off".
            if (entry->compare(0, name.size() + 1, name + "=") != 0) {
                ++entry;
                continue;
            }
            if (equals == std::string::npos) {
                // erase returns the next entry, so there is no increment here.
                entry = environment.erase(entry);
                continue;
            }
            *entry = replacement;
            replaced = true;
            ++entry;
        }
        // Removing a name that is absent adds nothing.
        if (!replaced && equals != std::string::npos) environment.push_back(replacement);
    }
    return environment;
}

std::string ErrorResponse(const std::string& status, const std::string& text) {
    // Content-Length counts the bytes of `text`, so "Bad" gives 3.
    return "Status: " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\n\r\n" + text;
}

LoopbackPeer::Handler AnswerInPieces(std::string response, std::size_t largestPiece) {
    return [response = std::move(response), largestPiece](int fd, const std::string&) {
        const int on = 1;
        // Sends small pieces without Nagle coalescing.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::size_t piece = 1;
        // Sizes repeat 1, 2, …, largestPiece, and the last piece is cut to what remains.
        for (std::size_t at = 0; at < response.size(); at += piece, piece = piece % largestPiece + 1) {
            LoopbackPeer::SendAll(fd, std::string_view(response).substr(at, piece));
            // A pause gives each piece a fair chance to be received on its own;
            // the outcome must be the same however the pieces are joined.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
}

std::string Chunked(const std::vector<std::string>& chunks, const std::string& ending) {
    std::string text;
    char size[32];
    for (const std::string& chunk : chunks) {
        // Sizes in lower-case hex, so 26 bytes give "1a\r\n".
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        text += size + chunk + "\r\n";
    }
    return text + ending;
}

namespace {
std::string OpensslOutput(const std::string& arguments, std::string_view input) {
    const TempDir scratch;
    scratch.Write("input", std::string(input));
    const std::string command = "openssl " + arguments + " < '" + scratch.File("input") + "'";
    // popen runs the command through the shell; all of its standard output is read.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // A nonzero status from pclose, such as a failing openssl, throws.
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

std::string PatternBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    // The same size and seed always give the same bytes.
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;  // Numerical Recipes' LCG
        // Each byte is the top 8 bits of the state. With seed 0 the first state is 0x3C6EF35F, so
        // the first byte is 0x3C.
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool PeerSawNothingBefore(const LoopbackPeer& peer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(peer.Port());
    const std::string probe = "PROBE / HTTP/1.1\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("cannot reach the peer");
    }
    LoopbackPeer::SendAll(fd, probe);
    shutdown(fd, SHUT_WR);
    // Request(0) waits up to 10 s. A request recorded earlier would sit at index 0 and fail the
    // comparison.
    const bool first = peer.Request(0) == probe;
    close(fd);
    return first;
}
