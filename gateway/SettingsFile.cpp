#include "gateway/SettingsFile.h"

#include "platform/Latin1.h"
#include "platform/TextRules.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool IsKeyCharacter(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

struct SettingLine {
    std::string_view key;
    std::string_view value;
};

// The line syntax " KEY = value ...": a key of A-Z and "_", "=", a value up to
// the next white space; anything after the value is ignored. A CR before the LF
// is white space like any other.
std::optional<SettingLine> ScanSettingLine(std::string_view line) {
    std::size_t i = 0;
    const auto skipWhiteSpace = [&] {
        while (i < line.size() && IsCWhiteSpace(line[i]))
            ++i;
    };
    skipWhiteSpace();
    const std::size_t keyStart = i;
    while (i < line.size() && IsKeyCharacter(line[i]))
        ++i;
    if (i == keyStart) return std::nullopt;
    const std::string_view key = line.substr(keyStart, i - keyStart);
    skipWhiteSpace();
    if (i == line.size() || line[i] != '=') return std::nullopt;
    ++i;
    skipWhiteSpace();
    const std::size_t valueStart = i;
    while (i < line.size() && !IsCWhiteSpace(line[i]))
        ++i;
    if (i == valueStart) return std::nullopt;
    return SettingLine{key, line.substr(valueStart, i - valueStart)};
}

bool StripPrefixIgnoringAsciiCase(std::string_view& key, std::string_view prefix) {
    if (!StartsWithIgnoringAsciiCase(key, prefix)) return false;
    key.remove_prefix(prefix.size());
    return true;
}

bool KeyIs(std::string_view key, std::string_view name) { return EqualsIgnoringAsciiCase(key, name); }

// The settings that both a ZEP_ line and a LOOKUP_ line can give, by the name
// that follows the prefix.
WideText* TextSettingNamed(GatewaySettings& settings, std::string_view name) {
    if (KeyIs(name, "SERVER_ADDRESS")) return &settings.serverAddress;
    if (KeyIs(name, "USER_NAME")) return &settings.userName;
    if (KeyIs(name, "PASSWORD")) return &settings.password;
    if (KeyIs(name, "FORCE_AUTH")) return &settings.forceAuth;
    if (KeyIs(name, "CONN_TIMEOUT")) return &settings.connTimeout;
    if (KeyIs(name, "CA_FILE")) return &settings.caFile;
    if (KeyIs(name, "PROOF_CONSTANT")) return &settings.proofConstant;
    return nullptr;
}

void ApplyPublicEndpointUrl(GatewaySettings& settings, std::u16string_view url) {
    // A rejected URL leaves the endpoint as earlier lines made it, present or not.
    if (settings.publicEndpoint.ParseUrl(url)) settings.hasPublicEndpoint = true;
}

void ApplyDirectSetting(GatewaySettings& settings, std::string_view name, const std::u16string& value) {
    if (KeyIs(name, "WS_REQUEST_URL")) {
        ApplyPublicEndpointUrl(settings, value);
    } else if (WideText* field = TextSettingNamed(settings, name)) {
        *field = value;
    }
}

void ApplyLookupSetting(GatewaySettings& settings, std::string_view name, const std::u16string& variableName,
                        const EnvironmentBlock* environment) {
    const std::optional<std::u16string_view> variable = LookupCgiVariable(environment, variableName);
    if (KeyIs(name, "WS_REQUEST_URL")) {
        if (variable) ApplyPublicEndpointUrl(settings, *variable);
        return;
    }
    WideText* field = TextSettingNamed(settings, name);
    if (!field) return;
    // The log masks the value of whatever variable holds a secret.
    if (field == &settings.password) settings.passwordVariable = variableName;
    if (field == &settings.proofConstant) settings.proofConstantVariable = variableName;
    if (field == &settings.serverAddress) settings.serverAddressVariable = variableName;
    // A missing variable shows by its name wherever the setting ends up, which
    // makes the dispatcher's error message point at the cause.
    *field = variable ? std::u16string(*variable) : u"%" + variableName + u"%";
}

void ApplySettingLine(GatewaySettings& settings, std::string_view key, const std::u16string& value,
                      const EnvironmentBlock* environment) {
    if (StripPrefixIgnoringAsciiCase(key, "ZEP_")) {
        ApplyDirectSetting(settings, key, value);
    } else if (StripPrefixIgnoringAsciiCase(key, "LOOKUP_")) {
        ApplyLookupSetting(settings, key, value, environment);
    } else if (KeyIs(key, "LOG_FILE")) {
        settings.logFiles.push_back(value);
    } else if (KeyIs(key, "LOG_ENV")) {
        settings.logEnvironment = IsTrueSetting(value);
    } else if (KeyIs(key, "SERVICE") || KeyIs(key, "OGC_SERVICE")) {
        settings.serviceName = value;
    }
}

}  // namespace

SettingsLines ScanSettingsText(std::string_view text) {
    SettingsLines lines;
    // At most 1023 bytes at a time: a longer line arrives in pieces, each scanned
    // as a line of its own, the way installed settings files have always been read
    // (fgets into 1024 bytes). A NUL byte ends what the scan sees of a piece.
    constexpr std::size_t LongestPiece = 1023;
    while (!text.empty()) {
        const std::size_t lineFeed = text.substr(0, LongestPiece).find('\n');
        const std::size_t pieceLength =
            lineFeed == std::string_view::npos ? std::min(LongestPiece, text.size()) : lineFeed + 1;
        std::string_view piece = text.substr(0, pieceLength);
        text.remove_prefix(pieceLength);
        piece = piece.substr(0, piece.find('\0'));
        if (const std::optional<SettingLine> line = ScanSettingLine(piece))
            lines.push_back(SettingsLine{std::string(line->key), Latin1ToWide(line->value)});
    }
    return lines;
}

SettingsLines ScanSettingsFile(const std::string& fileName) {
    const FileHandle file(std::fopen(fileName.c_str(), "rb"));
    if (!file) return {};
    std::string text;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;)
        text.append(block, n);
    return ScanSettingsText(text);
}

GatewaySettings ApplySettingsLines(const SettingsLines& lines, const EnvironmentBlock* environment) {
    GatewaySettings settings;
    for (const SettingsLine& line : lines)
        ApplySettingLine(settings, line.key, line.value, environment);
    return settings;
}

GatewaySettings ReadSettingsFile(const std::string& fileName, const EnvironmentBlock* environment) {
    return ApplySettingsLines(ScanSettingsFile(fileName), environment);
}

GatewaySettings ParseSettingsText(std::string_view text, const EnvironmentBlock* environment) {
    return ApplySettingsLines(ScanSettingsText(text), environment);
}

std::string SettingsFileName(const std::string& programPath) {
    const std::size_t lastDot = programPath.rfind('.');
    return programPath.substr(0, lastDot) + ".ini";
}
