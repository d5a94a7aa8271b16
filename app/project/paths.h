#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vireon::app::project {

// Paths cross this layer as UTF-8 text (what the facade's toStdString
// gives); these turn the text into a path and back without the locale.
std::filesystem::path path_of_text(const std::string& text);
std::string text_of_path(const std::filesystem::path& path);

// Who hands an operation its path. The user (QML, the program itself) may
// name any file; a Control API client reaches only the folders it is given.
enum class PathCaller {
    User,
    ControlApi,
};

// What the operation does with the file.
enum class PathUse {
    Read,
    Write,
};

// One operation's rule for the paths it takes.
struct PathRule {
    PathUse use = PathUse::Read;
    // The extensions the operation's reader takes, with their dots
    // (".virclip"), compared exactly; a write names one. A write always needs
    // one of them, a Control API read too; none: any name.
    std::vector<std::string> extensions;
    // Whether an existing file is of the operation's format. A write never
    // replaces a file it refuses; null: any existing file may be replaced.
    std::function<bool(const std::filesystem::path&)> readable;
};

// The caller of the moment and the folders a Control API caller may reach
// (empty entries reach nothing).
struct PathAccess {
    PathCaller caller = PathCaller::User;
    std::vector<std::filesystem::path> folders;
};

enum class PathVerdict {
    Allowed,
    Empty,          // no path given
    WrongExtension, // the name ends in none of the rule's extensions
    Folder,         // a write target that is a folder
    Foreign,        // a write target that is a file of another format
    Outside,        // a Control API path outside the allowed folders
};

// The one check in front of every operation that takes a path. For a
// Control API caller the path, with its symbolic links resolved, must lie
// inside one of the folders, and for a write so must the folder that holds
// the name, and the name must not be a link (nor lie behind a link to
// nothing); the user's paths are taken as given.
// Then the extension, then, for a write, the file it would replace. Nothing
// is created or written.
PathVerdict check_path(const std::filesystem::path& path, const PathRule& rule,
                       const PathAccess& access);

// The sentence that refuses `path` (UTF-8 text) to the caller, or "".
std::string path_refusal(const std::string& path, const PathRule& rule, const PathAccess& access);

// The facade's check of a path handed in: "" when the caller may use it as
// the operation needs, else the sentence that refuses it.
using PathCheck = std::function<std::string(const std::string& path)>;

// path_refusal of `rule` for `access`, as the check a feature takes.
PathCheck path_check(PathRule rule, PathAccess access);

// `name` (a file name, or a path below `folder`) joined to `folder`; empty
// when the result, links resolved, does not lie inside the folder, so a name
// read from a document cannot reach other files. An absolute name is taken
// below the folder too, never as itself.
std::filesystem::path file_inside_folder(const std::filesystem::path& folder,
                                         const std::filesystem::path& name);

} // namespace vireon::app::project
