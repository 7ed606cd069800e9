#include "support/WideText.h"

#include <cstdio>

std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (const char16_t unit : text)
        narrow.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    return narrow;
}

std::string Printable(std::u16string_view text) {
    std::string printable;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            printable.push_back(static_cast<char>(unit));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(unit));
            printable += escaped;
        }
    }
    return printable;
}

std::string Describe(const std::optional<std::u16string>& text) {
    return text ? "\"" + Printable(*text) + "\"" : "absent";
}
