#include "gateway/persistent/Persistent.h"

#include "gateway/Run.h"
#include "gateway/SettingsFile.h"
#include "gateway/persistent/SettingsWatch.h"
#include "platform/Environment.h"
#include "platform/ListeningSocket.h"
#include "platform/fastcgi/FastCgiResponder.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;

// systemd passes its sockets from descriptor 3 on (sd_listen_fds(3)).
constexpr int kFirstSystemdSocket = 3;

struct PersistentOptions {
    std::string listen;        // empty: systemd's socket, else standard input
    std::string settingsFile;  // empty: beside the program's name, as in a CGI run
    unsigned workers = 0;      // 0: two per core
    unsigned graceSeconds = 30;
};

void Complain(const std::string& text) {
    const std::string line = "ogc-cgi-full: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

bool ParseCount(const char* text, unsigned& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed == 0 || parsed > 1024) return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

bool ParseOptions(int argc, char** argv, PersistentOptions& options) {
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "fastcgi") == 0) ++i;
    for (; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) {
            Complain("option " + std::string(option) + " needs a value");
            return false;
        }
        const char* value = argv[++i];
        if (option == "--listen") {
            options.listen = value;
        } else if (option == "--settings") {
            options.settingsFile = value;
        } else if (option == "--workers") {
            if (!ParseCount(value, options.workers)) {
                Complain("--workers takes a count from 1 to 1024");
                return false;
            }
        } else if (option == "--grace") {
            if (!ParseCount(value, options.graceSeconds)) {
                Complain("--grace takes seconds from 1 to 1024");
                return false;
            }
        } else {
            Complain("unknown option " + std::string(option) +
                     " (fastcgi [--listen ADDRESS] [--settings FILE] [--workers N] [--grace SECONDS])");
            return false;
        }
    }
    return true;
}

// systemd's socket when it started this very process for it; its variables are not
// the requests' business, so they leave the environment.
int SystemdSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != ::getpid() || std::strtol(fds, nullptr, 10) < 1) return -1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    return kFirstSystemdSocket;
}

// The parameters first, then the process's own entries for the names they lack: the
// web server's word wins, and a ZEP_ setting may come from either, as in a CGI run.
EnvironmentBlock RequestEnvironment(const EnvironmentBlock& parameters, const EnvironmentBlock& process) {
    std::unordered_set<std::u16string_view> named;
    named.reserve(parameters.size());
    for (const std::u16string& entry : parameters)
        named.insert(std::u16string_view(entry).substr(0, entry.find(u'=')));
    EnvironmentBlock block;
    block.reserve(parameters.size() + process.size());
    block = parameters;
    for (const std::u16string& entry : process)
        if (!named.contains(std::u16string_view(entry).substr(0, entry.find(u'=')))) block.push_back(entry);
    return block;
}

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    return signals;
}

// One worker: waits with the stop signals open, serves each request with them held
// back, so a stop lets the request in hand finish and is seen before the next.
[[noreturn]] void RunWorker(int listenFd, const std::string& settingsFile, const Transports& roads, pid_t master) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != master) ::_exit(0);
    struct sigaction stop {};
    stop.sa_handler = RequestStop;  // no SA_RESTART: the wait ends at once
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &stop, nullptr);
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::sigprocmask(SIG_UNBLOCK, &child, nullptr);
    sigset_t held = StopSignals();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    sigset_t waiting;
    ::sigprocmask(SIG_BLOCK, nullptr, &waiting);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigdelset(&waiting, signal);

    const EnvironmentBlock processEnvironment = ReadProcessEnvironment();
    SettingsWatch settings(settingsFile);
    const SettingsForRequest settingsFor = [&](const EnvironmentBlock* environment) {
        return ApplySettingsLines(settings.Current(), environment);
    };
    FastCgiResponder responder(listenFd);
    while (!stopRequested) {
        pollfd listening{listenFd, POLLIN, 0};
        const int ready = ::ppoll(&listening, 1, nullptr, &waiting);
        if (stopRequested) break;
        if (ready <= 0) continue;
        const FastCgiResponder::Accepted accepted = responder.Accept();
        if (accepted == FastCgiResponder::Accepted::NoneYet || accepted == FastCgiResponder::Accepted::Refused)
            continue;
        if (accepted == FastCgiResponder::Accepted::Failed) ::_exit(1);

        const EnvironmentBlock environment = RequestEnvironment(responder.Parameters(), processEnvironment);
        Output output(responder.Response());
        const BodyReader readBody = [&](void* buffer, std::size_t size) { return responder.ReadBody(buffer, size); };
        DiagnosticLog log(DiagnosticLog::Locking::TakenPerWrite);
        ServeRequest(environment, settingsFor, RequestChannels{output, readBody, log}, roads);
        responder.Finish();
    }
    ::_exit(0);
}

class Pool {
public:
    Pool(int listenFd, std::string settingsFile, const Transports& roads, unsigned size)
        : listenFd_(listenFd), settingsFile_(std::move(settingsFile)), roads_(roads), size_(size) {}

    // Until SIGTERM (or SIGINT) and the end of the requests in flight.
    int Run(unsigned graceSeconds) {
        sigset_t signals = StopSignals();
        sigaddset(&signals, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &signals, nullptr);
        for (unsigned i = 0; i < size_; ++i)
            Start();

        bool stopping = false;
        Clock::time_point deadline{};
        for (;;) {
            timespec wait{1, 0};
            siginfo_t info{};
            const int signal = ::sigtimedwait(&signals, &info, &wait);
            if (signal == SIGHUP && !stopping) {
                // A new generation reads the settings afresh; the old one finishes
                // what it holds and leaves.
                const unsigned old = generation_++;
                for (unsigned i = 0; i < size_; ++i)
                    Start();
                for (const auto& [pid, born] : workers_)
                    if (born.generation == old) ::kill(pid, SIGTERM);
            } else if ((signal == SIGTERM || signal == SIGINT) && !stopping) {
                stopping = true;
                deadline = Clock::now() + std::chrono::seconds(graceSeconds);
                for (const auto& [pid, born] : workers_)
                    ::kill(pid, SIGTERM);
            }
            Reap(stopping);
            if (stopping && workers_.empty()) return 0;
            if (stopping && Clock::now() >= deadline) {
                for (const auto& [pid, born] : workers_)
                    ::kill(pid, SIGKILL);
                while (!workers_.empty())
                    Reap(true, 0);
                return 0;
            }
        }
    }

private:
    struct Worker {
        unsigned generation;
        Clock::time_point started;
    };

    void Start() {
        const pid_t master = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) RunWorker(listenFd_, settingsFile_, roads_, master);
        if (pid < 0) {
            Complain(std::string("cannot start a worker: ") + std::strerror(errno));
            return;
        }
        workers_[pid] = Worker{generation_, Clock::now()};
    }

    // A worker that died is replaced, unless its generation has been retired; one that
    // dies as soon as it starts is replaced after a pause, not in a tight loop.
    void Reap(bool stopping, int options = WNOHANG) {
        int status = 0;
        for (pid_t pid; (pid = ::waitpid(-1, &status, options)) > 0; options = WNOHANG) {
            const auto found = workers_.find(pid);
            if (found == workers_.end()) continue;
            const Worker gone = found->second;
            workers_.erase(found);
            if (stopping || gone.generation != generation_) continue;
            if (Clock::now() - gone.started < std::chrono::seconds(1))
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Start();
        }
    }

    int listenFd_;
    std::string settingsFile_;
    const Transports& roads_;
    unsigned size_;
    unsigned generation_ = 0;
    std::map<pid_t, Worker> workers_;
};

}  // namespace

bool StartedAsFastCgi(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "fastcgi") == 0 && !std::getenv("GATEWAY_INTERFACE")) return true;
    return IsListeningSocket(STDIN_FILENO);
}

int RunPersistent(int argc, char** argv, const Transports& roads) {
    PersistentOptions options;
    if (!ParseOptions(argc, argv, options)) return 2;

    int listenFd = -1;
    std::string socketPath;
    if (!options.listen.empty()) {
        std::string error;
        listenFd = OpenFastCgiSocket(options.listen, error);
        if (listenFd < 0) {
            Complain("cannot listen on " + options.listen + ": " + error);
            return 1;
        }
        if (options.listen.rfind("unix:", 0) == 0) socketPath = options.listen.substr(5);
    } else if ((listenFd = SystemdSocket()) < 0) {
        if (!IsListeningSocket(STDIN_FILENO)) {
            Complain("no socket to serve: give --listen, or start from a listening socket (systemd, a web server)");
            return 2;
        }
        listenFd = STDIN_FILENO;
    }

    std::string settingsFile = options.settingsFile;
    if (settingsFile.empty() && argc > 0 && argv[0] && argv[0][0] != '\0') settingsFile = SettingsFileName(argv[0]);

    // A web server that goes away while an answer is written must not end a worker.
    ::signal(SIGPIPE, SIG_IGN);
    unsigned workers = options.workers;
    if (workers == 0) {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        workers = cores > 0 ? static_cast<unsigned>(2 * cores) : 2;
    }
    Pool pool(listenFd, settingsFile, roads, workers);
    const int status = pool.Run(options.graceSeconds);
    // A socket this process made is its to remove; systemd's and the web server's are not.
    if (!socketPath.empty()) ::unlink(socketPath.c_str());
    return status;
}
