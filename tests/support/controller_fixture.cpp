#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace vireon::testing {

const std::vector<QString>& TestDataFolder::documentFolders() {
    static const std::vector<QString> names{"projects", "exports",     "samples",
                                            "presets",  "instruments", "content"};
    return names;
}

TestDataFolder::TestDataFolder() {
    QDir root(dir_.path());
    for (const QString& name : documentFolders()) root.mkpath(name);
    root.mkpath("patches");
    root.mkpath("home");
    root.mkpath("xdg/data");
    root.mkpath("xdg/config");
    root.mkpath("xdg/cache");
    QFile settings(settingsFile());
    if (settings.open(QIODevice::WriteOnly)) settings.write("{}\n");

    const std::pair<const char*, QString> environment[] = {
        {"HOME", root.filePath("home")},
        {"XDG_DATA_HOME", root.filePath("xdg/data")},
        {"XDG_CONFIG_HOME", root.filePath("xdg/config")},
        {"XDG_CACHE_HOME", root.filePath("xdg/cache")},
    };
    for (const auto& [name, value] : environment) {
        savedEnvironment_.emplace_back(name, qgetenv(name));
        qputenv(name, value.toUtf8());
    }
    QStandardPaths::setTestModeEnabled(true);
}

TestDataFolder::~TestDataFolder() {
    QStandardPaths::setTestModeEnabled(false);
    for (const auto& [name, value] : savedEnvironment_) {
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

ControllerFixture::ControllerFixture() : sink(std::make_shared<core::testing::CaptureSink>()) {
    logger.addSink(sink);
    settings.load(data.settingsFile().toStdString());
    bridge =
        std::make_unique<app::SettingsBridge>(settings, registry, data.settingsFile(), &logger);
    auto fake = std::make_unique<FakeAudioBackend>();
    backend = fake.get();
    audio = std::make_unique<app::AudioController>(std::move(fake), bridge.get(), &logger);
    audio->setClock(clock.function());
    transport = std::make_unique<app::TransportController>(audio.get(), &logger, bridge.get());
    transport->setTapClock(clock.function());
}

ControllerFixture::~ControllerFixture() {
    transport.reset();
    audio.reset();
}

std::vector<std::string> ControllerFixture::messages(core::LogLevel level,
                                                     const std::string& category) const {
    std::vector<std::string> out;
    for (const auto& record : sink->records)
        if (record.level == level && record.category == category) out.push_back(record.message);
    return out;
}

} // namespace vireon::testing
