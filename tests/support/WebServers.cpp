#include "support/WebServers.h"

#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(5);

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

int OpenForOutput(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("open " + path);
    return fd;
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
    Fd socketFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socketFd.Get() < 0) Fail("socket");
    sockaddr_in address = Loopback(0);
    if (bind(socketFd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
    socklen_t length = sizeof address;
    if (getsockname(socketFd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail("getsockname");
    return ntohs(address.sin_port);
}

bool AcceptsOnLoopback(std::uint16_t port) {
    Fd socketFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    return socketFd.Get() >= 0 &&
           connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int stdoutFd, int stderrFd) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
        // A session of its own: a daemon that signals its process group reaches only
        // itself, and the group can be stopped as a whole.
        setsid();
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        if (devNull > 2) close(devNull);
        if (stdoutFd >= 0) dup2(stdoutFd, 1);
        if (stderrFd >= 0) dup2(stderrFd, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::HasExited() {
    if (!exited_) {
        siginfo_t info{};
        // WNOWAIT keeps the leader a zombie, so its process group id cannot be reused
        // before Stop has signalled the rest of the group.
        exited_ = waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }
    return exited_;
}

int ChildProcess::Wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) Fail("waitpid");
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);  // also when it has not yet made its session
    kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (!HasExited() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid_, SIGKILL);
    kill(-pid_, SIGKILL);  // what is left of the group, such as CGI children
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

SampleMapServer::SampleMapServer(const std::string& sourceDir) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
    Fd readEnd(out[0]);
    {
        Fd writeEnd(out[1]);
        Fd log(OpenForOutput(dir_.File("server.log")));
        process_.emplace(std::vector<std::string>{"python3", sourceDir + "/tools/sample-map-server.py", "0"},
                         writeEnd.Get(), log.Get());
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{readEnd.Get(), POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("the sample map server reported no port in time:\n" + Log());
        char buffer[64];
        const ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("the sample map server did not start:\n" + Log());
        line.append(buffer, static_cast<std::size_t>(n));
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line));
}

std::string SampleMapServer::ServiceUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Tessarant/9.1/Services/OGC/WMS";
}

std::string SampleMapServer::Log() const { return dir_.Read("server.log"); }

std::string HttpReply::Header(std::string_view name) const {
    std::size_t start = headers.find("\r\n");
    while (start != std::string::npos && start + 2 < headers.size()) {
        start += 2;
        const std::size_t end = headers.find("\r\n", start);
        const std::string_view line(headers.data() + start, (end == std::string::npos ? headers.size() : end) - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.data(), name.data(), name.size()) == 0) {
            const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string_view::npos ? "" : std::string(line.substr(value));
        }
        start = end;
    }
    return "";
}

HttpReply CurlFetch(const std::string& url, const std::optional<std::string>& postBody, const std::string& contentType,
                    const std::vector<std::string>& extraHeaders) {
    TempDir scratch;
    // No proxy from the test's environment may stand between curl and 127.0.0.1.
    std::vector<std::string> argv{
        "curl", "-sS", "--noproxy", "*", "--max-time", "60", "-D", scratch.File("headers"), "-o", scratch.File("body")};
    if (postBody) {
        scratch.Write("request", *postBody);
        argv.insert(argv.end(), {"--data-binary", "@" + scratch.File("request"), "-H", "Content-Type: " + contentType});
    }
    for (const std::string& header : extraHeaders)
        argv.insert(argv.end(), {"-H", header});
    argv.push_back(url);

    {
        Fd errors(OpenForOutput(scratch.File("errors")));
        ChildProcess curl(argv, -1, errors.Get());
        const int exitStatus = curl.Wait();  // bounded by --max-time
        if (exitStatus != 0)
            throw std::runtime_error("curl " + url + " failed (" + std::to_string(exitStatus) +
                                     "): " + scratch.Read("errors"));
    }

    HttpReply reply;
    // Interim responses (100 Continue) come first in the header file; the final one is last.
    const std::string all = scratch.Read("headers");
    std::size_t last = 0;
    for (std::size_t end = all.find("\r\n\r\n"); end != std::string::npos && end + 4 < all.size();
         end = all.find("\r\n\r\n", end + 4))
        last = end + 4;
    reply.headers = all.substr(last);
    const std::size_t space = reply.headers.find(' ');
    if (space == std::string::npos) throw std::runtime_error("curl " + url + ": no status line");
    reply.status = std::atoi(reply.headers.c_str() + space + 1);
    reply.body = scratch.Read("body");
    return reply;
}

std::vector<std::string> OnlineResources(const std::string& xml) {
    static const std::regex href(R"re(<OnlineResource[^>]*xlink:href="([^"]*)")re");
    std::vector<std::string> urls;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), href); it != std::sregex_iterator(); ++it)
        urls.push_back((*it)[1]);
    return urls;
}
