// Every kind of file the program writes, planted as a link to a device node,
// to a regular file and to nowhere: only the regular file is ever written.
#include "app/actions.h"
#include "app/keymap.h"
#include "app/project/recovery.h"
#include "app/theme_manager.h"
#include "core/atomic_file.h"
#include "core/file_sink.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "model/clip_file.h"
#include "model/project_file.h"
#include "services/audio_files/audio_writers.h"
#include "services/content/kit_manifest.h"
#include "services/export/export_setup.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the missing folders and replaces any old content. The stream is a temporary, so it is
// flushed and closed before the function returns.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A private node of /dev/zero's numbers where the process may make one (as
// root), else a FIFO; either must outlive every save.
mode_t make_special(const fs::path& path) {
    // Returns the type bits in the form kind_of() gives, so that the two can be compared directly,
    // and 0 when neither kind can be made. Both calls fail if the name already exists.
    if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) return S_IFCHR;
    if (::mkfifo(path.c_str(), 0600) == 0) return S_IFIFO;
    return 0;
}

// Uses lstat, so a link is reported as a link and not as what it points to. 0 means that nothing
// is there.
mode_t kind_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The name must be the very path that write() saves to under root. The tests plant their link
// there, and with a different name the writer would never meet it.
struct Writer {
    const char* what;
    // Where the file goes under the writer's folder.
    const char* name;
    // Writes it; false when the writer says it failed (a writer that says
    // nothing returns true).
    std::function<bool(const fs::path& root)> write;
};

std::vector<Writer> writers() {
    // Both are static because the lambdas use them without a capture and run long after writers()
    // has returned.
    static const core::SettingsRegistry registry;
    static const std::vector<Action> actions = builtin_actions();
    return {
        {"settings", "settings.json",
         [](const fs::path& root) {
             core::Settings settings(registry);
             settings.setValue("project.backup_count", std::int64_t{7});
             return settings.save(root / "settings.json");
         }},
        {"keymap", "keymap.json",
         [](const fs::path& root) {
             std::string error;
             return Keymap(actions).save(root / "keymap.json", &error);
         }},
        {"project", "song.virproj",
         [](const fs::path& root) {
             std::string error;
             return model::save_project_file(root / "song.virproj", model::Project{}, &error,
                                             model::SampleMap{});
         }},
        {"project backup", "song.virproj.bak1",
         [](const fs::path& root) {
             // The rotation needs a saved project to turn into a backup. The planted link sits in
             // the .bak1 slot, not at the project itself.
             put(root / "song.virproj", "{\"the\": \"saved project\"}");
             std::string error;
             return model::rotate_project_backups(root / "song.virproj", 1, &error);
         }},
        {"export", "song.wav",
         [](const fs::path& root) {
             const std::vector<float> samples(64, 0.25f);
             std::string error;
             return services::write_wav(root / "song.wav", samples, 1, 48000,
                                        engine::SampleFormat::pcm16, &error);
         }},
        {"kit", "drums.virkit",
         [](const fs::path& root) {
             services::KitPad pad;
             pad.name = "Kick";
             pad.sample = "kick.wav";
             std::string error;
             return services::write_kit(root / "drums.virkit", "Drums", {pad}, &error);
         }},
        {"rack", "chain.virrack",
         [](const fs::path& root) {
             std::string error;
             return model::save_rack_file(root / "chain.virrack", model::Rack{"Chain", {}}, &error);
         }},
        {"preset bank", "bank.virpresetbank",
         [](const fs::path& root) {
             engine::PresetBank bank;
             bank.instrument = "one-osc";
             bank.name = "Bank";
             std::string error;
             return engine::save_bank_file(root / "bank.virpresetbank", bank, &error);
         }},
        {"export setup", "loud.virexport",
         [](const fs::path& root) {
             services::ExportSetup setup;
             setup.name = "Loud";
             setup.values["export.format"] = std::string("flac");
             std::string error;
             return services::write_export_setup(setup, root / "loud.virexport", &error);
         }},
        {"theme", "exports/dark.json",
         [](const fs::path& root) {
             ThemeManager themes;
             themes.loadThemesFrom(QStringLiteral(":/themes"));
             // The export goes to a subfolder of root, which is why this writer's name has a
             // folder in it and SetUp() creates the link's parent. An empty path from exportTheme
             // means that it failed.
             themes.setFolders(QString::fromStdString((root / "themes").string()),
                               QString::fromStdString((root / "exports").string()));
             return !themes.exportTheme(QStringLiteral("dark")).isEmpty();
         }},
        {"recovery copy", ".recovery/recovery.virproj",
         [](const fs::path& root) {
             core::Logger logger;
             return project::write_recovery_copy(model::Project{}, root.string(),
                                                 (root / "samples").string(), logger);
         }},
        {"log", "vireon.log",
         [](const fs::path& root) {
             // The sink reports no result, so this always returns true and the tests leave the log
             // out of their checks for a reported failure. The sink is destroyed on return, before
             // a test looks at the file.
             core::FileSink sink(root / "vireon.log", 1 << 20, 3);
             core::LogRecord record;
             record.message = "a line";
             sink.write(record);
             return true;
         }},
        {"crash report", "crash.txt",
         [](const fs::path& root) {
             // Works on a bare descriptor, so a refused open shows as a negative number and the
             // descriptor has to be closed whether or not the write succeeded. write_all_bytes
             // returns 0 on success.
             const int fd =
                 core::open_regular_for_writing((root / "crash.txt").c_str(), O_TRUNC, 0644);
             if (fd < 0) return false;
             const bool written = core::write_all_bytes(fd, "report\n") == 0;
             ::close(fd);
             return written;
         }},
    };
}

// Runs each test once per writer, in a temporary folder of its own that is removed afterwards. The
// link's target lies in "outside", apart from the path the writer is given.
class WrittenFilesTest : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        root = scratch.path().toStdString();
        outside = root / "outside";
        fs::create_directories(outside);
        // Only the path is set here. Each test decides what stands at it before calling the
        // writer.
        link = root / GetParam().name;
        fs::create_directories(link.parent_path());
    }

    QTemporaryDir scratch;
    fs::path root;
    fs::path outside;
    fs::path link;
};

TEST_P(WrittenFilesTest, ALinkToADeviceLeavesTheDeviceAsItWas) {
    const mode_t kind = make_special(outside / "zero");
    if (kind == 0) GTEST_SKIP() << "neither a device node nor a FIFO can be made here";
    fs::create_symlink(outside / "zero", link);
    // The writer is the left operand, so it runs for the log too, and only the verdict on its
    // result is waived. With a FIFO, an open that waited for a reader would hang here.
    EXPECT_FALSE(GetParam().write(root) && std::string(GetParam().what) != "log")
        << GetParam().what << " said it wrote through the link";
    // Checks both ends: the target must not have become a regular file, and the link must not have
    // been replaced by a new file renamed over it.
    EXPECT_EQ(kind_of(outside / "zero"), kind) << GetParam().what;
    EXPECT_EQ(kind_of(link), static_cast<mode_t>(S_IFLNK));

    // A device under the name itself is not replaced either.
    fs::remove(link);
    // Removing the link first leaves its target alone and frees the name. The same kind must come
    // out as before, or the last check would compare different things.
    ASSERT_EQ(make_special(link), kind);
    // The result is ignored here, as only what remains under the name counts.
    GetParam().write(root);
    EXPECT_EQ(kind_of(link), kind) << GetParam().what;
}

TEST_P(WrittenFilesTest, ALinkToARegularFileIsWrittenThrough) {
    put(outside / "real", "old");
    fs::create_symlink(outside / "real", link);
    EXPECT_TRUE(GetParam().write(root)) << GetParam().what;
    // Reads the target by its own path, so new content proves that the writer followed the link.
    EXPECT_NE(contents_of(outside / "real"), "old") << GetParam().what;
    // A backup slot under a link is an older backup, which the rotation drops.
    if (std::string(GetParam().what) != "project backup")
        EXPECT_EQ(kind_of(link), static_cast<mode_t>(S_IFLNK)) << GetParam().what;
}

TEST_P(WrittenFilesTest, ALinkThatLeadsNowhereMakesNoFile) {
    // The target is never created, so a plain open with creation allowed would follow the link and
    // make it. A writer has to report failure instead, apart from the log.
    fs::create_symlink(outside / "made-through-the-link", link);
    EXPECT_FALSE(GetParam().write(root) && std::string(GetParam().what) != "log")
        << GetParam().what;
    EXPECT_FALSE(fs::exists(outside / "made-through-the-link")) << GetParam().what;
    // The dangling link must also stay in place, not give way to a regular file under the same
    // name.
    EXPECT_EQ(kind_of(link), static_cast<mode_t>(S_IFLNK));
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, WrittenFilesTest, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "project backup" becomes "project_backup". Names must also stay
                             // distinct after this.
                             std::string name;
                             for (const char c : std::string(info.param.what))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace vireon::app
