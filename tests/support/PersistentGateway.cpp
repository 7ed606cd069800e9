/*
 * Runs the gateway in persistent FastCGI mode in a scratch folder and watches its processes
 * through /proc. The constructor links the built front as wms.fcgi and writes wms.ini beside it.
 * It starts the front with its errors going to errors.log, then waits up to 10 s for the socket to
 * appear and for the requested number of workers. Workers and ChildrenOf count the master's live
 * children. WaitForExit returns the master's status once it has exited.
 */
#include "support/PersistentGateway.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = readdir(proc)) {
        // Entries that are not numbers give 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        // A process that exits before its stat file is read leaves an empty line, which the rfind
        // check then skips.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": comm may hold spaces, the last ")" ends it.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // For "123 (my prog) S 45 ..." this reads state S and ppid 45. Zombies are left out, so
        // workers that have exited but are not yet reaped do not count.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

PersistentGateway::PersistentGateway(unsigned workers, const std::string& settings) {
    const std::string program = dir_.File("wms.fcgi");
    // The front is linked, not copied, under the name wms.fcgi.
    if (symlink(GatewayBinary().c_str(), program.c_str()) != 0) throw std::runtime_error("symlink " + program);
    dir_.Write("wms.ini", settings);
    const int errors = open(dir_.File("errors.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    process_.emplace(std::vector<std::string>{program, "fastcgi", "--listen", "unix:" + Socket(), "--workers",
                                              std::to_string(workers)},
                     errors, errors);
    close(errors);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat socket {};
    // Waits until the path exists and is a socket, not just any file. An exit or the deadline
    // throws with errors.log.
    while (::stat(Socket().c_str(), &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
        if (process_->HasExited() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the persistent gateway did not listen:\n" + Errors());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits for the workers to be started before returning. A count that never reaches `workers`
    // does not throw.
    Workers(workers);
}

std::vector<pid_t> PersistentGateway::Workers(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<pid_t> workers = ChildrenOf(Master());
    // Polls every 10 ms. After the deadline it returns whatever list it last saw, which may differ
    // from `count`.
    while (workers.size() != count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        workers = ChildrenOf(Master());
    }
    return workers;
}

int PersistentGateway::WaitForExit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!process_->HasExited()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Collects the status only once HasExited reports the exit.
    return process_->Wait();
}
