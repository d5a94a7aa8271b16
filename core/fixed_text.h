#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vireon::core {

// Text built by hand in a caller-owned buffer: no allocation, no locale, no
// stdio, so a signal handler may use it. Text beyond the capacity is cut.
class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity) noexcept : buffer_(buffer), capacity_(capacity) {}

    void append(std::string_view text) noexcept {
        for (char c : text) append(c);
    }
    void append(char c) noexcept {
        if (size_ < capacity_) buffer_[size_++] = c;
    }
    // Decimal, zero-padded to width digits.
    void append_decimal(std::int64_t value, int width = 0) noexcept {
        std::uint64_t magnitude =
            value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        if (value < 0) append('-');
        append_digits(magnitude, 10, width, false);
    }
    // Hexadecimal without a prefix, zero-padded to width digits.
    void append_hex(std::uint64_t value, int width = 0, bool upper = false) noexcept {
        append_digits(value, 16, width, upper);
    }
    // As printf's %p prints it on this system: "(nil)" or "0x" and lower-case digits.
    void append_pointer(const void* pointer) noexcept {
        if (!pointer) {
            append("(nil)");
            return;
        }
        append("0x");
        append_hex(reinterpret_cast<std::uintptr_t>(pointer));
    }

    void truncate(std::size_t size) noexcept {
        if (size < size_) size_ = size;
    }
    std::size_t size() const noexcept { return size_; }
    const char* data() const noexcept { return buffer_; }
    std::string_view view() const noexcept { return {buffer_, size_}; }

private:
    void append_digits(std::uint64_t value, unsigned base, int width, bool upper) noexcept {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[24];
        int count = 0;
        do {
            reversed[count++] = digits[value % base];
            value /= base;
        } while (value != 0);
        for (int pad = count; pad < width; ++pad) append('0');
        while (count > 0) append(reversed[--count]);
    }

    char* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

} // namespace vireon::core
