#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vireon::app::project {

// The value of a call that makes none.
struct Done {
    friend bool operator==(Done, Done) = default;
};

// Why a call did nothing: the sentence for the status line ("" for a call
// that is silently ignored, such as a knob turned to a value that is not a
// number) and whether it is a problem.
struct Refusal {
    std::string sentence;
    bool problem = true;
};

// A refusal the user reads as a problem; without a sentence, a silent one.
inline Refusal refused(std::string sentence = {}) {
    const bool problem = !sentence.empty();
    return {std::move(sentence), problem};
}

// What every feature call comes to: done, with its value and maybe a
// sentence for the status line, or refused, with its sentence and the
// problem flag.
template <typename T = Done>
class [[nodiscard]] Result {
public:
    Result(T value, std::string note = {}) : value_(std::move(value)), message_(std::move(note)) {}
    Result(Refusal refusal) : message_(std::move(refusal.sentence)), problem_(refusal.problem) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const { return *value_; }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    // The status line's sentence; "" leaves the status line as it is.
    const std::string& message() const { return message_; }
    bool problem() const { return problem_; }

    // The same outcome reported as a problem (a call done only in part).
    Result& flagProblem() {
        problem_ = true;
        return *this;
    }

private:
    std::optional<T> value_;
    std::string message_;
    bool problem_ = false;
};

// Done, with a sentence for the status line when one is given.
inline Result<> done(std::string note = {}) {
    return Result<>(Done{}, std::move(note));
}

} // namespace vireon::app::project
