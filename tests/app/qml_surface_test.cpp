// The services as QML sees them: context properties, invokables and
// property reads from JavaScript.
#include "app/actions.h"
#include "app/app_controller.h"
#include "app/bug_report_client.h"
#include "app/settings_bridge.h"
#include "app/shortcut_manager.h"
#include "app/theme_manager.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "tests/app/qt_printers.h"
#include "tests/core/temp_folder.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <gtest/gtest.h>

namespace vireon::app {
namespace {

// The registry is declared before the store, and both before the bridge, because each is handed to
// the next by reference. Members are destroyed in reverse order, so the engine outlives the theme,
// shortcut, settings and app objects its context points to.
class QmlSurfaceTest : public ::testing::Test {
protected:
    QmlSurfaceTest() {
        themes.loadThemesFrom(":/themes");
        QQmlContext* context = engine.rootContext();
        context->setContextProperty("theme", &themes);
        context->setContextProperty("shortcuts", &shortcuts);
        context->setContextProperty("settings", &bridge);
        context->setContextProperty("app", &app);
        context->setContextProperty("bugReport", bugReport);
    }

    // Runs the text in the root context, where the five names are set, and returns the value of
    // its last expression. A script error fails the test with the expression and the engine's
    // message, but the test carries on.
    QVariant eval(const char* expression) {
        QQmlExpression evaluated(engine.rootContext(), nullptr, QString::fromUtf8(expression));
        const QVariant result = evaluated.evaluate();
        EXPECT_FALSE(evaluated.hasError())
            << expression << ": " << evaluated.error().toString().toStdString();
        return result;
    }

    core::testing::TempFolder folder;
    core::Logger logger;
    core::SettingsRegistry registry;
    core::Settings store{registry};
    std::vector<Action> actions = builtin_actions();
    QQmlEngine engine;
    ThemeManager themes;
    ShortcutManager shortcuts{actions, QString::fromStdString((folder / "keymap.json").string()),
                              &logger};
    SettingsBridge bridge{store, registry,
                          QString::fromStdString((folder / "settings.json").string()), &logger};
    AppController app{&logger, QString::fromStdString((folder / "vireon.log").string())};
    BugReportClient* bugReport = new BugReportClient(&bridge, "1.0", &bridge);
};

// Every read of the colours gives the one object of the current theme: a
// colour binding converts no map. Another theme gives its own.
TEST_F(QmlSurfaceTest, ColoursAreOneObjectPerTheme) {
    // For objects, === compares identity, so this is false if each read builds a new object from
    // the map.
    EXPECT_EQ(eval("theme.colors === theme.colors"), QVariant(true));
    EXPECT_EQ(eval("Object.keys(theme.colors).length"), QVariant(26));
    EXPECT_EQ(eval("var before = theme.colors; theme.currentId = 'dark'; "
                   "before !== theme.colors && theme.colors === theme.colors"),
              QVariant(true));
    // The theme was switched to dark just above, so QML must now give the dark accent. The last
    // check makes sure that it is not still azure's #2E6FD0.
    EXPECT_EQ(eval("theme.colors.accent"), themes.colors().value("accent"));
    EXPECT_NE(themes.colors().value("accent"), QVariant("#2E6FD0"));
}

// The expressions share one set of services, so what one changes the next ones see. The azure
// values have to be read before the theme is set to dark.
TEST_F(QmlSurfaceTest, PropertiesAndInvokablesAnswerFromJavaScript) {
    EXPECT_EQ(eval("theme.currentId"), QVariant("azure"));
    EXPECT_EQ(eval("theme.colors.accent"), QVariant("#2E6FD0"));
    EXPECT_EQ(eval("theme.themeIds.length"), QVariant(11));
    EXPECT_EQ(eval("theme.currentId = 'dark'; theme.currentName"), QVariant("Vireon Dark"));

    EXPECT_EQ(eval("shortcuts.actions('', 'stop').length"), QVariant(2));
    EXPECT_EQ(eval("shortcuts.actions('', 'edit.redo')[0].shortcutText"),
              QVariant("Ctrl+Y, Ctrl+Shift+Z"));
    // Ctrl+S is already taken, so bind answers with a list of clashes, and its first entry names
    // the action that holds the shortcut.
    EXPECT_EQ(eval("shortcuts.bind('app.help', 'Ctrl+S', false)[0].existingActionId"),
              QVariant("project.save"));
    EXPECT_EQ(eval("shortcuts.contexts[3].label"), QVariant("Timeline"));
    // Bindings are counted for each shortcut and not for each action: edit.redo brings two, as
    // seen above, and edit.undo one, which makes three.
    EXPECT_EQ(eval("shortcuts.setImplemented(['edit.undo', 'edit.redo']); "
                   "shortcuts.bindings().length"),
              QVariant(3));

    // The value is written by key and read through the named property, which shows that the two
    // agree.
    EXPECT_EQ(eval("settings.setValue('appearance.reduce_motion', true); settings.reduceMotion"),
              QVariant(true));
    // An unknown key gives undefined and no script error, which eval would report.
    EXPECT_EQ(eval("settings.value('no.such') === undefined"), QVariant(true));
    EXPECT_EQ(eval("settings.entries('appearance', false).length"), QVariant(4));

    EXPECT_EQ(eval("app.helpText = 'Plays.'; app.helpText"), QVariant("Plays."));
    EXPECT_EQ(eval("app.startupMs"), QVariant(-1));
    EXPECT_EQ(eval("bugReport.configured()"), QVariant(false));
}

// The values are written to the store in C++ and read through the bridge. The key comes back blank
// while the endpoint comes back as stored, so the blanking belongs to that one setting. The client
// still counts as configured, which shows that it does not depend on what QML can read.
TEST_F(QmlSurfaceTest, SecretsReadEmptyInQml) {
    ASSERT_TRUE(store.setValue("bug.api_key", std::string("s3cr3t")));
    ASSERT_TRUE(store.setValue("bug.endpoint", std::string("https://bugs.example.com")));
    EXPECT_EQ(eval("settings.value('bug.api_key')"), QVariant(""));
    EXPECT_EQ(eval("settings.value('bug.endpoint')"), QVariant("https://bugs.example.com"));
    EXPECT_EQ(eval("bugReport.configured()"), QVariant(true));
}

} // namespace
} // namespace vireon::app
