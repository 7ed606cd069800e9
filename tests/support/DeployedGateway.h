#pragma once
// The built gateway deployed as a web server would run it: under a service name in
// a folder of its own, so that a settings file can sit beside it.
#include "support/CgiProcess.h"

#include <string>
#include <vector>

// The gateway symlinked as `serviceFile` (wms.cgi...) in a scratch folder; each run
// starts in that folder with the link's path as argv[0], as Apache, lighttpd and
// fcgiwrap start a CGI program.
class DeployedGateway {
public:
    explicit DeployedGateway(const std::string& serviceFile = "wms.cgi");
    const TempDir& Folder() const { return folder_; }
    CgiResult Run(const std::vector<std::string>& environment, const std::string& input = "") const;
    // `run` with its program, argv[0] and working directory set to this deployment.
    CgiResult RunWith(CgiRun run) const;

private:
    TempDir folder_;
    std::string link_;
};
