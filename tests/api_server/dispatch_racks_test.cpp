/*
 * Checks the calls that edit Instrument Rack layers, the Sampler and the Drum Rack's pads. Setup
 * prepares a track for each of these instruments and one without a patch set, and picks an
 * existing sound file, so a test can aim a call at the right or the wrong kind of track. Refusals
 * must match their message and leave the document unchanged; edits are read back through the
 * matching query.
 */
#include "tests/api_server/dispatch_fixture.h"

namespace vireon::app::testing {
namespace {

class RackDispatch : public DispatchTest {
protected:
    void SetUp() override {
        // The order fixes the default names that the expected messages quote: the rack is "Track
        // 1", the sampler "Track 2" and the drums "Track 3". The plain track comes last so that it
        // does not shift them.
        rack = addTrack();
        sampler = addTrack();
        drums = addTrack();
        call("tracks.setInstrument", {{"id", rack}, {"patch", "Instrument Rack"}});
        call("tracks.setInstrument", {{"id", sampler}, {"patch", "Sampler"}});
        call("tracks.setInstrument", {{"id", drums}, {"patch", "Drum Rack"}});
        sample = call("tracks.samples")["samples"][0];
        plain = addTrack();
    }
    std::string rack, sampler, drums, plain, sample;
};

TEST_F(RackDispatch, GuardsAndParameters) {
    struct Case {
        const char* method;
        json params;
        std::string message;
    };
    // Some rows break two rules and so pin the order of the checks: the sampler track with an
    // empty instrument is refused for not being a rack, before the instrument is looked at. Notes
    // pass two ranges, first 0..127 and then the pads' 36..51. So -1 and 128 fail the first, while
    // 60 fails the second, as does 127.9, which is cut to 127.
    const Case cases[] = {
        {"tracks.addRackLayer",
         {{"id", sampler}, {"instrument", ""}},
         "track \"Track 2\" is not an Instrument Rack (tracks.setInstrument \"Instrument Rack\" "
         "first)"},
        {"tracks.addRackLayer",
         {{"id", rack}, {"instrument", ""}},
         "the rack layer's instrument must not be empty (instruments.list shows the names)"},
        {"tracks.addRackLayer",
         {{"id", rack}, {"instrument", "Kazoo 3000"}},
         "unknown instrument \"Kazoo 3000\" (instruments.list shows the names)"},
        {"tracks.setRackLayerInstrument",
         {{"id", rack}, {"index", 0}, {"instrument", "Kazoo 3000"}},
         "unknown instrument \"Kazoo 3000\" (instruments.list shows the names)"},
        {"tracks.moveRackLayer",
         {{"id", rack}},
         "the parameter \"to\" (a number) is missing or wrong"},
        {"tracks.setRackLayerGain",
         {{"id", rack}, {"index", 0}},
         "the parameter \"gain\" (a number) is missing or wrong"},
        {"tracks.sampler",
         {{"id", drums}},
         "track \"Track 3\" is not a Sampler (tracks.setInstrument \"Sampler\" first)"},
        {"tracks.setSamplerSample",
         {{"id", sampler}, {"file", "../secret.wav"}},
         "no sound file \"../secret.wav\" in the samples folder (tracks.samples lists the files)"},
        {"tracks.setSamplerParameter",
         {{"id", sampler}, {"key", "gain"}},
         "the parameter \"value\" (a number) is missing or wrong"},
        {"tracks.drumPads",
         {{"id", rack}},
         "track \"Track 1\" is not a Drum Rack (tracks.setInstrument \"Drum Rack\" first)"},
        {"tracks.setPad", {{"id", drums}, {"note", -1}, {"file", sample}}, "note must be 0..127"},
        {"tracks.setPad",
         {{"id", drums}, {"note", 60}, {"file", sample}},
         "note must be 36..51 (the Drum Rack's pads)"},
        {"tracks.setPad",
         {{"id", drums}, {"note", 127.9}, {"file", sample}},
         "note must be 36..51 (the Drum Rack's pads)"},
        {"tracks.setPad",
         {{"id", drums}, {"note", 36}, {"file", "nope.wav"}},
         "no sound file \"nope.wav\" in the samples folder (tracks.samples lists the files)"},
        {"tracks.clearPad", {{"id", drums}, {"note", 128}}, "note must be 0..127"},
        {"tracks.setPadParameter",
         {{"id", drums}, {"note", 36}, {"key", "gain"}},
         "the parameter \"value\" (a number) is missing or wrong"},
    };
    const std::string before = documentText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + (" " + c.params.dump()));
        EXPECT_EQ(message(c.method, c.params), c.message);
    }
    // One comparison covers the whole table, so a failure here does not tell which row changed
    // something.
    EXPECT_EQ(documentText(), before);
}

TEST_F(RackDispatch, RackLayers) {
    // Reading the layers of a track that is no rack gives an empty rack, while adding a layer to
    // one is refused.
    EXPECT_EQ(text("tracks.rackLayers", {{"id", plain}}), R"({"rack":{"layers":[],"level":0.0}})");
    const std::string instrument = call("instruments.list")["instruments"][0]["name"];
    // Asks the dispatcher again at each use, so a check sees the state after the latest edit.
    const auto layers = [&] { return call("tracks.rackLayers", {{"id", rack}})["rack"]["layers"]; };
    // The patch may bring layers of its own, so the count is measured instead of assumed. A new
    // layer goes to the end, which makes the old count its index: with 2 layers before, the new
    // one is at index 2.
    const std::size_t before = layers().size();
    EXPECT_EQ(call("tracks.addRackLayer", {{"id", rack}, {"instrument", instrument}}),
              (json{{"ok", true}}));
    ASSERT_EQ(layers().size(), before + 1);
    EXPECT_EQ(layers().back()["instrument"], instrument);
    EXPECT_DOUBLE_EQ(layers().back()["gain"].get<double>(), 1.0);
    // The gain is limited, so 5 is stored as 2.0. The index is sent as a JSON number with a
    // decimal point, which the dispatcher accepts.
    call("tracks.setRackLayerGain",
         {{"id", rack}, {"index", static_cast<double>(before)}, {"gain", 5}});
    EXPECT_DOUBLE_EQ(layers().back()["gain"].get<double>(), 2.0);
    call("tracks.setRackLevel", {{"id", rack}, {"level", 0.5}});
    EXPECT_DOUBLE_EQ(call("tracks.rackLayers", {{"id", rack}})["rack"]["level"].get<double>(), 0.5);
    // The added layer is still last, so the same index removes it and the count returns to its
    // starting value.
    call("tracks.removeRackLayer", {{"id", rack}, {"index", static_cast<double>(before)}});
    EXPECT_EQ(layers().size(), before);
}

TEST_F(RackDispatch, SamplerAndPads) {
    call("tracks.setSamplerSample", {{"id", sampler}, {"file", sample}});
    EXPECT_EQ(call("tracks.sampler", {{"id", sampler}})["sampler"]["sample"], sample);
    // The fraction of the note is dropped, so 36.7 sets pad 36; rounding would set pad 37 and the
    // search below would find nothing.
    call("tracks.setPad", {{"id", drums}, {"note", 36.7}, {"file", sample}});
    // Stays false if pad 36 is absent from the list, so a missing pad fails the test just as a
    // wrong sample does.
    bool found = false;
    const json pads = call("tracks.drumPads", {{"id", drums}})["pads"];
    for (const json& pad : pads)
        if (pad["note"] == 36) found = pad["sample"] == sample;
    EXPECT_TRUE(found);
    call("tracks.clearPad", {{"id", drums}, {"note", 36}});
    const json cleared = call("tracks.drumPads", {{"id", drums}})["pads"];
    // A cleared pad leaves the list altogether; it is not kept as an entry with an empty sample.
    for (const json& pad : cleared) EXPECT_NE(pad["note"], 36);
}

} // namespace
} // namespace vireon::app::testing
