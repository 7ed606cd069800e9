#pragma once
// Standard output, the CGI response. The header part and the body go through this
// one path, in order. Text is written by the Latin-1 rule (one byte per unit);
// body bytes are written unchanged and at once, so a body streams to the client.
#include <cstddef>
#include <string>
#include <string_view>

void WriteOutputText(std::u16string_view text);        // buffered until bytes follow or the run ends
void WriteOutputBytes(const void* data, std::size_t size);  // flushes pending text first
void FlushOutput();
// True once anything of the response has been handed to this layer: from then on
// the client has (or will have) a header part, and an error response would corrupt it.
bool OutputStarted();

// Tests: collect everything in a string instead of writing to descriptor 1; pass
// nullptr to go back to descriptor 1. Resets OutputStarted().
void CaptureOutputForTest(std::string* sink);
