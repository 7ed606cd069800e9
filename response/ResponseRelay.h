#pragma once
#include "log/RunContext.h"

// Writes the CGI header part from the server's status line and header lines
// (`text`: each line ended by one NUL unit, an empty line last), cleaned the way a
// proxy passes lines on (a bare CR becomes a space, a folded line is joined), less
// the server's Connection header, what it names and what the forwarding policy
// never relays. Writes the server and client response records and puts the log
// on disk before the caller copies the body.
void RelayResponseHeader(const RunContext& run, const char16_t* text);
