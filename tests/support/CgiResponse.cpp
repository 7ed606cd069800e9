/*
 * Splits gateway output at its blank line and builds the expected plain-text error responses.
 */
#include "support/CgiResponse.h"

std::pair<std::string, std::string> SplitCgiResponse(const std::string& output) {
    // For example, "A: b\r\n\r\nxy" gives {"A: b\r\n\r\n", "xy"}. Output with no blank line is
    // returned whole as the header part, with an empty body.
    const std::size_t end = output.find("\r\n\r\n");
    if (end == std::string::npos) return {output, ""};
    return {output.substr(0, end + 4), output.substr(end + 4)};
}

std::string ErrorResponse(const std::string& status, const std::string& text) {
    return "Status: " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\n\r\n" + text;
}
