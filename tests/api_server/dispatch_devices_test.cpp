/*
 * Drives the effect-chain and instrument calls of the API dispatcher by method name and JSON
 * parameters on a real project. A track is added before a test starts, and the tests put delay
 * effects on it, then address them by the refId that devices.add returned. Refusals are compared
 * by exact message and must leave the document as it was. Edits are confirmed by reading the chain
 * back with devices.list or through the project's status message.
 */
#include "tests/api_server/dispatch_fixture.h"

namespace vireon::app::testing {
namespace {

class DeviceDispatch : public DispatchTest {
protected:
    void SetUp() override { track = addTrack(); }
    // Returns the id of the new effect in the chain, not its type. The parameter name deviceId
    // carries both meanings: devices.add takes a type there, while move, remove, setEnabled and
    // setParameter take this refId.
    std::string add(const std::string& type = "vireon.delay") {
        return call("devices.add", {{"trackId", track}, {"deviceId", type}})["refId"];
    }
    // A preset name that belongs to another effect type than `type`.
    std::string foreignPreset(const std::string& type) {
        // The array is copied out of the reply, which is a temporary; a loop straight over the
        // call's result would iterate destroyed data.
        const json catalogue = call("devices.catalogue")["devices"];
        for (const json& entry : catalogue)
            if (entry["id"] != type && !entry["presets"].empty())
                return entry["presets"][0]["name"];
        // An empty result means no other type offers a preset, which Refusals asserts against
        // before it builds its table.
        return "";
    }
    std::string track;
};

TEST_F(DeviceDispatch, Refusals) {
    // Three effects of one type make 0 to 2 the valid positions, so newIndex 3 is the first one
    // past the end. They also show that devices.remove matches the refId: passing the type finds
    // nothing, although three such effects are in the chain.
    const std::string ref = add();
    add("vireon.delay");
    add("vireon.delay");
    const std::string preset = foreignPreset("vireon.delay");
    ASSERT_FALSE(preset.empty());
    struct Case {
        const char* method;
        json params;
        std::string message;
    };
    // Two rows depend on details of the checks. The setEnabled row names an unknown device but is
    // refused for the missing "enabled", so parameters are read before the device is looked up. A
    // newIndex of -0.5 is refused rather than cut to 0.
    const Case cases[] = {
        {"devices.knobs",
         {{"deviceId", ref}},
         "unknown device \"" + ref + "\" (devices.catalogue lists the effects)"},
        {"devices.list", {{"id", track}}, "the parameter \"trackId\" (a text) is missing or wrong"},
        {"devices.add",
         {{"trackId", track}, {"deviceId", "vireon.nothing"}},
         "unknown effect \"vireon.nothing\" (devices.catalogue lists the effects)"},
        {"devices.add",
         {{"trackId", track}, {"deviceId", "vireon.delay"}, {"preset", preset}},
         "the effect \"vireon.delay\" has no preset \"" + preset +
             "\" (devices.catalogue lists them)"},
        {"devices.remove",
         {{"trackId", track}, {"deviceId", "vireon.delay"}},
         "track \"Track 1\" has no effect with id \"vireon.delay\" (devices.list shows the chain)"},
        {"devices.setEnabled",
         {{"trackId", track}, {"deviceId", "nope"}},
         "the parameter \"enabled\" (a yes/no) is missing or wrong"},
        {"devices.move",
         {{"trackId", track}, {"deviceId", ref}, {"newIndex", 3}},
         "newIndex must be a position in the chain (0 to 2)"},
        {"devices.move",
         {{"trackId", track}, {"deviceId", ref}, {"newIndex", -0.5}},
         "newIndex must be a position in the chain (0 to 2)"},
        {"devices.setParameter",
         {{"trackId", track}, {"deviceId", ref}, {"key", "nope"}, {"value", 1}},
         "the effect \"vireon.delay\" has no knob \"nope\" (devices.knobs lists them)"},
        {"devices.setParameter",
         {{"trackId", track}, {"deviceId", ref}, {"value", 1}},
         "the parameter \"key\" (a text) is missing or wrong"},
        {"instruments.banks",
         {{"trackId", track}},
         "the parameter \"id\" (a text) is missing or wrong"},
    };
    const std::string before = documentText();
    for (const Case& c : cases) {
        // The parentheses make a std::string first; without them two character pointers would be
        // added, which does not compile.
        SCOPED_TRACE(c.method + (" " + c.params.dump()));
        EXPECT_EQ(message(c.method, c.params), c.message);
    }
    EXPECT_EQ(documentText(), before);
}

TEST_F(DeviceDispatch, ChainEdits) {
    const json knobs = call("devices.knobs", {{"deviceId", "vireon.delay"}})["knobs"];
    ASSERT_FALSE(knobs.empty());
    const std::string key = knobs[0]["key"];
    // The limit is read from the API, so the clamping check below holds whatever range the knob
    // has.
    const double maximum = knobs[0]["max"];
    const std::string first = add();
    const std::string second = add("vireon.delay");
    const json listed = call("devices.list", {{"trackId", track}})["devices"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["refId"], first);
    // The fraction is dropped: with two effects the positions are 0 and 1, and 1.9 becomes 1.
    // Rounding would give 2, which is out of range.
    call("devices.move", {{"trackId", track}, {"deviceId", first}, {"newIndex", 1.9}});
    EXPECT_EQ(call("devices.list", {{"trackId", track}})["devices"][1]["refId"], first);
    call("devices.setEnabled", {{"trackId", track}, {"deviceId", first}, {"enabled", false}});
    // A value above the knob's maximum is accepted and stored as the maximum, not refused.
    call("devices.setParameter",
         {{"trackId", track}, {"deviceId", first}, {"key", key}, {"value", maximum + 1000}});
    // Needs a new read, because listed is a copy taken before the edits; the first effect now sits
    // at index 1.
    const json moved = call("devices.list", {{"trackId", track}})["devices"][1];
    EXPECT_EQ(moved["enabled"], false);
    EXPECT_DOUBLE_EQ(moved["parameters"][key].get<double>(), maximum);
    call("devices.remove", {{"trackId", track}, {"deviceId", second}});
    EXPECT_EQ(project->message().toStdString(),
              "Removed the effect \"" + listed[1]["name"].get<std::string>() +
                  "\" from track \"Track 1\" via the API. Press Ctrl+Z to undo.");
    EXPECT_EQ(call("devices.list", {{"trackId", track}})["devices"].size(), 1u);
}

TEST_F(DeviceDispatch, InstrumentCatalogueEndsWithSamplerAndDrumRack) {
    const json list = call("instruments.list")["instruments"];
    ASSERT_GE(list.size(), 2u);
    // Comparing the dumped text pins the whole entry, so an added member fails too. The size
    // assertion above keeps the index from wrapping below zero.
    EXPECT_EQ(
        list[list.size() - 2].dump(),
        R"({"category":"sampler","name":"Sampler","presets":[{"name":"Default","tags":["default"]}]})");
    EXPECT_EQ(list.back()["name"], "Drum Rack");
    EXPECT_EQ(list.back()["category"], "drums");
    const json banks = call("instruments.banks", {{"id", track}})["banks"];
    // Checks the shape of the banks and not their number, so an empty list passes.
    for (const json& bank : banks) {
        EXPECT_TRUE(bank.contains("bank_name"));
        EXPECT_TRUE(bank["source"].is_string());
    }
}

} // namespace
} // namespace vireon::app::testing
