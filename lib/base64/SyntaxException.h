#pragma once
#include <exception>

namespace LibBase64 {

// Malformed base64 text. Carries no text: the exception's type is the whole report.
class SyntaxException : public std::exception {
public:
    const char* what() const noexcept override { return "LibBase64::SyntaxException"; }
};

}  // namespace LibBase64
