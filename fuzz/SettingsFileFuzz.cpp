// The settings file reader over any bytes, with an environment for its LOOKUP_ lines.
#include "FuzzSupport.h"

#include "gateway/SettingsFile.h"
#include "platform/TextRules.h"

#include <algorithm>
#include <string>

namespace {
const EnvironmentBlock kEnvironment{u"TESSARANT_USER=alice", u"TESSARANT_URL=http://127.0.0.1:8080/", u"EMPTY=",
                                    u"SECRET=open sesame"};

bool IsEnvironmentValue(const std::u16string& value) {
    return std::any_of(kEnvironment.begin(), kEnvironment.end(),
                       [&](const std::u16string& entry) { return entry.ends_with(u"=" + value); });
}

// A value from a line is one run of non-white-space units; one from a LOOKUP_ line
// is the variable's value or "%NAME%" when it is not set.
void CheckValue(const WideText& value) {
    if (!value) return;
    if (IsEnvironmentValue(*value)) return;
    FUZZ_CHECK(!value->empty(), "a setting read from a line is empty");
    FUZZ_CHECK(value->find(u'\0') == std::u16string::npos, "a setting holds a NUL");
    FUZZ_CHECK(std::none_of(value->begin(), value->end(), [](char16_t c) { return IsCWhiteSpace(c); }),
               "a setting holds white space");
    FUZZ_CHECK(std::none_of(value->begin(), value->end(), [](char16_t c) { return c > 0xFF; }),
               "a setting holds a unit no byte gives");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const GatewaySettings settings = ParseSettingsText(text, &kEnvironment);

    for (const WideText* value : {&settings.serverAddress, &settings.serviceName, &settings.userName,
                                  &settings.password, &settings.forceAuth, &settings.connTimeout, &settings.caFile,
                                  &settings.proofConstant, &settings.passwordVariable, &settings.proofConstantVariable})
        CheckValue(*value);
    for (const std::u16string& path : settings.logFiles)
        CheckValue(path);
    if (settings.hasPublicEndpoint) {
        FUZZ_CHECK(!settings.publicEndpoint.host.empty(), "a public endpoint without a host");
        FUZZ_CHECK(settings.publicEndpoint.scheme == u"http" || settings.publicEndpoint.scheme == u"https",
                   "a public endpoint with another scheme");
    }

    // Lines are independent: a comment line in front changes nothing, and so does
    // reading the text a second time.
    const GatewaySettings again = ParseSettingsText("# comment\n" + std::string(text), &kEnvironment);
    FUZZ_CHECK(again.serverAddress == settings.serverAddress && again.logFiles == settings.logFiles &&
                   again.logEnvironment == settings.logEnvironment && again.password == settings.password,
               "a comment line changed the settings");
    return 0;
}
