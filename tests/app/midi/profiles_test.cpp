/*
 * Tests the named store of controller assignments: cleaning and measuring a name, saving, applying
 * and removing a profile, and the words shown for each outcome. A profile is a name with the
 * bindings as text, and the store also remembers which one is current. Saving makes a profile
 * current at once, while applying only finds it and leaves that step to the caller. Editing the
 * bindings or removing the current profile leaves none current.
 */
#include "app/midi/profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::app::midi {
namespace {

using Outcome = Profiles::Outcome;

TEST(ProfilesTest, NamesAreTrimmedOfUnicodeSpaceAndCountedInUtf16Units) {
    struct Case {
        std::string text, trimmed;
        int units;
    };
    // Only the ends are trimmed, so the thin space inside "Op Z" stays and counts as one unit.
    // Lengths are neither bytes nor visible characters: the accented word takes 5 bytes but 3
    // units, and the keyboard sign lies outside the 16-bit range and needs 2 units.
    const std::vector<Case> cases = {
        {"  Keystep \t\n", "Keystep", 7},
        {"\u00A0\u3000Op\u2009Z\u2028", "Op\u2009Z", 4},
        {"\u00E9t\u00E9", "\u00E9t\u00E9", 3},
        {" \U0001F3B9 ", "\U0001F3B9", 2},
        {" \t ", "", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed_name(c.text), c.trimmed) << c.text;
        EXPECT_EQ(utf16_length(c.trimmed), c.units) << c.text;
    }
}

TEST(ProfilesTest, SavingRefusesABlankOrOverlongNameAndReplacesAnExistingOne) {
    Profiles profiles;
    EXPECT_EQ(profiles.save("   ", "{}").outcome, Outcome::no_name);
    // One more than the limit of 40. The limit applies to UTF-16 units, which the next case shows
    // with 20 signs of 2 units each.
    EXPECT_EQ(profiles.save(std::string(41, 'k'), "{}").outcome, Outcome::too_long);
    // Twenty keyboards are forty UTF-16 units.
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "\U0001F3B9";
    EXPECT_EQ(profiles.save(keys, "{}").outcome, Outcome::saved);
    EXPECT_EQ(profiles.save(keys + "k", "{}").outcome, Outcome::too_long);
    EXPECT_TRUE(profiles.table().contains(keys));
    // Still one entry: the refused names left nothing in the table.
    EXPECT_EQ(profiles.table().size(), 1u);

    const auto saved = profiles.save("  Keystep ", R"({"7":"instrument:volume"})");
    EXPECT_EQ(saved.outcome, Outcome::saved);
    // The trimmed name is both returned and used as the key, so saving "Keystep" later finds the
    // same entry and replaces its bindings.
    EXPECT_EQ(saved.name, "Keystep");
    EXPECT_EQ(profiles.current(), "Keystep");
    EXPECT_EQ(profiles.save("Keystep", "{}").outcome, Outcome::replaced);
    EXPECT_EQ(profiles.table().at("Keystep"), "{}");
}

TEST(ProfilesTest, ApplyingFindsTheProfileAndEditingTheBindingsLeavesIt) {
    Profiles profiles;
    profiles.replace({{"Keystep", "{}"}});
    EXPECT_EQ(profiles.apply("Launchkey").outcome, Outcome::missing);
    const auto answer = profiles.apply(" Keystep ");
    ASSERT_EQ(answer.outcome, Outcome::applied);
    EXPECT_EQ(answer.name, "Keystep");
    // Finding the profile does not make it current. The caller does that with made_current() and
    // the trimmed name from the answer, not the text that was typed.
    EXPECT_EQ(profiles.current(), "");
    profiles.made_current(answer.name);
    EXPECT_TRUE(profiles.bindings_edited());
    EXPECT_EQ(profiles.current(), "");
    // True is returned only when an edit really left a profile, so a second edit in a row reports
    // nothing new.
    EXPECT_FALSE(profiles.bindings_edited());
}

TEST(ProfilesTest, RemovingTheCurrentProfileLeavesNoneCurrent) {
    Profiles profiles;
    profiles.save("A", "{}");
    profiles.save("B", "{}");
    EXPECT_EQ(profiles.remove("A").outcome, Outcome::removed);
    // B became current when it was saved last, so removing A does not affect it.
    EXPECT_EQ(profiles.current(), "B");
    EXPECT_EQ(profiles.remove("A").outcome, Outcome::missing);
    // The name is trimmed here too, and since B was current, none is current afterwards.
    EXPECT_EQ(profiles.remove(" B").outcome, Outcome::removed);
    EXPECT_EQ(profiles.current(), "");
    EXPECT_TRUE(profiles.table().empty());
}

TEST(ProfilesTest, EachOutcomeHasItsStatusAndReply) {
    struct Case {
        Outcome outcome;
        ProfileReply words;
    };
    // The status is the longer text and the reply the shorter one; both are compared in full, so
    // any rewording has to be made here as well.
    const std::vector<Case> cases = {
        {Outcome::no_name,
         {"Give the profile a name first (for example the keyboard's own name).", true,
          "Give the profile a name first."}},
        {Outcome::too_long,
         {"That name is too long — 40 characters at most.", true, "That name is too long."}},
        {Outcome::saved,
         {"Saved these controller assignments as “Keystep”.", false,
          "Saved the profile “Keystep”."}},
        {Outcome::replaced,
         {"Replaced the profile “Keystep”.", false, "Replaced the profile “Keystep”."}},
        {Outcome::missing,
         {"There is no profile called “Keystep”.", true, "There is no profile called “Keystep”."}},
        {Outcome::applied,
         {"Profile “Keystep” is in use: 3 controller(s) bound.", false, "Applied “Keystep”."}},
        {Outcome::removed,
         {"Removed the profile “Keystep”. The controller assignments in use are unchanged.", false,
          "Removed “Keystep”."}},
    };
    for (const Case& c : cases) {
        // Every row passes the same name and a count of 3, but only the text for an applied
        // profile uses the count.
        const ProfileReply words = profile_reply({c.outcome, "Keystep"}, 3);
        EXPECT_EQ(words.status, c.words.status);
        EXPECT_EQ(words.problem, c.words.problem) << c.words.status;
        EXPECT_EQ(words.reply, c.words.reply);
    }
}

} // namespace
} // namespace vireon::app::midi
