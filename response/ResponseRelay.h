#pragma once
#include "log/RunContext.h"

// Writes the CGI header part from the server's status line and header lines
// (`text`: each line ended by one NUL unit, an empty line last). Drops the
// server's Connection header and what it names; with `dropTransferEncoding`, also
// Transfer-Encoding, for a body the road delivers decoded.
void RelayResponseHeader(const RunContext& run, const char16_t* text, bool dropTransferEncoding);
