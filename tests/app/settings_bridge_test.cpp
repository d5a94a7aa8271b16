/*
 * Drives SettingsBridge, which hands settings to the interface as QVariant maps and takes changes
 * back, against a real store, a log and a file in a temporary folder. Each test starts from a
 * fresh fixture in which the bridge works on the same store and registry that the test reads
 * directly, so a change sent through the bridge can be followed into the store, the signals, the
 * log and the file. Changes saved at once can be checked in the file straight away, while those
 * made with setValueSavedLater need finishSaving, or the end of the bridge, first. Ranges,
 * defaults and labels of built-in settings are part of what is expected, so editing those settings
 * means editing these tests.
 */
#include "app/settings_bridge.h"

#include "core/settings.h"
#include "core/settings_registry.h"
#include "services/audio_files/lame_library.h"
#include "tests/app/qt_printers.h"
#include "tests/core/log_capture.h"
#include "tests/core/temp_folder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vireon::app {
namespace {

using core::testing::CaptureSink;
using core::testing::TempFolder;
using core::testing::write_file;

// The built-in settings plus a page of test settings.
core::SettingsRegistry make_registry() {
    core::SettingsRegistry registry;
    // The id "test" given here is the category that both settings below name, and the page that
    // entry("test", ...) asks for.
    registry.addCategory({"test", "Test page"});
    core::SettingDefinition count;
    count.id = "test.count";
    count.type = core::SettingType::Integer;
    count.category = "test";
    count.label = "Count";
    count.help = "How many of a thing.";
    count.defaultValue = std::int64_t{0};
    // The narrow range gives the refusal test its edge: 9.49 is stored as 9, while 10.5 lies above
    // 10 and is refused.
    count.min = -10;
    count.max = 10;
    registry.registerSetting(count);
    core::SettingDefinition password;
    password.id = "test.password";
    password.type = core::SettingType::Text;
    password.category = "test";
    password.label = "Password";
    // The search test looks for "nobody" and expects exactly one row, so no other setting that a
    // search can find may use that word.
    password.help = "A word nobody may see.";
    // A default that is not empty, so that a bridge passing it on would fail the comparison with
    // an empty string.
    password.defaultValue = std::string("hunter2");
    password.secret = true;
    registry.registerSetting(password);
    return registry;
}

class SettingsBridgeTest : public ::testing::Test {
protected:
    // Runs after the members below are built, the bridge among them, so the sink sees what is
    // logged during the test but nothing the fixture's bridge might log while it is being
    // constructed.
    SettingsBridgeTest() { logger.addSink(sink); }

    // Walks the rows of one page and returns the first whose id matches. Advanced rows are
    // included unless the caller says otherwise, so a test need not know which kind its setting
    // is.
    QVariantMap entry(const QString& category, const QString& id, bool advanced = true) {
        for (const QVariant& row : bridge.entries(category, advanced))
            if (row.toMap().value("id").toString() == id) return row.toMap();
        // A missing row fails the test without stopping it. The caller then goes on with an empty
        // map, so further failures after this one usually follow from it.
        ADD_FAILURE() << id.toStdString();
        return {};
    }
    // Keeps the order of the rows, so comparing the result with a list checks the order on the
    // page as well as its content.
    QStringList ids(const QVariantList& rows) {
        QStringList list;
        for (const QVariant& row : rows) list.append(row.toMap().value("id").toString());
        return list;
    }

    // Members are built from top to bottom and destroyed in reverse. The folder has to come first,
    // because the file path is made from it and the file must still have a place when the bridge
    // goes.
    TempFolder folder;
    std::filesystem::path file = folder / "settings.json";
    core::SettingsRegistry registry = make_registry();
    core::Settings settings{registry};
    core::Logger logger;
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    // Declared last because it uses the store, the registry and the logger above. It is therefore
    // destroyed first, while they still exist, which matters because its destructor can still
    // write a waiting change.
    SettingsBridge bridge{settings, registry, QString::fromStdString(file.string()), &logger};
};

TEST_F(SettingsBridgeTest, EntryMapOfAnIntegerSetting) {
    const QVariantMap scale = entry("appearance", "appearance.ui_scale");
    EXPECT_EQ(scale.value("type").toString(), "integer");
    EXPECT_EQ(scale.value("category").toString(), "appearance");
    EXPECT_EQ(scale.value("label").toString(), "Interface size (%)");
    EXPECT_EQ(scale.value("value"), QVariant(qlonglong(100)));
    EXPECT_EQ(scale.value("defaultValue"), QVariant(qlonglong(100)));
    EXPECT_TRUE(scale.value("isDefault").toBool());
    EXPECT_EQ(scale.value("min").toDouble(), 75.0);
    EXPECT_EQ(scale.value("max").toDouble(), 200.0);
    EXPECT_TRUE(scale.value("restartRequired").toBool());
    EXPECT_FALSE(scale.value("advanced").toBool());
    EXPECT_FALSE(scale.value("secret").toBool());
    EXPECT_TRUE(scale.value("choices").toList().isEmpty());

    const QVariantMap theme = entry("appearance", "appearance.theme");
    EXPECT_EQ(theme.value("type").toString(), "choice");
    const QVariantList choices = theme.value("choices").toList();
    // Stops the test here if the size is wrong, as the lines below index into the list.
    ASSERT_EQ(choices.size(), 5);
    EXPECT_EQ(choices[0].toMap().value("value").toString(), "graphite");
    EXPECT_EQ(choices[0].toMap().value("label").toString(), "Vireon Graphite");
}

TEST_F(SettingsBridgeTest, AudioEngineChoicesAreTheBackendsThenQuiet) {
    const QVariantList choices = entry("audio", "audio.engine").value("choices").toList();
    // Two entries are expected, one sound backend and then quiet, so a build that offers another
    // backend needs this number and the positions below changed.
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].toMap().value("value").toString(), "portaudio");
    EXPECT_EQ(choices[0].toMap().value("label").toString(), "Vireon (PortAudio)");
    EXPECT_EQ(choices[1].toMap().value("value").toString(), "quiet");
    EXPECT_EQ(choices[1].toMap().value("label").toString(), "Quiet (no sound)");

    // Known names get a written label. A name without one, such as "jack", comes back as it is,
    // and an empty name stays empty.
    const std::pair<const char*, const char*> labels[] = {{"miniaudio", "Vireon (miniaudio)"},
                                                          {"pipewire", "PipeWire (native)"},
                                                          {"asio", "ASIO (pro interface)"},
                                                          {"quiet", "Quiet (no sound)"},
                                                          {"jack", "jack"},
                                                          {"", ""}};
    for (const auto& [name, label] : labels) EXPECT_EQ(engineLabel(name), label) << name;
}

// Reduces a row to the values of its choices in the order offered, so the comparisons below also
// fix the order.
QStringList choice_values(const QVariantMap& entry) {
    QStringList values;
    for (const QVariant& choice : entry.value("choices").toList())
        values.append(choice.toMap().value("value").toString());
    return values;
}

TEST_F(SettingsBridgeTest, ExportChoicesFollowTheFormat) {
    QStringList formats = {"wav", "aiff", "flac", "ogg", "opus"};
    // MP3 is expected only where a complete LAME library is found, and then as the last format.
    // Asking the same library here lets the test pass on machines with and without it.
    if (services::lame_library_complete(services::lame_library())) formats.append("mp3");
    const QVariantMap format = entry("export", "export.format");
    EXPECT_EQ(choice_values(format), formats);
    EXPECT_EQ(format.value("choices").toList()[0].toMap().value("label").toString(),
              "WAV (lossless)");

    QVariantMap depth = entry("export", "export.bit_depth");
    EXPECT_EQ(choice_values(depth), (QStringList{"pcm16", "pcm24", "float32"}));
    EXPECT_EQ(depth.value("choices").toList()[2].toMap().value("label").toString(), "32-bit float");
    EXPECT_EQ(depth.value("value").toString(), "pcm16");

    // FLAC has no float samples: the stored float32 shows as the first choice.
    ASSERT_TRUE(bridge.setValue("export.bit_depth", "float32"));
    // The order matters: float32 is stored while the format is still wav, which offers it, and
    // only then does the format change under it.
    ASSERT_TRUE(bridge.setValue("export.format", "flac"));
    // The row is a copy made when it was asked for, so it has to be fetched again after each
    // change.
    depth = entry("export", "export.bit_depth");
    EXPECT_EQ(choice_values(depth), (QStringList{"pcm16", "pcm24"}));
    EXPECT_EQ(depth.value("value").toString(), "pcm16");
    // The replacement is made for the row only. The store still holds float32, so changing the
    // format does not overwrite what the user picked.
    EXPECT_EQ(settings.textValue("export.bit_depth"), "float32");

    ASSERT_TRUE(bridge.setValue("export.format", "ogg"));
    depth = entry("export", "export.bit_depth");
    EXPECT_EQ(choice_values(depth), (QStringList{"low", "medium", "high"}));
    // The stored value is still float32, which is not among low, medium and high, so the row again
    // falls back to the first choice. Once "high" is stored, it is in the list and is shown as it
    // is.
    EXPECT_EQ(depth.value("value").toString(), "low");
    ASSERT_TRUE(bridge.setValue("export.bit_depth", "high"));
    EXPECT_EQ(entry("export", "export.bit_depth").value("value").toString(), "high");
}

TEST_F(SettingsBridgeTest, SecretValuesNeverReachQml) {
    // Written straight into the store, so that there are real values for the bridge to hold back.
    ASSERT_TRUE(settings.setValue("bug.api_key", std::string("s3cr3t")));
    ASSERT_TRUE(settings.setValue("api.token", std::string("t0ken")));
    for (const char* id : {"bug.api_key", "api.token", "test.password"}) {
        // A secret gives an empty string, not an invalid QVariant, which is the answer for an
        // unknown id. A caller can thus still tell the two apart.
        EXPECT_EQ(bridge.value(id), QVariant(QString())) << id;
    }
    const QVariantMap password = entry("test", "test.password");
    EXPECT_TRUE(password.value("secret").toBool());
    EXPECT_EQ(password.value("value"), QVariant(QString()));
    EXPECT_EQ(password.value("defaultValue"), QVariant(QString()));
    // Search builds rows as well, so the value must be blanked on this path too and not only in
    // value and entries.
    const QVariantList found = bridge.search("nobody", false);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].toMap().value("value"), QVariant(QString()));

    // A secret can still be written from the interface.
    EXPECT_TRUE(bridge.setValue("bug.api_key", "n3w"));
    EXPECT_EQ(settings.textValue("bug.api_key"), "n3w");
    // C++ code that needs the real secret reads it from the store, which the bridge exposes
    // through store().
    EXPECT_EQ(bridge.store().textValue("api.token"), "t0ken");
}

TEST_F(SettingsBridgeTest, ConversionsByType) {
    struct Case {
        const char* id;
        QVariant given;
        core::SettingValue stored;
    };
    // Text becomes a boolean by QVariant's rule: empty, "0" and "false" in any letter case are
    // false, and other text such as "yes" is true. Fractions given to an integer round to the
    // nearest, with halves going away from zero: 2.5 gives 3 and -2.5 gives -3. The text "abc" is
    // accepted as 0, and it follows "4" so that a 0 in the store must have been written. The last
    // case checks that non-ASCII text keeps its UTF-8 bytes.
    const Case cases[] = {
        {"appearance.reduce_motion", "true", true},
        {"appearance.reduce_motion", "false", false},
        {"appearance.reduce_motion", "FALSE", false},
        {"appearance.reduce_motion", "yes", true},
        {"appearance.reduce_motion", "0", false},
        {"appearance.reduce_motion", "", false},
        {"appearance.reduce_motion", 2, true},
        {"test.count", 2.5, std::int64_t{3}},
        {"test.count", -2.5, std::int64_t{-3}},
        {"test.count", "4", std::int64_t{4}},
        {"test.count", "abc", std::int64_t{0}},
        {"test.count", 9.49, std::int64_t{9}},
        {"export.normalise_peak_db", "-3.25", -3.25},
        {"export.normalise_peak_db", qlonglong(-2), -2.0},
        {"appearance.custom_theme", 12, std::string("12")},
        {"appearance.custom_theme", QString::fromUtf8("\xC3\xA9t\xC3\xA9"),
         std::string("\xC3\xA9t\xC3\xA9")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(bridge.setValue(c.id, c.given))
            << c.id << " " << c.given.toString().toStdString();
        // Read from the store and not through the bridge, so the type that was stored is compared
        // along with the number or text.
        EXPECT_EQ(settings.value(c.id), c.stored)
            << c.id << " " << c.given.toString().toStdString();
    }
}

TEST_F(SettingsBridgeTest, RefusedValuesAreLoggedAndChangeNothing) {
    QSignalSpy revision(&bridge, &SettingsBridge::revisionChanged);
    // Each value breaks a rule of its setting: 10.5 and 1e300 lie above the maximum of 10,
    // infinity and NaN are not finite numbers, 20 is under the smallest interface size of 75, and
    // "neon" is not one of the themes.
    const std::pair<const char*, QVariant> refused[] = {
        {"test.count", 10.5},         {"test.count", "1e300"},
        {"test.count", "inf"},        {"appearance.ui_scale", 20},
        {"appearance.theme", "neon"}, {"export.normalise_peak_db", "nan"},
    };
    for (const auto& [id, value] : refused)
        EXPECT_FALSE(bridge.setValue(id, value)) << id << " " << value.toString().toStdString();
    // An unknown id is refused as well but leaves no log record, which is why the count below
    // equals the size of the table without this call.
    EXPECT_FALSE(bridge.setValue("no.such", 1));
    EXPECT_EQ(revision.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(sink->records.size(), std::size(refused));
    for (const auto& record : sink->records) {
        EXPECT_EQ(record.level, core::LogLevel::Warn);
        EXPECT_EQ(record.category, "settings");
        // Searching backwards from position 0 can match only at the very start, so this checks for
        // a prefix.
        EXPECT_EQ(record.message.rfind("change refused: ", 0), 0u) << record.message;
    }
    // Index 4 is the fifth refusal, the theme "neon". The store is asked for the same change
    // directly to get its reason, so the test holds whatever the wording is, as long as the bridge
    // passes it on in full.
    EXPECT_EQ(
        sink->records[4].message, "change refused: " + [&] {
            std::string reason;
            core::SettingValue neon = std::string("neon");
            settings.setValue("appearance.theme", neon, &reason);
            return reason;
        }());
}

TEST_F(SettingsBridgeTest, AcceptedChangeSavesRecordsAndSignalsInOrder) {
    // Both signals write into one list, which shows their order relative to each other. Two
    // separate spies would give only counts.
    QStringList order;
    QObject::connect(&bridge, &SettingsBridge::valueChanged,
                     [&](const QString& id) { order << id; });
    QObject::connect(&bridge, &SettingsBridge::revisionChanged, [&] { order << "revision"; });
    EXPECT_TRUE(bridge.setValue("appearance.reduce_motion", true));
    EXPECT_EQ(order, (QStringList{"appearance.reduce_motion", "revision"}));
    EXPECT_EQ(bridge.revision(), 1);
    EXPECT_TRUE(bridge.reduceMotion());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(core::testing::step_texts(logger).back(), "changed appearance.reduce_motion");

    // The same value again: nothing at all.
    std::filesystem::remove(file);
    EXPECT_TRUE(bridge.setValue("appearance.reduce_motion", "true"));
    EXPECT_EQ(order.size(), 2);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Back to the default: the stored value goes, and that is a change.
    EXPECT_TRUE(bridge.setValue("appearance.reduce_motion", false));
    EXPECT_EQ(bridge.revision(), 2);
    EXPECT_TRUE(entry("appearance", "appearance.reduce_motion").value("isDefault").toBool());
    EXPECT_TRUE(std::filesystem::exists(file));

    // Storing the default value explicitly is no change either.
    EXPECT_TRUE(bridge.setValue("appearance.show_help_strip", true));
    EXPECT_EQ(bridge.revision(), 2);
    EXPECT_TRUE(bridge.showHelpStrip());
}

// Values read back from the file as a new start would.
std::int64_t stored_count(const core::SettingsRegistry& registry,
                          const std::filesystem::path& file) {
    // A separate store that shares only the registry, so the number comes from the file and not
    // from memory. The tests compare it with numbers other than 0, since 0 is the default and
    // would prove nothing.
    core::Settings stored(registry);
    stored.load(file);
    return stored.intValue("test.count");
}

TEST_F(SettingsBridgeTest, ChangesSavedLaterReachTheFileInOrder) {
    QSignalSpy changed(&bridge, &SettingsBridge::valueChanged);
    EXPECT_TRUE(bridge.setValueSavedLater("test.count", 3));
    // Only the write to disk is put off. The store, the signal and the revision change before the
    // call returns.
    EXPECT_EQ(settings.intValue("test.count"), 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(bridge.revision(), 1);
    // Needed before the file is read, as the write may still be waiting until this returns.
    bridge.finishSaving();
    EXPECT_EQ(stored_count(registry, file), 3);

    // A change saved at once is never followed by an older one.
    for (int round = 0; round < 50; ++round) {
        bridge.setValueSavedLater("test.count", round % 2 == 0 ? 4 : -4);
        bridge.setValue("test.count", 5 + round % 2);
        bridge.finishSaving();
        ASSERT_EQ(stored_count(registry, file), 5 + round % 2) << round;
    }

    // So is a change made in the store itself and saved through saveNow.
    for (int round = 0; round < 50; ++round) {
        bridge.setValueSavedLater("test.count", round % 2 == 0 ? 4 : -4);
        std::string reason;
        // This change goes past the bridge, so saveNow has to write it. The file must end with 7
        // or 8 and not with the 4 or -4 queued just before.
        ASSERT_TRUE(settings.setValue("test.count", core::SettingValue(std::int64_t{7 + round % 2}),
                                      &reason));
        ASSERT_TRUE(bridge.saveNow(&reason)) << reason;
        bridge.finishSaving();
        ASSERT_EQ(stored_count(registry, file), 7 + round % 2) << round;
    }

    // Destruction writes what waits.
    {
        // A second bridge on the same store and file. It ends at the closing brace without
        // finishSaving, so -2 can reach the file only through its destructor. The fixture's own
        // bridge has nothing waiting at this point.
        SettingsBridge other(settings, registry, QString::fromStdString(file.string()), &logger);
        other.setValueSavedLater("test.count", -2);
    }
    EXPECT_EQ(stored_count(registry, file), -2);
}

// Buttons follow reduceMotion and the window its help strip: other changes tell them nothing.
TEST_F(SettingsBridgeTest, MotionAndHelpStripSignalOnlyTheirOwnChanges) {
    QSignalSpy motion(&bridge, &SettingsBridge::reduceMotionChanged);
    QSignalSpy strip(&bridge, &SettingsBridge::showHelpStripChanged);
    EXPECT_TRUE(bridge.setValue("test.count", 2));
    // A change saved later is tried too, since both ways of setting a value emit signals.
    EXPECT_TRUE(bridge.setValueSavedLater("instrument.patch", "Modular Bass"));
    EXPECT_EQ(motion.count(), 0);
    EXPECT_EQ(strip.count(), 0);
    EXPECT_TRUE(bridge.setValue("appearance.reduce_motion", true));
    EXPECT_EQ(motion.count(), 1);
    // The strip is shown by default, so false is a real change. Setting true here would emit
    // nothing.
    EXPECT_TRUE(bridge.setValue("appearance.show_help_strip", false));
    EXPECT_EQ(strip.count(), 1);
    EXPECT_EQ(motion.count(), 1);
}

TEST_F(SettingsBridgeTest, ResetToDefault) {
    ASSERT_TRUE(bridge.setValue("test.count", 7));
    // Attached after the first change, so it counts resets only.
    QSignalSpy changed(&bridge, &SettingsBridge::valueChanged);
    bridge.resetToDefault("test.count");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(settings.isDefault("test.count"));
    // An unknown id and a setting already at its default are both ignored, so the count stays at
    // 1.
    bridge.resetToDefault("no.such");
    bridge.resetToDefault("test.count");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SettingsBridgeTest, RestartNeededIsSignalledOnce) {
    QSignalSpy restart(&bridge, &SettingsBridge::restartNeededChanged);
    EXPECT_FALSE(bridge.restartNeeded());
    // Three accepted changes take the revision to 3, but the need for a restart turns from false
    // to true only once, at the first of them.
    EXPECT_TRUE(bridge.setValue("appearance.ui_scale", 125));
    EXPECT_TRUE(bridge.setValue("appearance.ui_scale", 150));
    EXPECT_TRUE(bridge.setValue("audio.engine", "quiet"));
    EXPECT_TRUE(bridge.restartNeeded());
    EXPECT_EQ(restart.count(), 1);
    EXPECT_EQ(bridge.revision(), 3);
}

TEST_F(SettingsBridgeTest, FailedSaveStillAppliesTheValue) {
    // An ordinary file stands where the path needs a folder, so saving below it must fail, and
    // this does not depend on access rights.
    write_file(folder / "plain", "x");
    SettingsBridge broken(settings, registry,
                          QString::fromStdString((folder / "plain" / "settings.json").string()),
                          &logger);
    QSignalSpy changed(&broken, &SettingsBridge::valueChanged);
    // True means that the value was accepted, not that it was saved. The failed save shows only in
    // the log, as an error.
    EXPECT_TRUE(broken.setValue("test.count", 3));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings.intValue("test.count"), 3);
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].level, core::LogLevel::Error);
    EXPECT_EQ(sink->records[0].category, "settings");
    EXPECT_EQ(sink->records[0].message.rfind("could not save settings: ", 0), 0u);
}

TEST_F(SettingsBridgeTest, PagesSearchAndAdvancedRows) {
    EXPECT_EQ(ids(bridge.entries("api", false)), QStringList{"api.enabled"});
    EXPECT_EQ(ids(bridge.entries("api", true)),
              (QStringList{"api.enabled", "api.port", "api.osc.port", "api.osc.enabled"}));
    EXPECT_TRUE(bridge.hasAdvanced("api"));
    EXPECT_FALSE(bridge.hasAdvanced("appearance"));
    EXPECT_FALSE(bridge.hasAdvanced("nope"));
    EXPECT_TRUE(bridge.entries("nope", true).isEmpty());
    // The id bug.api_key exists and can be set, yet this page lists no rows even when advanced
    // ones are asked for.
    EXPECT_TRUE(bridge.entries("bug", true).isEmpty());

    EXPECT_TRUE(bridge.search("   ", true).isEmpty());
    // The search text is trimmed and letter case is ignored.
    EXPECT_EQ(ids(bridge.search(" ANIMATIONS ", false)), QStringList{"appearance.reduce_motion"});
    EXPECT_TRUE(bridge.search("endpoint", true).isEmpty());         // hidden
    EXPECT_TRUE(bridge.search("appearance.theme", true).isEmpty()); // ids are not searched
    EXPECT_TRUE(bridge.search("localhost port", false).isEmpty());
    // The port row is an advanced one, so the same words find it only when advanced rows are
    // included.
    EXPECT_EQ(ids(bridge.search("localhost port", true)), QStringList{"api.port"});

    const QVariantList categories = bridge.categories();
    ASSERT_EQ(categories.size(), static_cast<qsizetype>(registry.categories().size()));
    EXPECT_EQ(categories[0].toMap().value("id").toString(), "appearance");
    EXPECT_EQ(categories[0].toMap().value("label").toString(), "Appearance");
    for (const QVariant& category : categories) {
        const QVariantMap map = category.toMap();
        // The flag in each category row must agree with the method, so the interface may use
        // either.
        EXPECT_EQ(map.value("hasAdvanced").toBool(),
                  bridge.hasAdvanced(map.value("id").toString()));
    }
}

TEST_F(SettingsBridgeTest, ValueOfEachKind) {
    // An unknown id gives an invalid QVariant, which differs from any stored value, false and
    // empty text included.
    EXPECT_FALSE(bridge.value("no.such").isValid());
    EXPECT_EQ(bridge.value("appearance.show_help_strip"), QVariant(true));
    EXPECT_EQ(bridge.value("api.port"), QVariant(qlonglong(8642)));
    EXPECT_EQ(bridge.value("transport.tempo"), QVariant(120.0));
    EXPECT_EQ(bridge.value("appearance.theme"), QVariant(QString("graphite")));
    EXPECT_EQ(bridge.filePath(), QString::fromStdString(file.string()));
}

} // namespace
} // namespace vireon::app
