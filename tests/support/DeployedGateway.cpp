/*
 * The constructor symlinks the built gateway into its own scratch folder. Every run goes through
 * RunWith, which points the program, argv[0] and working directory at that link and folder.
 */
#include "support/DeployedGateway.h"

#include <filesystem>

// folder_ is declared before link_, so it already exists when link_'s initializer asks it for a
// path. create_symlink throws if the link cannot be made.
DeployedGateway::DeployedGateway(const std::string& serviceFile) : link_(folder_.File(serviceFile)) {
    std::filesystem::create_symlink(GatewayBinary(), link_);
}

CgiResult DeployedGateway::Run(const std::vector<std::string>& environment, const std::string& input) const {
    CgiRun run;
    run.environment = environment;
    run.input = input;
    return RunWith(std::move(run));
}

CgiResult DeployedGateway::RunWith(CgiRun run) const {
    run.program = link_;
    run.argv0 = link_;
    run.workingDirectory = folder_.Path();
    return RunCgi(run);
}
