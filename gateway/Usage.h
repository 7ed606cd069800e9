#pragma once
// What the program prints when it is started by hand rather than by a web server.
#include <string>

inline constexpr char16_t kProgramVersion[] = u"9.1.1797.64";

// The banner and the usage text, as written to standard output.
std::u16string UsageText();
