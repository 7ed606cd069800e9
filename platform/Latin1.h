#pragma once
// The system's 8-bit code page is ISO-8859-1: byte b is unit b, and a unit above
// U+00FF becomes "?". Everything that crosses the process boundary as text
// (environment, program path, settings file, log, standard output) uses this rule,
// so the web server's and the map server's bytes pass through unchanged.
#include <string>
#include <string_view>

std::u16string Latin1ToWide(std::string_view bytes);
std::string WideToLatin1(std::u16string_view text);
void AppendWideAsLatin1(std::string& out, std::u16string_view text);
