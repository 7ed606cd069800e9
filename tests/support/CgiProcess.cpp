#include "support/CgiProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

std::string GatewayBinary() { return OGC_CGI_BINARY; }

namespace {
void CheckSys(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string(what) + " failed: " + std::strerror(errno));
}
}  // namespace

CgiResult RunCgi(const CgiRun& run) {
    signal(SIGPIPE, SIG_IGN);  // the gateway may stop reading its input early
    const std::string program = run.program.empty() ? GatewayBinary() : run.program;
    const std::string argv0 = run.argv0.empty() ? program : run.argv0;

    int in[2], out[2], err[2];
    CheckSys(pipe2(in, O_CLOEXEC), "pipe");
    CheckSys(pipe2(out, O_CLOEXEC), "pipe");
    CheckSys(pipe2(err, O_CLOEXEC), "pipe");

    std::vector<char*> envp;
    for (const std::string& entry : run.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(argv0.c_str()), nullptr};

    const pid_t pid = fork();
    CheckSys(pid, "fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv, envp.data());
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
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (inputFd >= 0) fds[count++] = {inputFd, POLLOUT, 0};
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inputFd) {
                const ssize_t n = write(inputFd, run.input.data() + inputSent, run.input.size() - inputSent);
                if (n > 0) inputSent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) inputSent = run.input.size();
                if (inputSent == run.input.size()) {
                    close(inputFd);
                    inputFd = -1;
                }
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == outFd ? result.output : result.errors).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inputFd >= 0) close(inputFd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
