#pragma once
// Bodies for byte-for-byte checks.
#include <cstddef>
#include <cstdint>
#include <string>

// Every byte value from 0 to 255 in order, `rounds` times over.
std::string AllByteValues(std::size_t rounds = 1);

// `size` bytes of a fixed pseudo-random sequence (every byte value occurs).
std::string PatternBytes(std::size_t size, std::uint32_t seed = 1);
