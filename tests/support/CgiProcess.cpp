#include "support/CgiProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string GatewayBinary() { return OGC_CGI_BINARY; }

namespace {
void CheckSys(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string(what) + " failed: " + std::strerror(errno));
}
}  // namespace

CgiResult RunCgi(const CgiRun& run) {
    using Clock = std::chrono::steady_clock;
    signal(SIGPIPE, SIG_IGN);  // the gateway may stop reading its input early
    const std::string program = run.program.empty() ? GatewayBinary() : run.program;
    const std::string argv0 = run.argv0.empty() ? program : run.argv0;

    int in[2], out[2], err[2];
    CheckSys(pipe2(in, O_CLOEXEC), "pipe");
    CheckSys(pipe2(out, O_CLOEXEC), "pipe");
    CheckSys(pipe2(err, O_CLOEXEC), "pipe");
    if (run.nonBlocking) {
        // The flag belongs to the open pipe, so the gateway inherits it through dup2.
        fcntl(in[0], F_SETFL, O_NONBLOCK);
        fcntl(out[1], F_SETFL, O_NONBLOCK);
    }
    const Clock::time_point started = Clock::now();
    Clock::time_point outputClosed{};

    std::vector<char*> envp;
    for (const std::string& entry : run.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> arguments{argv0};
    std::string executed = program;
    std::unique_ptr<TempDir> rssFolder;
    if (run.measurePeakRss) {
        rssFolder = std::make_unique<TempDir>();
        executed = "/usr/bin/time";
        arguments = {executed, "-q", "-f", "%M", "-o", rssFolder->File("rss"), program};
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    CheckSys(pid, "fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) _exit(126);
        execve(executed.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);

    CgiResult result;
    std::size_t inputSent = 0;
    int inputFd = in[1];
    if (run.input.empty()) {
        close(inputFd);
        inputFd = -1;
    } else {
        fcntl(inputFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = out[0], errFd = err[0];
    char buffer[65536];
    bool killed = false;
    bool paused = false;
    while (outFd >= 0 || errFd >= 0) {
        int wait = -1;
        if (run.killAfter.count() > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(started + run.killAfter - Clock::now());
            if (left.count() <= 0 && !killed) {
                kill(pid, SIGKILL);
                killed = true;
            }
            wait = killed ? -1 : static_cast<int>(left.count());
        }
        pollfd fds[3];
        int count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (inputFd >= 0) fds[count++] = {inputFd, POLLOUT, 0};
        if (poll(fds, count, wait) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inputFd) {
                const std::size_t piece = std::min(run.inputPiece, run.input.size() - inputSent);
                const ssize_t n = write(inputFd, run.input.data() + inputSent, piece);
                if (run.inputPause.count() > 0) std::this_thread::sleep_for(run.inputPause);
                if (n > 0) inputSent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) inputSent = run.input.size();
                if (inputSent == run.input.size()) {
                    close(inputFd);
                    inputFd = -1;
                }
                continue;
            }
            const bool isOutput = fds[i].fd == outFd;
            const ssize_t n = read(fds[i].fd, buffer, isOutput ? std::min(run.readPiece, sizeof buffer) : sizeof buffer);
            if (n > 0) {
                (isOutput ? result.output : result.errors).append(buffer, static_cast<std::size_t>(n));
                if (isOutput && run.readPause.count() > 0) std::this_thread::sleep_for(run.readPause);
                if (isOutput && run.pauseReadingAt && !paused && result.output.size() >= *run.pauseReadingAt) {
                    std::this_thread::sleep_for(run.pauseReadingFor);
                    paused = true;
                }
                if (isOutput && run.closeOutputAfter && result.output.size() >= *run.closeOutputAfter) {
                    close(outFd);
                    outFd = -1;
                    outputClosed = Clock::now();
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (isOutput ? outFd : errFd) = -1;
            }
        }
    }
    if (inputFd >= 0) close(inputFd);
    int status = 0;
    waitpid(pid, &status, 0);
    const Clock::time_point ended = Clock::now();
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rssFolder) {
        const std::string figure = rssFolder->Read("rss");
        if (!figure.empty()) result.peakRssKiB = std::stol(figure);
    }
    result.runTime = std::chrono::duration_cast<std::chrono::milliseconds>(ended - started);
    if (outputClosed != Clock::time_point{})
        result.afterOutputClosed = std::chrono::duration_cast<std::chrono::milliseconds>(ended - outputClosed);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ogc-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    std::ofstream file(File(name), std::ios::binary);
    file << content;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream file(File(name), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::pair<std::string, std::string> SplitCgiResponse(const std::string& output) {
    const std::size_t end = output.find("\r\n\r\n");
    if (end == std::string::npos) return {output, ""};
    return {output.substr(0, end + 4), output.substr(end + 4)};
}
