#include "app/path_check.h"

#include "services/content/folder_paths.h"

#include <QFileInfo>

#include <algorithm>
#include <system_error>

namespace vireon::app {

namespace {

namespace fs = std::filesystem;

fs::path pathOf(const QString& text) {
    return fs::path(text.toStdU16String());
}

bool insideAny(const fs::path& path, const QStringList& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
        return !folder.isEmpty() && services::path_lies_inside(pathOf(folder), path);
    });
}

// Whether the folder `parent` (resolved) is one of `folders` or inside one.
bool folderInsideAny(const fs::path& parent, const QStringList& folders) {
    if (insideAny(parent, folders)) return true;
    return std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(fs::absolute(pathOf(folder), ec), ec);
        return !folder.isEmpty() && !ec && resolved == parent;
    });
}

// Whether a folder on the way to `path` is a link to nothing.
bool danglingLinkOnTheWay(const fs::path& path) {
    fs::path prefix;
    for (const fs::path& part : path.parent_path()) {
        prefix /= part;
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(prefix, ec))) continue;
        if (!fs::exists(fs::status(prefix, ec))) return true;
    }
    return false;
}

} // namespace

PathVerdict check_path(const QString& path, const PathRule& rule, PathCaller caller,
                       const QStringList& folders) {
    if (path.isEmpty()) return PathVerdict::Empty;
    const fs::path target = pathOf(path);
    const QFileInfo info(path);

    if (caller == PathCaller::ControlApi) {
        // What the name leads to, and for a write also where the name itself
        // lies (a write replaces a link, not what it points at).
        std::error_code ec;
        const fs::path absolute = fs::absolute(target, ec);
        if (ec || !absolute.has_filename() || absolute.filename() == "." ||
            absolute.filename() == ".." || !insideAny(absolute, folders))
            return PathVerdict::Outside;
        if (rule.use == PathUse::Write) {
            const fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
            if (ec || !folderInsideAny(parent, folders)) return PathVerdict::Outside;
            // A name that is a link, or a link on the way that leads nowhere
            // yet, would take the write (and the folders made for it)
            // elsewhere.
            if (fs::is_symlink(fs::symlink_status(absolute, ec)) || danglingLinkOnTheWay(absolute))
                return PathVerdict::Outside;
        }
    }

    const bool needsExtension = rule.use == PathUse::Write || caller == PathCaller::ControlApi;
    const QString name = info.fileName();
    const auto named = [&](const QString& extension) {
        return name.size() > extension.size() && name.endsWith(extension, Qt::CaseSensitive);
    };
    if (needsExtension && !rule.extensions.isEmpty() &&
        std::none_of(rule.extensions.begin(), rule.extensions.end(), named))
        return PathVerdict::WrongExtension;

    if (rule.use == PathUse::Write && info.exists()) {
        if (info.isDir()) return PathVerdict::Folder;
        if (rule.readable && !rule.readable(target)) return PathVerdict::Foreign;
    }
    return PathVerdict::Allowed;
}

QString file_inside_folder(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty()) return QString();
    const QString joined = folder + QLatin1Char('/') + name;
    if (!services::path_lies_inside(pathOf(folder), pathOf(joined))) return QString();
    return joined;
}

} // namespace vireon::app
