// Base64: 8-bit and 16-bit text decode alike, a decoder read in pieces gives what a
// whole read gives, and every encoding of any bytes decodes back to them.
#include "FuzzSupport.h"

#include "lib/base64/Base64.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace LibBase64;
using ByteArray = std::vector<std::uint8_t>;

// A decode outcome compared through the defaulted operator==, so the flag and the bytes must both
// match.
struct Result {
    bool ok = false;
    ByteArray bytes;
    bool operator==(const Result&) const = default;
};

Result DecodeNarrow(std::string_view text, std::uint32_t flags) {
    Result result;
    result.ok = DecodeString(result.bytes, text.data(), text.size(), flags);
    // Clearing on failure makes any two failed decodes compare equal, whatever partial bytes each
    // decoder wrote before it stopped.
    if (!result.ok) result.bytes.clear();
    return result;
}

Result DecodeWide(std::u16string_view text, std::uint32_t flags) {
    Result result;
    result.ok = DecodeWideString(result.bytes, text.data(), text.size(), flags);
    if (!result.ok) result.bytes.clear();
    return result;
}

// The streaming decoder read `split`'s lengths at a time.
Result DecodeInPieces(std::string_view text, std::uint32_t flags, SplitPoints& split) {
    Result result;
    try {
        Decoder decoder(text.data(), text.size(), flags);
        std::uint8_t buffer[64];
        while (true) {
            // Asks for 1 to 64 bytes, mostly 8 or fewer, so reads both cut through groups of
            // characters and stop short of them.
            const std::size_t asked = split.Next(sizeof buffer);
            const std::size_t received = decoder.Read(buffer, asked);
            FUZZ_CHECK(received <= asked, "the decoder returned more than asked");
            result.bytes.insert(result.bytes.end(), buffer, buffer + received);
            // Since at least one byte is always asked for, a read that ends exactly at the data's
            // end is followed by one more read that returns 0 and stops the loop.
            if (received < asked) break;
        }
        // Close runs inside the try, so a SyntaxException it throws makes the decode fail just
        // like one thrown by Read.
        decoder.Close();
        result.ok = true;
    } catch (const SyntaxException&) {
        result.bytes.clear();
    }
    return result;
}

void CheckDecoding(std::string_view input, SplitPoints& split) {
    // Each byte becomes the unit with the same value, so 0xE9 becomes U+00E9 and not a
    // sign-extended 0xFFE9.
    std::u16string widened(input.size(), u'\0');
    std::transform(input.begin(), input.end(), widened.begin(),
                   [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    // Both alphabets are checked, and the one split source is drawn across both passes, so each
    // pass reads in different pieces.
    for (const std::uint32_t flags : {std::uint32_t{0}, UrlSafe}) {
        const Result narrow = DecodeNarrow(input, flags);
        FUZZ_CHECK(DecodeWide(widened, flags) == narrow, "16-bit text decodes differently from the same 8-bit text");
        FUZZ_CHECK(DecodeInPieces(input, flags, split) == narrow, "read in pieces, the decoder gives other bytes");
    }

    // The input as 16-bit units: a unit above U+00FF is white space or an error, so
    // a text that decodes decodes the same without those units.
    std::u16string units(input.size() / 2, u'\0');
    // The bytes are taken in host byte order; an odd last byte is left out because the size was
    // halved and rounded down.
    std::memcpy(units.data(), input.data(), units.size() * 2);
    std::string low;
    bool onlyLow = true;
    for (const char16_t unit : units) {
        if (unit <= 0xFF)
            low.push_back(static_cast<char>(unit));
        else
            onlyLow = false;
    }
    const Result wide = DecodeWide(units, 0);
    // With no high unit the two decodes must agree outright, failures included; otherwise only a
    // successful 16-bit decode is compared, since the high unit may be what made it fail.
    if (onlyLow)
        FUZZ_CHECK(wide == DecodeNarrow(low, 0), "16-bit units decode differently from their bytes");
    else if (wide.ok)
        FUZZ_CHECK(wide == DecodeNarrow(low, 0), "a unit above U+00FF changed the decoded bytes");
}

void CheckRoundTrip(std::string_view input, SplitPoints& split) {
    // The plain form, and one other combination of the flags, chosen by the input.
    for (const std::uint32_t flags : {std::size_t{0}, split.Next(7)}) {
        // Bit 1 selects UrlSafe, bit 2 NoPadding and bit 4 NoLineBreaks; for example, 6 gives
        // NoPadding | NoLineBreaks.
        const std::uint32_t encodeFlags =
            ((flags & 1) ? UrlSafe : 0) | ((flags & 2) ? NoPadding : 0) | ((flags & 4) ? NoLineBreaks : 0);
        std::string text;
        EncodeToString(text, input.data(), input.size(), encodeFlags);
        std::u16string wideText;
        EncodeToWideString(wideText, input.data(), input.size(), encodeFlags);
        FUZZ_CHECK(wideText == std::u16string(text.begin(), text.end()), "16-bit encoding differs from 8-bit");

        // Written to the streaming encoder in pieces, the text is the same.
        std::string streamed;
        {
            Encoder encoder(streamed, encodeFlags);
            for (std::size_t at = 0; at < input.size();) {
                // Each piece is from 1 byte up to what is left, so the loop always advances and
                // ends exactly at the input's size; an empty input writes nothing.
                const std::size_t length = split.Next(input.size() - at);
                encoder.Write(input.data() + at, length);
                at += length;
            }
            // The braces end the encoder's scope only after Close, so the streamed text is
            // complete before it is compared.
            encoder.Close();
        }
        FUZZ_CHECK(streamed == text, "written in pieces, the encoder gives other text");

        // Rounds up to whole groups of three bytes: 4 bytes give 2 groups, so 8 characters with
        // padding.
        const std::size_t groups = (input.size() + 2) / 3;
        // Only when NoLineBreaks is set alone: NoPadding shortens the last group, and line breaks
        // add characters.
        if (encodeFlags == NoLineBreaks) FUZZ_CHECK(text.size() == 4 * groups, "not four characters per group");

        // Only the alphabet bit reaches the decoder, so unpadded and line-broken text must decode
        // with flags 0 or UrlSafe alone.
        const Result back = DecodeNarrow(text, encodeFlags & UrlSafe);
        FUZZ_CHECK(back.ok && back.bytes == ByteArray(input.begin(), input.end()), "the encoding does not decode back");
        FUZZ_CHECK(DecodeWide(wideText, encodeFlags & UrlSafe) == back, "16-bit encoding does not decode back");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Both checks draw from this one sequence in turn, so a saved input replays with the same
    // piece lengths.
    SplitPoints split(input);
    CheckDecoding(input, split);
    CheckRoundTrip(input, split);
    return 0;
}
