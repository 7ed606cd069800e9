#pragma once
// What never passes through the gateway, in either direction, whichever road it
// takes. The lists are data, the way a reverse proxy keeps its hop-by-hop headers:
// the socket road and the managed road apply the same names and only translate
// them into lines or into libcurl's header list.
#include <string_view>

// Client headers (HTTP_* entries) that are never forwarded to the map server,
// besides whatever the client's own Connection header names.
bool IsNeverForwarded(std::u16string_view name);

// Server headers that are never relayed to the client, besides whatever the
// server's own Connection header names.
// `transferCoded`: the answer carries a Transfer-Encoding, so its Content-Length
// no longer describes the body the client gets.
bool IsNeverRelayed(std::u16string_view name, bool transferCoded);

// A field name is a token (RFC 9110, section 5.6.2); anything else cannot be
// written as a header line.
bool IsHttpToken(std::u16string_view name);
