/*
 * Checks how the live instrument's sound knobs, level and effects switch answer to MIDI
 * controllers, to direct setters and to stored settings. Controller events go in through the
 * fixture's midi(), and results are read back from the instrument's getters, its signals, the
 * settings bridge and the nodes of the playing graph. The bridge outlives the instrument, so
 * calling build() again plays the part of a restart and shows what was really stored.
 */
#include "tests/app/instrument_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace vireon::testing {
namespace {

class InstrumentKnobs : public InstrumentFixture {
protected:
    // The controller number travels in the event's key field and its value in the velocity field,
    // so both have to fit in 8 bits.
    void controller(int number, int value) { midi(engine::EventType::Controller, number, value); }
    QString storedMap() const { return bridge->value("instrument.midi_map").toString(); }
    QVariantMap map(std::initializer_list<std::pair<const char*, int>> entries) const {
        QVariantMap out;
        for (const auto& [target, number] : entries) out.insert(target, number);
        return out;
    }
};

TEST_F(InstrumentKnobs, StandardControllersMoveTheirKnobs) {
    // Controllers 1 and 74 both move brightness, but the map gives one number for each target,
    // here 1.
    EXPECT_EQ(instrument->controllerMap(), map({{"brightness", 1},
                                                {"volume", 7},
                                                {"resonance", 71},
                                                {"release", 72},
                                                {"attack", 73}}));
    SignalLog log(instrument.get());
    controller(74, 127);
    EXPECT_DOUBLE_EQ(instrument->brightness(), 1.0);
    controller(7, 0);
    EXPECT_DOUBLE_EQ(instrument->level(), 0.0);
    // Controller 11 moves expression although the map has no entry for it: 64 of 127 gives about
    // 0.504. It reports through soundChanged, as brightness does.
    controller(11, 64);
    EXPECT_NEAR(instrument->expression(), 64.0 / 127.0, 1e-6);
    EXPECT_EQ(log.names(), QStringList({"soundChanged", "levelChanged", "soundChanged"}));
}

TEST_F(InstrumentKnobs, LearnBindsOneControllerAndStoresTheMap) {
    instrument->learnControl("brightness");
    EXPECT_EQ(instrument->learning(), "brightness");
    EXPECT_EQ(instrument->message(),
              "Move a knob or wheel on your MIDI keyboard to assign it to brightness.");
    controller(20, 100);
    EXPECT_TRUE(instrument->learning().isEmpty());
    EXPECT_DOUBLE_EQ(instrument->brightness(), 0.5); // the learning move moves nothing
    EXPECT_EQ(instrument->controllerMap().value("brightness").toInt(), 20);
    EXPECT_EQ(instrument->message(), "Controller 20 now moves brightness.");
    // The keys are controller numbers as text and in text order, so "20" comes before "7". Both
    // earlier brightness controllers, 1 and 74, are gone.
    EXPECT_EQ(storedMap(), R"({"20":"brightness","7":"volume","71":"resonance",)"
                           R"("72":"release","73":"attack"})");

    // Asking twice for the same target cancels the learning, and an unknown target does not start
    // it.
    instrument->learnControl("attack");
    instrument->learnControl("attack");
    EXPECT_TRUE(instrument->learning().isEmpty());
    instrument->learnControl("loudness");
    EXPECT_TRUE(instrument->learning().isEmpty());
}

TEST_F(InstrumentKnobs, LearningTakesTheControllerFromItsOldTarget) {
    instrument->learnControl("volume");
    controller(1, 10);
    // Volume gives up 7 for 1, and brightness, which loses 1, falls back to its other controller,
    // 74.
    EXPECT_EQ(instrument->controllerMap(), map({{"volume", 1},
                                                {"resonance", 71},
                                                {"release", 72},
                                                {"attack", 73},
                                                {"brightness", 74}}));
}

TEST_F(InstrumentKnobs, ClearingEveryControllerReadsBackAsNone) {
    instrument->clearControl("brightness");
    EXPECT_EQ(storedMap(), R"({"7":"volume","71":"resonance","72":"release","73":"attack"})");
    for (const char* target : {"volume", "resonance", "release", "attack"})
        instrument->clearControl(target);
    // A map with nothing in it needs a stored form of its own, since an empty text and {} both
    // load the standard map at the next start.
    EXPECT_TRUE(instrument->controllerMap().isEmpty());

    build(); // the next start
    EXPECT_TRUE(instrument->controllerMap().isEmpty());
    controller(74, 127);
    EXPECT_DOUBLE_EQ(instrument->brightness(), 0.5);

    instrument->resetControllers();
    EXPECT_EQ(storedMap(), "");
    EXPECT_EQ(instrument->controllerMap().size(), 5);
    build();
    EXPECT_EQ(instrument->controllerMap().size(), 5);
}

TEST_F(InstrumentKnobs, StoredMapsSkipMembersThatAreNoNumber) {
    struct Case {
        const char* stored;
        QVariantMap expected;
    };
    // The list is built before the first round, so controllerMap() in the last two cases still
    // gives the standard map: text that is not JSON and an empty object both fall back to it.
    for (const Case& c :
         {Case{R"({"7":"volume","x":"attack"})", map({{"volume", 7}})},
          Case{R"({"20":"attack","1.5":"volume"})", map({{"attack", 20}})},
          Case{"not json", instrument->controllerMap()}, Case{"{}", instrument->controllerMap()}}) {
        bridge->setValue("instrument.midi_map", c.stored);
        build();
        EXPECT_EQ(instrument->controllerMap(), c.expected) << c.stored;
    }
}

TEST_F(InstrumentKnobs, LevelIsClampedAndStoredOnCommit) {
    SignalLog log(instrument.get());
    instrument->setLevel(1.5);
    EXPECT_DOUBLE_EQ(instrument->level(), 1.0);
    // Moving the level leaves the setting at 0.7 until commitLevel() writes it, and the commit
    // sends no second levelChanged.
    EXPECT_DOUBLE_EQ(bridge->value("instrument.level").toDouble(), 0.7);
    instrument->commitLevel();
    EXPECT_DOUBLE_EQ(bridge->value("instrument.level").toDouble(), 1.0);
    EXPECT_EQ(log.count("levelChanged"), 1);
}

TEST_F(InstrumentKnobs, NonFiniteValuesChangeNothing) {
    instrument->setLevel(0.4);
    instrument->setResonance(0.8);
    // Made after the two good values, so it holds only signals caused by the bad ones.
    SignalLog log(instrument.get());
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        instrument->setLevel(bad);
        instrument->setSoundKnob(1, bad);
    }
    // Compared with float constants because 0.4f widened to double is too far from 0.4 for
    // EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(instrument->level(), 0.4f);
    EXPECT_DOUBLE_EQ(instrument->resonance(), 0.8f);
    EXPECT_TRUE(log.names().isEmpty());
}

TEST_F(InstrumentKnobs, KnobsMoveTheFilterOfThePlayingGraph) {
    instrument->keyDown(0);
    auto cutoffs = [&] {
        std::vector<float> values;
        for (const auto& b : instrument->host().bindings())
            if (b.macro == 0) values.push_back(b.node->knob_value(b.knob));
        return values;
    };
    ASSERT_FALSE(cutoffs().empty());
    const float base = cutoffs().front();
    instrument->setBrightness(1.0);
    // Full brightness multiplies the cutoff by 4, up to 20000: a base of 3000 gives 12000, one of
    // 8000 gives 20000.
    EXPECT_NEAR(cutoffs().front(), std::min(base * 4.0f, 20000.0f), 1e-2f);
    instrument->resetSound();
    EXPECT_NEAR(cutoffs().front(), base, 1e-3f);
}

TEST_F(InstrumentKnobs, EffectsSwitchIsStoredAndInstalledWhenRunning) {
    instrument->setEffects(true);
    EXPECT_TRUE(bridge->value("instrument.effects").toBool());
    // No key has been played yet, so the switch stores its value without opening the audio
    // backend.
    EXPECT_EQ(backend->openCalls, 0);
    instrument->keyDown(0);
    const uint64_t ticket = audio->engine().live_graph_ticket();
    instrument->setEffects(false);
    // The ticket is compared only after this wait, when the new graph is in place; it rises by one
    // for the single install.
    instrument->waitForInstall();
    EXPECT_EQ(audio->engine().live_graph_ticket(), ticket + 1);
    EXPECT_FALSE(instrument->effects());
    EXPECT_FALSE(bridge->value("instrument.effects").toBool());
}

} // namespace
} // namespace vireon::testing
