#pragma once
#include "forward/Forward.h"

#include <cstddef>
#include <functional>
#include <string_view>

// Reads up to `size` bytes of the request body; 0 at end of input.
using BodyReader = std::function<std::size_t(void* buffer, std::size_t size)>;
BodyReader StandardInputReader();

// Value of parameter `name` in `query`: the text after the first case-insensitive
// occurrence of `name`, one character skipped, up to the next "&".
std::u16string QueryParameterValue(std::u16string_view query, std::u16string_view name);

// Completes the request, chooses one road and, when anything fails, answers the
// client with a text/plain error response.
void DispatchRequest(GatewayRequest& request, const Transports& roads, const BodyReader& readBody);
void DispatchRequest(GatewayRequest& request);
