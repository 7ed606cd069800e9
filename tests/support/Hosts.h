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

enum class WebHost { Apache, Nginx, Lighttpd };
// "apache", "nginx", "lighttpd": serve-recipe's name for it.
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
    RecipeHost(WebHost host, const std::string& sourceDir, std::uint16_t recipeServerPort,
               const std::vector<HostedProgram>& programs);
    RecipeHost(const RecipeHost&) = delete;
    RecipeHost& operator=(const RecipeHost&) = delete;

    std::uint16_t Port() const { return port_; }
    // http://127.0.0.1:<port><path>
    std::string Url(const std::string& path) const;
    std::string Logs() const;  // serve-recipe's output and every log of the host

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::optional<ChildProcess> process_;  // last: stopped before the folder goes
};
