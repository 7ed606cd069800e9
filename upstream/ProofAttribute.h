#pragma once
#include "platform/Environment.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

class DigestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::size_t ProofConstantSize = 23;

// `value` + ", xcga=\"<base64 of MD5(params, script path, target path, constant)>\"".
// Throws DigestError when the constant is not 23 bytes, or std::bad_alloc.
std::u16string AppendProofAttribute(std::u16string_view value, const EnvironmentBlock* environment,
                                    std::u16string_view target, std::span<const std::uint8_t> proofConstant);
