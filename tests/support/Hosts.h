#pragma once
// The web servers an administrator runs the gateway under, each started for real on
// 127.0.0.1 from its recipe in deploy/ by tools/serve-recipe: the configuration the
// tests prove is the one that ships.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/CgiProcess.h"
#include "support/WebServers.h"

enum class WebHost { Apache, Nginx, Lighttpd, ApacheFastCgi, NginxFastCgi, LighttpdFastCgi };
// "apache", "nginx", "lighttpd", "apache-fastcgi"...: serve-recipe's name for it.
const char* HostName(WebHost host);

// One program in the CGI folder: the built gateway copied under a service name.
struct HostedProgram {
    std::string name;  // wms.cgi, wfs.cgi...
    // A settings file beside it, made from deploy/wms.ini.example, naming the map
    // server at this port; none: the address the recipe itself sets.
    std::optional<std::uint16_t> settingsFileServerPort;
};

class RecipeHost {
public:
    // `recipeServerPort`: the map server in the recipe's own setting. Throws, with the
    // logs, when the host does not come up.
    // `fastcgiOptions` go to the persistent gateway's command line ("--workers 8").
    RecipeHost(WebHost host, const std::string& sourceDir, std::uint16_t recipeServerPort,
               const std::vector<HostedProgram>& programs, const std::string& fastcgiOptions = "");
    RecipeHost(const RecipeHost&) = delete;
    RecipeHost& operator=(const RecipeHost&) = delete;

    std::uint16_t Port() const { return port_; }
    // http://127.0.0.1:<port><path>
    std::string Url(const std::string& path) const;
    std::string Logs() const;  // serve-recipe's output and every log of the host
    // The host's folder: cgi-bin/ holds the programs and settings files, logs/ is
    // writable by the web server's user.
    const std::string& Folder() const { return dir_.Path(); }
    // The folder the programs run in: the whole gateway's copy there is the one the
    // hosted programs start.
    std::string CgiBin() const { return dir_.Path() + "/cgi-bin"; }

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::optional<ChildProcess> process_;  // last: stopped before the folder goes
};
