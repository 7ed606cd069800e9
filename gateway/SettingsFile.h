#pragma once
#include "request/GatewayRequest.h"

#include <string>
#include <string_view>
#include <vector>

// Reads the settings file beside the executable. Never fails: a missing file gives
// empty settings. LOG_FILE lines are collected in `logFiles`, for the caller to open.
GatewaySettings ReadSettingsFile(const std::string& fileName, const EnvironmentBlock* environment);
// The same reading over the file's bytes.
GatewaySettings ParseSettingsText(std::string_view text, const EnvironmentBlock* environment);

// The program's own path cut before its last "." (directories included), + ".ini".
std::string SettingsFileName(const std::string& programPath);

// A settings file scanned once, for a program that serves many requests: LOOKUP_
// lines name variables, whose values only a request's own environment holds.
struct SettingsLine {
    std::string key;
    std::u16string value;
};
using SettingsLines = std::vector<SettingsLine>;
// The lines that count, in order; none for a missing file.
SettingsLines ScanSettingsFile(const std::string& fileName);
SettingsLines ScanSettingsText(std::string_view text);
// The settings those lines give with `environment`: what ReadSettingsFile gives.
GatewaySettings ApplySettingsLines(const SettingsLines& lines, const EnvironmentBlock* environment);
