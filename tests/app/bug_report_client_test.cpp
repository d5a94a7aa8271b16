/*
 * Checks when the bug report client counts as configured and how it answers a send. Each test
 * writes an endpoint and key into a real settings store after the client is built, so configured()
 * has to read the current values when it is called. The client reaches the store through the
 * bridge it is handed, and gives the outcome of a send by its finished signal.
 */
#include "app/bug_report_client.h"

#include "app/settings_bridge.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "tests/app/qt_printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vireon::app {
namespace {

class BugReportClientTest : public ::testing::Test {
protected:
    // ASSERT_TRUE returns from this helper alone, so the calling test runs on after a refused
    // value, already marked as failed.
    void set(const char* endpoint, const char* key) {
        ASSERT_TRUE(settings.setValue("bug.endpoint", std::string(endpoint)));
        ASSERT_TRUE(settings.setValue("bug.api_key", std::string(key)));
    }

    core::SettingsRegistry registry;
    core::Settings settings{registry};
    // Deletes the client as its QObject child when the fixture goes, so no test may delete it.
    SettingsBridge owner{settings, registry, QString(), nullptr};
    SettingsBridge* bridge = &owner;
    // Start-up makes the bridge the client's parent.
    BugReportClient& client = *new BugReportClient(bridge, "1.0.0+abcdef0", bridge);
};

TEST_F(BugReportClientTest, ConfiguredTable) {
    struct Case {
        const char* endpoint;
        const char* key;
        bool configured;
    };
    const Case cases[] = {
        {"", "", false},
        {"https:", "k", true},
        {"https://bugs.example.com/report", "k", true},
        {"HTTPS://bugs.example.com", "k", true},
        {"https://bugs.example.com", "", false},
        {"http://bugs.example.com", "k", false},
        {"http://localhost:8080/bugs", "k", true},
        {"HTTP://LOCALHOST/", "k", true},
        {"http://127.0.0.1", "k", true},
        {"http://[::1]:9000/", "k", true},
        {"http://localhost.example.com", "k", false},
        {"http://127.0.0.1.example.com", "k", false},
        {"http://127.0.0.2", "k", false},
        {"ftp://localhost", "k", false},
        {"bugs.example.com", "k", false},
        {"", "k", false},
    };
    for (const Case& c : cases) {
        set(c.endpoint, c.key);
        EXPECT_EQ(client.configured(), c.configured) << c.endpoint << " / " << c.key;
    }
}

TEST_F(BugReportClientTest, KeyComesFromTheStoreNotFromQml) {
    set("https://bugs.example.com", "k");
    EXPECT_EQ(bridge->value("bug.api_key"), QVariant(QString()));
    EXPECT_TRUE(client.configured());
}

TEST_F(BugReportClientTest, WithoutTheBridgeNothingIsConfigured) {
    set("https://bugs.example.com", "k");
    QObject other;
    EXPECT_FALSE(BugReportClient(&other, QString()).configured());
    EXPECT_FALSE(BugReportClient(nullptr, QString()).configured());
    EXPECT_EQ(client.versionText(), "1.0.0+abcdef0");
}

TEST_F(BugReportClientTest, SendingReportsThatItIsNotAvailable) {
    set("https://bugs.example.com", "k");
    QSignalSpy finished(&client, &BugReportClient::finished);
    // Called by name, as QML does, so the test also fails if sendReport stops being invokable with
    // these argument types.
    ASSERT_TRUE(QMetaObject::invokeMethod(&client, "sendReport", Q_ARG(QString, "Crash"),
                                          Q_ARG(QString, "It fell over."),
                                          Q_ARG(QStringList, QStringList{"/tmp/a.txt"})));
    EXPECT_EQ(finished.count(), 0); // the answer comes later, as from a network
    ASSERT_TRUE(finished.wait(1000));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toString(), "not available in this build");
}

} // namespace
} // namespace vireon::app
