#pragma once
// The CGI environment block: the process's environment as ordered wide entries
// "NAME=value", built once at start from environ and never changed.
#include <string>
#include <vector>

using EnvironmentBlock = std::vector<std::u16string>;

EnvironmentBlock ReadProcessEnvironment();
