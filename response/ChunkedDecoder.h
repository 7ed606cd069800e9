#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/TextRules.h"

// The chunked transfer coding (RFC 9112, section 7.1) taken off block by block. The
// data of each block is moved down within the block itself, which never makes it
// longer, so the receive buffer serves the body without a second one. Chunk
// extensions and trailer fields are not passed on: a CGI response has no place for
// them. A lone LF is taken as a line end (RFC 9112, section 2.2).
class ChunkedDecoder {
public:
    enum class State {
        Size,
        Extension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        TrailerStart,
        TrailerLine,
        TrailerLf,
        Done,
        Malformed
    };

    // Decodes `size` bytes at `data` in place; returns how many data bytes now lie at its start.
    std::size_t Feed(std::uint8_t* data, std::size_t size) {
        std::size_t out = 0;
        for (std::size_t at = 0; at < size && state_ != State::Done && state_ != State::Malformed;) {
            if (state_ == State::Data) {
                const std::size_t run = std::min<std::uint64_t>(remaining_, size - at);
                if (out != at) std::memmove(data + out, data + at, run);
                out += run;
                at += run;
                remaining_ -= run;
                if (remaining_ == 0) state_ = State::DataCr;
                continue;
            }
            Step(data[at++]);
        }
        return out;
    }
    bool Finished() const { return state_ == State::Done || state_ == State::Malformed; }
    bool Malformed() const { return state_ == State::Malformed; }

private:
    void EndSizeLine() { state_ = remaining_ == 0 ? State::TrailerStart : State::Data; }

    void Step(std::uint8_t c) {
        switch (state_) {
            case State::Size:
                if (const int digit = HexDigitValue(c); digit >= 0) {
                    if (remaining_ > (UINT64_MAX >> 4)) return Fail();
                    remaining_ = remaining_ * 16 + static_cast<unsigned>(digit);
                    sizeDigits_ = true;
                } else if (!sizeDigits_) {
                    return Fail();
                } else if (c == ';' || c == ' ' || c == '\t') {
                    state_ = State::Extension;
                } else if (c == '\r') {
                    state_ = State::SizeLf;
                } else if (c == '\n') {
                    EndSizeLine();
                } else {
                    return Fail();
                }
                return;
            case State::Extension:
                if (c == '\r')
                    state_ = State::SizeLf;
                else if (c == '\n')
                    EndSizeLine();
                return;
            case State::SizeLf:
                if (c != '\n') return Fail();
                return EndSizeLine();
            case State::DataCr:
                if (c == '\r')
                    state_ = State::DataLf;
                else if (c == '\n')
                    NextChunk();
                else
                    Fail();
                return;
            case State::DataLf:
                if (c != '\n') return Fail();
                return NextChunk();
            case State::TrailerStart:
                if (c == '\r')
                    state_ = State::TrailerLf;
                else if (c == '\n')
                    state_ = State::Done;
                else
                    state_ = State::TrailerLine;
                return;
            case State::TrailerLine:
                if (c == '\n') state_ = State::TrailerStart;
                return;
            case State::TrailerLf:
                if (c != '\n') return Fail();
                state_ = State::Done;
                return;
            default: return;
        }
    }

    void NextChunk() {
        state_ = State::Size;
        remaining_ = 0;
        sizeDigits_ = false;
    }
    void Fail() { state_ = State::Malformed; }

    State state_ = State::Size;
    std::uint64_t remaining_ = 0;
    bool sizeDigits_ = false;
};
