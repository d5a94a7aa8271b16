/*
 * Checks which folder data_folder picks: the option first, then APPDATA, then XDG_DATA_HOME, then
 * .local/share under the home folder. Each row sets both variables for itself, so the outcome does
 * not hang on the machine's own values.
 */
#include "app/data_folder.h"

#include "tests/app/qt_printers.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

namespace vireon::app {
namespace {

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedEnv {
public:
    // A null value takes the variable away, so a row can ask for unset as well as empty.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Kept as a bare pointer, so the name must outlive the object; the literals used below do.
    const char* name_;
    // Holds nothing when the variable was unset before, so the destructor removes it again.
    std::optional<QByteArray> old_;
};

TEST(DataFolder, OptionThenAppDataThenXdgDataHome) {
    struct Case {
        const char* option;
        const char* appData;
        const char* xdg;
        QString expected;
    };
    const QString home = QDir::homePath();
    const Case cases[] = {
        {"/tmp/run", "/c/Users/a/AppData/Roaming", "/x", "/tmp/run"},
        {"", "/c/Users/a/AppData/Roaming", "/x",
         "/c/Users/a/AppData/Roaming/Vireon/Vireon Sound System"},
        {"", "", "/x/share", "/x/share/Vireon/Vireon Sound System"},
        {"", nullptr, nullptr, home + "/.local/share/Vireon/Vireon Sound System"},
        {"", nullptr, "", home + "/.local/share/Vireon/Vireon Sound System"},
    };
    for (const Case& c : cases) {
        ScopedEnv appData("APPDATA", c.appData);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(data_folder(c.option), c.expected) << c.option << c.appData;
    }
}

} // namespace
} // namespace vireon::app
