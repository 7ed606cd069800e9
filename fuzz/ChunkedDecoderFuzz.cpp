// The chunk decoder fed the same bytes whole and in pieces must give the same body
// and end in the same state; a body it encodes itself must come back unchanged.
#include "FuzzSupport.h"

#include "response/ChunkedDecoder.h"

#include <string>
#include <vector>

namespace {
struct Decoded {
    std::string body;
    bool finished = false;
    bool malformed = false;
};

// Feeds `input` in pieces of the given lengths, the way receives hand them over.
template <typename Lengths>
Decoded Decode(std::string_view input, Lengths nextLength) {
    ChunkedDecoder decoder;
    Decoded result;
    std::size_t at = 0;
    while (at < input.size() && !decoder.Finished()) {
        const std::size_t length = nextLength(input.size() - at);
        std::vector<std::uint8_t> block(input.begin() + at, input.begin() + at + length);
        const std::size_t produced = decoder.Feed(block.data(), block.size());
        FUZZ_CHECK(produced <= length, "more data out than bytes in");
        result.body.append(reinterpret_cast<const char*>(block.data()), produced);
        at += length;
    }
    result.finished = decoder.Finished();
    result.malformed = decoder.Malformed();
    return result;
}

// A chunked encoding of `body` with sizes, line ends, extensions and trailers
// chosen by `split`; every form the decoder must take.
std::string Encode(std::string_view body, SplitPoints& split) {
    std::string text;
    const auto lineEnd = [&] { return split.Next(4) == 1 ? "\n" : "\r\n"; };
    while (!body.empty()) {
        const std::size_t length = std::min(body.size(), split.Next(64));
        char size[32];
        std::snprintf(size, sizeof size, split.Next(2) == 1 ? "%zx" : "%zX", length);
        text += std::string(split.Next(3) == 1 ? "00" : "") + size;
        if (split.Next(4) == 1) text += ";name=\"value\"";
        text += lineEnd();
        text.append(body.substr(0, length));
        text += lineEnd();
        body.remove_prefix(length);
    }
    text += "0";
    text += lineEnd();
    if (split.Next(3) == 1) text += std::string("Trailer-Field: x") + lineEnd();
    text += lineEnd();
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    SplitPoints split(input);

    const Decoded whole = Decode(input, [](std::size_t left) { return left; });
    const Decoded pieces = Decode(input, [&](std::size_t left) { return split.Next(left); });
    const Decoded bytes = Decode(input, [](std::size_t) { return std::size_t{1}; });
    FUZZ_CHECK(pieces.body == whole.body && bytes.body == whole.body, "pieces decode to another body");
    FUZZ_CHECK(pieces.finished == whole.finished && bytes.finished == whole.finished, "pieces end elsewhere");
    FUZZ_CHECK(pieces.malformed == whole.malformed && bytes.malformed == whole.malformed,
               "pieces judge the framing differently");

    const std::string encoded = Encode(input, split);
    const Decoded roundTrip = Decode(encoded, [&](std::size_t left) { return split.Next(left); });
    FUZZ_CHECK(roundTrip.finished && !roundTrip.malformed, "a well-formed encoding was not taken");
    FUZZ_CHECK(roundTrip.body == input, "a well-formed encoding decoded to another body");
    return 0;
}
