#pragma once

#include <map>
#include <string>

namespace vireon::app::midi {

// The longest profile name, in UTF-16 code units as the interface counts.
constexpr int kMaxProfileName = 40;

// A name with the white space at both ends removed (the spaces and
// separators of Unicode, and the ASCII controls \t \n \v \f \r).
std::string trimmed_name(const std::string& utf8);
// Its length in UTF-16 code units.
int utf16_length(const std::string& utf8);

// Named controller maps, each kept as its bindings' text, and the profile
// that the bindings in use came from ("" once they are edited).
class Profiles {
public:
    using Table = std::map<std::string, std::string>;

    enum class Outcome { no_name, too_long, saved, replaced, missing, applied, removed };
    struct Answer {
        Outcome outcome;
        std::string name; // trimmed
        bool ok() const {
            return outcome != Outcome::no_name && outcome != Outcome::too_long &&
                   outcome != Outcome::missing;
        }
    };

    const Table& table() const { return table_; }
    void replace(Table table) { table_ = std::move(table); }
    const std::string& current() const { return current_; }

    // Keeps `bindings_text` under the trimmed name, which becomes current.
    Answer save(const std::string& name, const std::string& bindings_text);
    // Finds the named profile: its text is in table() under the answer's
    // name. Once its bindings are stored, made_current() says so.
    Answer apply(const std::string& name) const;
    void made_current(const std::string& name) { current_ = name; }
    // The bindings in use stay as they are.
    Answer remove(const std::string& name);
    // The bindings changed: no profile is current. True when one was.
    bool bindings_edited();

private:
    Table table_;
    std::string current_;
};

// What a profile call tells the status line and its caller.
struct ProfileReply {
    std::string status;
    bool problem = false;
    std::string reply;
};
// The words for `answer`; `bound` counts the controllers an applied profile binds.
ProfileReply profile_reply(const Profiles::Answer& answer, int bound = 0);

} // namespace vireon::app::midi
