/*
 * Builds a typical CGI environment as "NAME=value" strings, edits such lists by name, and fills a
 * port number into expected text. With takes the list by value, so the caller's list is never
 * changed.
 */
#include "support/CgiEnvironment.h"

std::vector<std::string> TypicalEnvironment(std::uint16_t serverPort) {
    // ZEP_SERVER_ADDRESS is the only entry that depends on the argument.
    return {
        "GATEWAY_INTERFACE=CGI/1.1",
        "ZEP_SERVER_ADDRESS=127.0.0.1:" + std::to_string(serverPort),
        "REQUEST_METHOD=GET",
        "QUERY_STRING=SERVICE=WMS&REQUEST=GetCapabilities",
        "SERVER_PROTOCOL=HTTP/1.1",
        "HTTP_ACCEPT=image/png",
        "HTTP_CONNECTION=keep-alive",
        "HTTP_HOST=192.0.2.10",
        "HTTP_KEEP_ALIVE=300",
        "HTTP_USER_AGENT=ExampleViewer/2.0",
        "HTTPS=off",
        "SCRIPT_NAME=/cgi-bin/wms.cgi",
    };
}

std::vector<std::string> With(std::vector<std::string> environment, const std::vector<std::string>& replacements) {
    for (const std::string& replacement : replacements) {
        // Without '=', the whole replacement is the name to remove. Matching uses the name plus
        // '=', so "HTTP" never matches "HTTP_HOST=...". For example, {"HTTPS"} drops HTTPS=off,
        // {"HTTPS=on"} rewrites every HTTPS entry, and {"NEW=1"} appends a new entry.
        const std::size_t equals = replacement.find('=');
        const std::string name = replacement.substr(0, equals);
        bool replaced = false;
        for (auto entry = environment.begin(); entry != environment.end();) {
            if (entry->compare(0, name.size() + 1, name + "=") != 0) {
                ++entry;
                continue;
            }
            if (equals == std::string::npos) {
                entry = environment.erase(entry);
                continue;
            }
            *entry = replacement;
            replaced = true;
            ++entry;
        }
        if (!replaced && equals != std::string::npos) environment.push_back(replacement);
    }
    return environment;
}

std::string WithPort(std::string text, std::uint16_t port) {
    // Each pass searches from the start of the text again. The loop still ends, because the
    // decimal digits put in never contain "PORT".
    for (std::size_t at; (at = text.find("PORT")) != std::string::npos;)
        text.replace(at, 4, std::to_string(port));
    return text;
}
