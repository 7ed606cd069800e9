#pragma once
// Runs a shell command line and hands back what it wrote to standard output.
#include <string>

// Throws, with the command and its output, when it cannot run or exits other than 0.
std::string CommandOutput(const std::string& command);
