#pragma once
// The text of a CGI response as the gateway writes it.
#include <string>
#include <utility>

// Splits a CGI response at its blank line: {header part with the blank line, body}.
std::pair<std::string, std::string> SplitCgiResponse(const std::string& output);

// "Status: <status>\r\nContent-Type: text/plain\r\nContent-Length: <n>\r\n\r\n<text>"
std::string ErrorResponse(const std::string& status, const std::string& text);
