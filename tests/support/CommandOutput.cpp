/*
 * Runs a shell command through popen and collects its standard output. It throws when the command
 * cannot start or its status is not 0, and the message then includes the output collected so far.
 */
#include "support/CommandOutput.h"

#include <cstdio>
#include <stdexcept>

std::string CommandOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
    return output;
}
