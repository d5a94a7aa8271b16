#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace vireon::app {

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
    QStringList extensions;
    // Whether an existing file is of the operation's format. A write never
    // replaces a file it refuses; null: any existing file may be replaced.
    std::function<bool(const std::filesystem::path&)> readable;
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
// inside one of `folders`, and for a write so must the folder that holds the
// name, and the name must not be a link (nor lie behind a link to nothing);
// the user's paths are taken as given.
// Then the extension, then, for a write, the file it would replace. Nothing
// is created or written.
PathVerdict check_path(const QString& path, const PathRule& rule, PathCaller caller,
                       const QStringList& folders);

// `name` (a file name, or a path below `folder`) joined to `folder`; empty
// when the result, links resolved, does not lie inside the folder, so a name
// read from a document cannot reach other files.
QString file_inside_folder(const QString& folder, const QString& name);

} // namespace vireon::app
