#pragma once
// Errors raised by the thin layers over the operating system and libraries. Each
// carries the name of its class and a message, which the transports compose into
// the text the client and the log receive.
#include <stdexcept>
#include <string>

class PlatformError : public std::runtime_error {
public:
    // `gatewayStatus`: what the client is answered with when this error ends a
    // run, 502 for a server that cannot be reached or answers badly, 504 for a time-out.
    PlatformError(std::string className, const std::string& message, int gatewayStatus = 502)
        : std::runtime_error(message), className_(std::move(className)), gatewayStatus_(gatewayStatus) {}
    const std::string& ClassName() const noexcept { return className_; }
    int GatewayStatus() const noexcept { return gatewayStatus_; }

private:
    std::string className_;
    int gatewayStatus_;
};
