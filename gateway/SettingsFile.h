#pragma once
#include "request/GatewayRequest.h"

#include <string>
#include <string_view>

// Reads the settings file beside the executable. Never fails: a missing file gives
// empty settings. LOG_FILE lines are collected in `logFiles`, for the caller to open.
GatewaySettings ReadSettingsFile(const std::string& fileName, const EnvironmentBlock* environment);
// The same reading over the file's bytes.
GatewaySettings ParseSettingsText(std::string_view text, const EnvironmentBlock* environment);

// The program's own path cut before its last "." (directories included), + ".ini".
std::string SettingsFileName(const std::string& programPath);
