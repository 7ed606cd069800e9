#pragma once
// Destination of a code-page conversion in the platform converter's manner: with a
// buffer, units are stored up to its capacity; without one, they are only counted,
// which gives the measuring pass that sizes the caller's string exactly once.
#include <cstddef>
#include <limits>

namespace LibTextConv::Detail {

template <typename Unit>
class ConverterOutput {
public:
    ConverterOutput(Unit* destination, std::size_t capacity) : destination_(destination), capacity_(capacity) {}

    void Put(Unit unit) {
        if (destination_ != nullptr) {
            if (count_ >= capacity_) {
                overflowed_ = true;
                return;
            }
            destination_[count_] = unit;
        }
        ++count_;
    }

    // Units written or needed; 0 when the buffer was too small or the count does not
    // fit the converter's signed 32-bit result, as the platform reports a failure.
    int Result() const {
        return overflowed_ || count_ > static_cast<std::size_t>(std::numeric_limits<int>::max())
                   ? 0
                   : static_cast<int>(count_);
    }

private:
    Unit* destination_;
    std::size_t capacity_;
    std::size_t count_ = 0;
    bool overflowed_ = false;
};

}  // namespace LibTextConv::Detail
