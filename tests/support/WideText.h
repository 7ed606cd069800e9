#pragma once
// Wide (UTF-16) text as narrow text, for comparing with narrow literals and for
// failure messages.
#include <optional>
#include <string>
#include <string_view>

// Each unit up to U+00FF as its byte, any other as "?": the bytes a Latin-1 peer
// would receive, so that a block can be compared with a narrow literal.
std::string Narrow(std::u16string_view text);

// Printable ASCII as it is, every other unit as \xNN (\xNNNN above U+00FF): no two
// texts read alike, so a comparison of two such strings is a comparison of the texts.
std::string Printable(std::u16string_view text);

// "\"<Printable(text)>\"", or "absent".
std::string Describe(const std::optional<std::u16string>& text);
