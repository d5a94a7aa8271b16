/*
 * Tests how the selected MIDI inputs are opened, closed and followed as they are plugged in and
 * out, and which status text the user gets each time. A stub backend stands in for the ports, and
 * the tests change its list of present ids to act as the cable. The usual path is to set the
 * selection with closeUnselected(), open it with openSelected(), then compare later port lists
 * with poll(). The selection and the set of open ports are separate state, and some tests let them
 * differ on purpose.
 */
#include "app/midi/inputs.h"

#include "core/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vireon::app::midi {
namespace {

// Inputs a test plugs in and out; opening one that is not there fails as the
// real backend does, and ids in `refusing` fail with another reason.
class PortsStub : public engine::IMidiBackend {
public:
    std::string name() const override { return "Stub"; }
    std::vector<engine::MidiInputInfo> inputs() override {
        std::vector<engine::MidiInputInfo> list;
        for (const std::string& id : present) list.push_back({id, id});
        return list;
    }
    bool open(const std::string& id, engine::MidiInputCallback, void*,
              std::string* error) override {
        // Refusal is checked first, so an id in both lists fails as busy, not as unplugged.
        if (refusing.count(id) != 0) {
            *error = "the port is busy";
            return false;
        }
        if (std::find(present.begin(), present.end(), id) == present.end()) {
            *error = "\"" + id + "\" is not plugged in";
            return false;
        }
        opened.insert(id);
        return true;
    }
    void closeAll() override { opened.clear(); }
    void close(const std::string& id) override { opened.erase(id); }
    bool isOpen(const std::string& id) const override { return opened.count(id) != 0; }
    bool anyOpen() const override { return !opened.empty(); }

    // Tests write to these directly. Taking an id out of present does not close its port: it stays
    // in opened until close() or closeAll() is called, as a test of unplugging needs.
    std::vector<std::string> present;
    std::set<std::string> refusing;
    std::set<std::string> opened;
};

// Only fills the callback slot; the stub never calls it.
void dropBytes(void*, const uint8_t*, int) {}

// The inputs are built from the ports and the logger, so they are declared last: they are then
// created after both and destroyed before them.
class InputsTest : public ::testing::Test {
protected:
    InputsTest() : inputs(ports, &dropBytes, nullptr, logger) {}

    PortsStub ports;
    core::Logger logger;
    Inputs inputs;
};

TEST(InputsSelectionTest, TheOlderSingleInputIsCarriedOverOnlyWhileNoListWasStored) {
    struct Case {
        std::vector<std::string> list;
        std::string listText;
        std::string older;
        std::vector<std::string> read;
    };
    // An empty list can mean two things, and the stored text tells them apart. No text means that
    // a list was never stored, so the older single input is used; "[]" means that the user
    // selected nothing, and the older input must not come back.
    for (const Case& c : {Case{{}, "", "Keys", {"Keys"}}, Case{{}, "[]", "Keys", {}},
                          Case{{"Pads"}, "[\"Pads\"]", "Keys", {"Pads"}}, Case{{}, "", "", {}}})
        EXPECT_EQ(Inputs::stored_selection(c.list, c.listText, c.older), c.read)
            << c.listText << " / " << c.older;
}

TEST_F(InputsTest, OpeningSaysWhatCameOfTheSelection) {
    struct Case {
        const char* name;
        std::vector<std::string> selection;
        std::optional<Status> status;
    };
    ports.present = {"Keys", "Pads", "Busy"};
    ports.refusing = {"Busy"};
    // A missing input is not a problem, only something to wait for, and it is named even when
    // another input opened. A port that refuses to open is a problem and comes before a missing
    // one, so Busy and Gone together report only Busy.
    const std::vector<Case> cases = {
        {"nothing", {}, Status{"No MIDI keyboard selected.", false}},
        {"one", {"Keys"}, Status{"Listening to Keys. Play a key.", false}},
        {"two", {"Keys", "Pads"}, Status{"Listening to 2 controllers. Play a key.", false}},
        {"one missing",
         {"Keys", "Gone"},
         Status{"“Gone” is not plugged in. Vireon will connect when it appears.", false}},
        {"one failing", {"Busy", "Gone"}, Status{"Could not open the MIDI keyboard: Busy", true}},
        {"only missing",
         {"Gone"},
         Status{"“Gone” is not plugged in. Vireon will connect when it appears.", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one object, so ports opened by the row before are closed first. The next
        // call then sets the selection that openSelected() works from.
        ports.closeAll();
        inputs.closeUnselected(c.selection);
        const std::optional<Status> status = inputs.openSelected();
        // Stops the test here if the status is absent, since the lines below read it without
        // asking.
        ASSERT_EQ(status.has_value(), c.status.has_value());
        EXPECT_EQ(status->text, c.status->text);
        EXPECT_EQ(status->problem, c.status->problem);
    }
}

TEST_F(InputsTest, ChangingTheSelectionClosesOnlyWhatIsLeftOut) {
    ports.present = {"Keys", "Pads"};
    inputs.closeUnselected({"Keys", "Pads"});
    inputs.openSelected();
    inputs.closeUnselected({"Pads"});
    EXPECT_EQ(ports.opened, (std::set<std::string>{"Pads"}));
    EXPECT_EQ(inputs.selection(), (std::vector<std::string>{"Pads"}));

    // The status shown before is passed in, because a toggle with nothing open has no news of its
    // own and keeps the old text.
    EXPECT_EQ(inputs.afterToggle({"old", true}).text, "Listening to Pads.");
    EXPECT_EQ(inputs.afterSelect("Pads", {"old", true}).text, "Listening to Pads. Play a key.");
    // Closes the port behind the back of the inputs, so Pads is still selected but no longer open.
    ports.closeAll();
    const Status kept = inputs.afterToggle({"old", true});
    EXPECT_EQ(kept.text, "old") << "nothing open: the text stays, no longer a problem";
    EXPECT_FALSE(kept.problem);
    inputs.closeUnselected({});
    EXPECT_TRUE(inputs.afterSelect("", {"old", false}).problem);
    EXPECT_EQ(inputs.afterSelect("", {"old", false}).text, "No MIDI keyboard selected.");
}

TEST_F(InputsTest, AnUnpluggedInputLeavesAndComesBackWhenPluggedInAgain) {
    ports.present = {"Keys", "Pads"};
    inputs.closeUnselected({"Keys", "Pads"});
    inputs.openSelected();
    // The wish list stays the same throughout, while selection() shrinks to what is connected. The
    // difference between them tells poll() which input to bring back.
    const std::vector<std::string> wanted = {"Keys", "Pads"};

    EXPECT_FALSE(inputs.poll(wanted, ports.present).changed) << "nothing moved";

    ports.present = {"Pads"};
    Inputs::Poll poll = inputs.poll(wanted, ports.present);
    EXPECT_TRUE(poll.changed);
    // The stub keeps an unplugged port open, so it was poll() that closed it.
    EXPECT_FALSE(ports.isOpen("Keys"));
    EXPECT_EQ(inputs.selection(), (std::vector<std::string>{"Pads"}));
    ASSERT_TRUE(poll.status);
    EXPECT_EQ(poll.status->text,
              "“Keys” was unplugged. Vireon will reconnect when it is plugged in again.");
    EXPECT_TRUE(poll.status->problem);

    ports.present = {"Pads", "Keys"};
    poll = inputs.poll(wanted, ports.present);
    EXPECT_TRUE(poll.changed);
    EXPECT_TRUE(ports.isOpen("Keys"));
    // The input that came back stands last, although it comes first in the wish list, and the
    // status text names the inputs in this same order.
    EXPECT_EQ(inputs.selection(), (std::vector<std::string>{"Pads", "Keys"}));
    ASSERT_TRUE(poll.status);
    EXPECT_EQ(poll.status->text, "Listening to Pads, Keys. Play a key.");
    EXPECT_FALSE(poll.status->problem);
}

} // namespace
} // namespace vireon::app::midi
