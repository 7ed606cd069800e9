#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// Readable failure messages for wide text.
inline std::string Hex(std::u16string_view text) {
    std::string hex;
    for (const char16_t unit : text) {
        char buffer[8];
        std::snprintf(buffer, sizeof(buffer), "%04X ", static_cast<unsigned>(unit));
        hex += buffer;
    }
    return hex;
}

inline std::string Hex(std::string_view bytes) {
    std::string hex;
    for (const char byte : bytes) {
        char buffer[4];
        std::snprintf(buffer, sizeof(buffer), "%02X ", static_cast<unsigned>(static_cast<unsigned char>(byte)));
        hex += buffer;
    }
    return hex;
}
