#include "model/clip_file.h"
#include "model/project_file.h"
#include "tests/core/temp_folder.h"
#include "tests/model/file_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace vireon::model {
namespace {

namespace fs = std::filesystem;
using core::testing::TempFolder;
using core::testing::write_file;

using PathReader = std::function<bool(const fs::path&, std::string*)>;

struct NamedReader {
    const char* name;
    PathReader read;
};

const NamedReader kReaders[] = {
    {"project",
     [](const fs::path& file, std::string* error) {
         Project out;
         return load_project_file(file, out, error, nullptr, nullptr);
     }},
    {"clip",
     [](const fs::path& file, std::string* error) {
         Clip out;
         return load_clip_file(file, out, error, nullptr);
     }},
    {"rack",
     [](const fs::path& file, std::string* error) {
         Rack out;
         return load_rack_file(file, out, error, nullptr);
     }},
};

// Paths that are not documents: each reader refuses them at once with its
// usual message, without ending the program, hanging or filling the memory.
TEST(DocumentPaths, ReadersRefuseWhatIsNotARegularFileOfAUsableSize) {
    TempFolder folder;
    fs::create_directory(folder / "folder.virproj");
    ASSERT_EQ(::mkfifo((folder / "fifo.virproj").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.virproj");
    const fs::path sparse = folder / "sparse.virproj";
    write_file(sparse, "");
    ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{2} << 30), 0);

    const std::pair<fs::path, std::string> cases[] = {
        {folder / "folder.virproj", ""},
        {folder / "fifo.virproj", ""},
        {folder / "zero.virproj", ""},
        {sparse, ": the file is too large"},
    };
    for (const NamedReader& reader : kReaders) {
        for (const auto& [path, detail] : cases) {
            std::string error;
            EXPECT_FALSE(reader.read(path, &error)) << reader.name << " " << path;
            EXPECT_EQ(error, "cannot open " + path.string() + detail) << reader.name;
        }
    }
}

// The compact text of a document with one kept member "extra": arrays nested
// `depth` deep around `zeros` zeros.
std::string with_nested_member(const std::string& document, int depth, int zeros) {
    nlohmann::json value = nlohmann::json::array();
    for (int i = 0; i < zeros; ++i) value.push_back(0);
    for (int i = 1; i < depth; ++i) value = nlohmann::json::array({std::move(value)});
    nlohmann::json parsed = nlohmann::json::parse(document);
    parsed["extra"] = std::move(value);
    return parsed.dump();
}

// Kept members are written back; however they nest, the saved text stays a
// small multiple of the text that was read.
TEST(DocumentPaths, KeptMembersSaveToASmallMultipleOfTheirSize) {
    const std::string plain = project_to_json(testing::fresh_project(), {});
    struct Case {
        int depth;
        int zeros;
    };
    // 500 deep is what an attacker writes; 11 deep puts each zero at the
    // deepest indented level, the worst case of the bound.
    for (const Case c : {Case{500, 50000}, Case{11, 50000}, Case{3, 50000}}) {
        const std::string text = with_nested_member(plain, c.depth, c.zeros);
        Project project;
        std::string error;
        ASSERT_TRUE(project_from_json(text, project, &error, nullptr, nullptr)) << error;
        const std::string saved = project_to_json(project, {});
        EXPECT_LE(saved.size(), 16 * text.size()) << "nested " << c.depth;
        Project again;
        ASSERT_TRUE(project_from_json(saved, again, &error, nullptr, nullptr)) << error;
        EXPECT_EQ(again, project);
    }
}

// Documents of ours keep their indented layout.
TEST(DocumentPaths, OrdinaryDocumentsStayFullyIndented) {
    const std::string plain = project_to_json(testing::fresh_project(), {});
    const std::string text = with_nested_member(plain, 4, 2);
    Project project;
    ASSERT_TRUE(project_from_json(text, project, nullptr, nullptr, nullptr));
    EXPECT_EQ(project_to_json(project, {}), nlohmann::json::parse(text).dump(2) + "\n");
}

} // namespace
} // namespace vireon::model
