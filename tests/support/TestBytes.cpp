#include "support/TestBytes.h"

std::string AllByteValues(std::size_t rounds) {
    std::string bytes;
    for (std::size_t round = 0; round < rounds; ++round)
        for (int value = 0; value < 256; ++value)
            bytes.push_back(static_cast<char>(value));
    return bytes;
}

std::string PatternBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;  // Numerical Recipes' LCG
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}
