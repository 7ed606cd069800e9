#pragma once
// The gateway in persistent mode on a Unix socket in a scratch folder, without a web
// server: the built front linked as wms.fcgi, started as
// `wms.fcgi fastcgi --listen unix:DIR/wms.sock --workers N`, with wms.ini beside it.
#include "support/CgiProcess.h"
#include "support/WebServers.h"

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

class PersistentGateway {
public:
    PersistentGateway(unsigned workers, const std::string& settings);
    PersistentGateway(const PersistentGateway&) = delete;
    PersistentGateway& operator=(const PersistentGateway&) = delete;

    const TempDir& Folder() const { return dir_; }
    std::string Socket() const { return dir_.File("wms.sock"); }
    pid_t Master() const { return process_->Pid(); }
    // The master's children, once there are `count` of them (up to 10 s).
    std::vector<pid_t> Workers(std::size_t count) const;
    // The master's exit status after a signal, -1 when it is still there after `limit`.
    int WaitForExit(std::chrono::seconds limit);
    std::string Errors() const { return dir_.Read("errors.log"); }

private:
    TempDir dir_;
    std::optional<ChildProcess> process_;
};

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent);
