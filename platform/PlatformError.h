#pragma once
// Errors raised by the thin layers over the operating system and libraries. Each
// carries the name of its class and a message, which the transports compose into
// the text the client and the log receive.
#include <stdexcept>
#include <string>

class PlatformError : public std::runtime_error {
public:
    PlatformError(std::string className, const std::string& message)
        : std::runtime_error(message), className_(std::move(className)) {}
    const std::string& ClassName() const noexcept { return className_; }

private:
    std::string className_;
};
