#pragma once
#include "request/GatewayRequest.h"

#include <string>

// Reads the settings file beside the executable. Never fails: a missing file gives
// empty settings. A LOG_FILE line opens the diagnostic log at once.
GatewaySettings ReadSettingsFile(const std::string& fileName, const EnvironmentBlock* environment);

// The program's own path cut before its last "." (directories included), + ".ini".
std::string SettingsFileName(const std::string& programPath);
