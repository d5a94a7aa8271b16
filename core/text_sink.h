#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vireon::core {

// Where a writer hands its text, piece by piece: a string, or a file being
// written (core/atomic_file.h), so a large document need not be built whole.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void append(std::string_view piece) = 0;
    // About this many more bytes will follow (a hint).
    virtual void expect(std::size_t bytes) { static_cast<void>(bytes); }
};

// Collects the text in a string.
class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void append(std::string_view piece) override { out_ += piece; }
    void expect(std::size_t bytes) override { out_.reserve(out_.size() + bytes); }

private:
    std::string& out_;
};

} // namespace vireon::core
