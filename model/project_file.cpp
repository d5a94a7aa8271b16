/*
 * Stores a project on disk as the file itself, numbered backups and stamped versions. Loading
 * reads the whole text and gives it to project_from_json; saving hands save_document a callback
 * that streams the JSON through write_project_json. Backups turn from inside such a save, through
 * a second callback, while versions are copies of the text in a folder beside the project.
 * Versions are found again by their file names, so the code that builds a name and the code that
 * lists it must agree.
 */
#include "model/project_file.h"

#include "core/fail_with.h"
#include "model/document_io.h"

#include "core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

namespace vireon::model {

namespace fs = std::filesystem;
using namespace document_io;

namespace {

using core::fail_with;

// The fields have fixed widths and run from year to second, so comparing two stamps as text
// compares their times; stamp_order relies on this.
std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return std::string(text, length);
}

// "2026-03-14 09-26-53 (10)" as {"2026-03-14 09-26-53", 10}; a stamp without
// a number is the first of its second.
std::pair<std::string_view, int> stamp_order(std::string_view stamp) {
    // At least one digit and a ")" must follow the last " (", which makes open + 4 the smallest
    // size. For "X (10)" open is 1 and the size 6, so the digits are the 6 - 1 - 3 = 2 characters
    // from index 3.
    const std::size_t open = stamp.rfind(" (");
    if (open == std::string_view::npos || stamp.size() < open + 4 || stamp.back() != ')')
        return {stamp, 1};
    const std::string_view digits = stamp.substr(open + 2, stamp.size() - open - 3);
    // Three digits cover 999, the highest number a saved version gets, and keep std::stoi from
    // overflowing. Other text in the brackets belongs to the stamp itself.
    if (digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {stamp, 1};
    return {stamp.substr(0, open), std::stoi(std::string(digits))};
}

// An error while asking counts as "not there", and the error_code overload keeps it from being
// thrown at the callers.
bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

} // namespace

bool load_project_file(const fs::path& file, Project& out, std::string* error,
                       std::vector<std::string>* warnings, SampleMap* samples) {
    std::string content;
    if (!read_whole_file(file, content, error)) return false;
    return project_from_json(content, out, error, warnings, samples);
}

bool save_project_file(const fs::path& file, const Project& project, std::string* error,
                       const SampleMap& samples, SampleForm form) {
    // This overload of write_project_json returns nothing, so the callback has no failure to
    // report and leaves its message argument unnamed.
    return save_document(
        file,
        [&](core::TextSink& out, std::string*) {
            write_project_json(out, project, samples, form);
            return true;
        },
        error);
}

bool save_project_file(const fs::path& file, const Project& project, std::string* error,
                       const CarriedSoundFiles& sounds, std::uint64_t limit) {
    return save_document(
        file,
        [&](core::TextSink& out, std::string* reason) {
            return write_project_json(out, project, sounds, limit, reason);
        },
        error);
}

bool save_project_file(const fs::path& file, const Project& project, std::string* error,
                       const CarriedSoundFiles& sounds, std::uint64_t limit, std::int32_t backups,
                       std::string* backupError) {
    // The last callback copies the file still under this name, so it has to run before the new
    // text takes its place. Its bool is not looked at; backupError is where a failed rotation
    // shows.
    return save_document(
        file,
        [&](core::TextSink& out, std::string* reason) {
            return write_project_json(out, project, sounds, limit, reason);
        },
        error, [&] { rotate_project_backups(file, backups, backupError); });
}

bool rotate_project_backups(const fs::path& file, std::int32_t count, std::string* error) {
    // A count below 1 turns backups off, and a first save has nothing to back up; both count as
    // success.
    if (count < 1) return true;
    if (!exists_quietly(file)) return true;
    const std::string base = file.string() + ".bak";
    const auto backup = [&base](std::int32_t n) { return fs::path(base + std::to_string(n)); };

    // The new backup is written whole first and rotated in last, so a failed
    // or killed save never truncates a backup or pushes a good one out.
    std::string content;
    if (!read_whole_file(file, content, error)) return false;
    // An empty project file is not worth a backup slot.
    if (content.empty()) return true;
    core::PendingFile newest;
    // Names slot 1 in both uses, since newest is meant for that slot when it is written and when
    // it is committed.
    const auto cannot_write = [&] {
        const int why = newest.error();
        return fail_with(error, "cannot write backup " + base + "1: " +
                                    (why == EINVAL ? std::string("it is not a regular file")
                                                   : std::generic_category().message(why)));
    };
    if (!newest.write(backup(1), content)) return cannot_write();

    // The rotation renames over the older slots: a device, FIFO or socket
    // under a backup's name is never replaced.
    for (std::int32_t i = 2; i <= count; ++i) {
        // symlink_status judges the entry itself and not what a link points to, so a link may be
        // renamed over while a directory is refused. The slots are checked before the first
        // rename, so a refusal leaves the numbering as it was.
        std::error_code ignored;
        const fs::file_status slot = fs::symlink_status(backup(i), ignored);
        if (fs::exists(slot) && !fs::is_regular_file(slot) && !fs::is_symlink(slot))
            return fail_with(error, "cannot rotate backup " + backup(i).string() +
                                        ": it is not a regular file");
    }
    std::error_code ec;
    fs::remove(backup(count), ec);
    // Runs from the highest number down so that a rename goes into a slot already emptied. With
    // count 3, bak3 is removed, bak2 becomes bak3 and bak1 becomes bak2, which leaves bak1 free
    // for the commit.
    for (std::int32_t i = count - 1; i >= 1; --i) {
        if (!exists_quietly(backup(i))) continue;
        fs::rename(backup(i), backup(i + 1), ec);
        if (ec)
            return fail_with(error,
                             "cannot rotate backup " + backup(i).string() + ": " + ec.message());
    }
    if (!newest.commit()) return cannot_write();
    return true;
}

fs::path project_versions_folder(const fs::path& file) {
    return file.parent_path() / (file.stem().string() + ".versions");
}

fs::path save_project_version(const fs::path& file, const std::string& stamp, std::string* error) {
    if (!exists_quietly(file)) {
        fail_with(error, "there is no saved project to version yet -- save the project first");
        return {};
    }
    std::string content;
    if (!read_whole_file(file, content, nullptr)) {
        fail_with(error, "cannot read " + file.string());
        return {};
    }
    return save_project_version_text(file, stamp, content, error);
}

fs::path save_project_version_text(const fs::path& file, const std::string& stamp,
                                   std::string_view content, std::string* error) {
    // Refused before the folder is made, so an empty text does not leave an empty versions folder
    // behind.
    if (content.empty()) {
        fail_with(error, "the project file is empty");
        return {};
    }
    const std::string when = stamp.empty() ? local_stamp() : stamp;
    const fs::path folder = project_versions_folder(file);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        fail_with(error,
                  "cannot create the versions folder " + folder.string() + ": " + ec.message());
        return {};
    }
    const std::string stem = file.stem().string();
    fs::path candidate = folder / (stem + " " + when + ".virproj");
    // Takes the first free name. The loop ends either on a free name or on a taken " (999)", which
    // is why the name is tested once more below.
    for (int n = 2; exists_quietly(candidate) && n < 1000; ++n)
        candidate = folder / (stem + " " + when + " (" + std::to_string(n) + ").virproj");
    if (exists_quietly(candidate)) {
        fail_with(error, "too many versions saved in the same second");
        return {};
    }
    if (!save_document(candidate, content, error)) return {};
    return candidate;
}

std::vector<ProjectVersion> list_project_versions(const fs::path& file) {
    std::vector<ProjectVersion> versions;
    const fs::path folder = project_versions_folder(file);
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) return versions;
    fs::directory_iterator it(folder, ec);
    if (ec) return versions;
    const std::string prefix = file.stem().string() + " ";
    const std::string suffix = ".virproj";
    // A listing that fails part-way keeps what it has.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || typeError) continue;
        const std::string name = entry.path().filename().string();
        // The sum is the stem, one space and the eight characters of ".virproj"; a longer name has
        // a stamp of at least one character. The length is tested first because the suffix
        // comparison subtracts from name.size(), which would wrap around for a short name.
        if (name.size() <= prefix.size() - 1 + 9 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        ProjectVersion version;
        version.path = entry.path();
        version.stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        std::error_code sizeError;
        const auto size = entry.file_size(sizeError);
        // A version whose size cannot be read stays in the list with 0 bytes.
        version.bytes = sizeError ? 0 : static_cast<std::uint64_t>(size);
        versions.push_back(std::move(version));
    }
    // Newest first: by the time, then by the number within its second.
    std::sort(versions.begin(), versions.end(),
              [](const ProjectVersion& a, const ProjectVersion& b) {
                  // Pairs compare by time and then by number, so 10 comes before 9; as plain text
                  // "(9)" would come first.
                  return stamp_order(a.stamp) > stamp_order(b.stamp);
              });
    return versions;
}

std::int32_t prune_project_versions(const fs::path& file, std::int32_t keep) {
    if (keep < 1) return 0;
    const auto versions = list_project_versions(file);
    if (versions.size() <= static_cast<std::size_t>(keep)) return 0;
    std::int32_t removed = 0;
    // The list is newest first, so of five versions with keep 3 those at index 3 and 4 go. One
    // that cannot be removed is not counted and does not stop the rest.
    for (std::size_t i = static_cast<std::size_t>(keep); i < versions.size(); ++i) {
        std::error_code ec;
        if (fs::remove(versions[i].path, ec) && !ec) ++removed;
    }
    return removed;
}

} // namespace vireon::model
