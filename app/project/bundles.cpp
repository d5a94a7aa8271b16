/*
 * Packs a project with its sounds into one archive, lists what such an archive holds, and opens
 * one again. Packing settles a target path first, then gathers the sounds in memory and writes
 * everything with a single call. Both ways of reading hand callbacks to services::read_bundle and
 * share local variables with them, so the project callback must have run before a sound arrives.
 * Results carry a sentence for the user, while the details of packing and opening go to the log.
 */
#include "app/project/bundles.h"

#include "app/project/files.h"
#include "core/logger.h"
#include "model/project_json.h"
#include "services/content/project_bundle.h"

#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vireon::app::project {

namespace {

constexpr const char* kBundlesCategory = "project";
// Applies to numbered names only; the plain name uses the base at full length.
constexpr std::size_t kBundleBaseLength = 56;
// With the plain name and the numbers 2 to 999, bundleTarget tries 999 names at most.
constexpr int kLastBundleNumber = 999;
constexpr const char* kBundleSuffix = ".virz";
// The largest value a signed 64-bit integer also holds, so converting it to a signed size keeps it
// positive.
constexpr std::uint64_t kAnySoundSize = std::numeric_limits<std::int64_t>::max();

// The id of the project a bundle holds, when it can be read.
// Its sounds are not unpacked.
std::optional<model::Uuid> bundledProjectId(const std::string& path) {
    std::string text;
    services::BundleReading reading;
    // Only stores the text. Parsing waits until read_bundle has succeeded, so a bundle that fails
    // part way yields no id.
    reading.project = [&](const std::string& project, const std::vector<std::string>&,
                          std::string*) {
        text = project;
        return true;
    };
    model::Project bundled;
    try {
        // Every failure gives an empty optional, which never equals a Uuid. bundleTarget then
        // counts the file as another project's and moves on to the next name instead of replacing
        // it.
        if (!services::read_bundle(path, reading, nullptr, nullptr) ||
            !model::project_from_json(text, bundled, nullptr, nullptr, nullptr))
            return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return bundled.id;
}

// A bundle of another project keeps its name; this project's own is replaced.
Result<std::string> bundleTarget(const std::string& exports_dir, const std::string& base,
                                 const model::Uuid& project_id) {
    // Existence is tested first, so a free name costs no archive read.
    auto usable = [&](const std::string& path) {
        std::error_code ec;
        return !std::filesystem::exists(path, ec) || bundledProjectId(path) == project_id;
    };
    const std::filesystem::path folder(exports_dir);
    const std::string plain = (folder / (base + kBundleSuffix)).string();
    if (usable(plain)) return plain;
    // A base of 60 characters keeps all 60 in the plain name but only the first 56 here, which
    // leaves room for the number.
    const std::string numberedBase = base.substr(0, kBundleBaseLength);
    // The plain name counts as the first, so when another project holds "Song.virz" the next try
    // is "Song 2.virz".
    for (int n = 2; n <= kLastBundleNumber; ++n) {
        const std::string numbered =
            (folder / (numberedBase + " " + std::to_string(n) + kBundleSuffix)).string();
        if (usable(numbered)) return numbered;
    }
    return refused("Could not pack the project: the exports folder already holds other "
                   "projects' bundles named " +
                   base + ".virz and " + numberedBase + " 2.virz to " + numberedBase + " " +
                   std::to_string(kLastBundleNumber) + ".virz. Give the bundle another name.");
}

std::string bundleCount(std::size_t count) {
    return std::to_string(count);
}

} // namespace

Result<std::string> pack_project(const model::Project& project, const std::string& base,
                                 const std::string& exports_dir, const std::string& samples_dir,
                                 core::Logger& logger) {
    std::error_code ec;
    std::filesystem::create_directories(exports_dir, ec);
    // create_directories also returns false for a folder that is already there, so is_directory
    // decides instead. It turns down a plain file of that name too.
    if (exports_dir.empty() || !std::filesystem::is_directory(exports_dir, ec))
        return refused("Vireon could not open the exports folder.");
    // Settled before the sounds are loaded, so a clash of names is refused without filling memory
    // with them.
    Result<std::string> target = bundleTarget(exports_dir, base, project.id);
    if (!target) return target;
    // Refers into target, which has to live until the function returns.
    const std::string& path = target.value();
    core::ActionScope scope("Project > pack " + path, logger);

    std::vector<services::BundleSample> sounds;
    std::string error;
    std::vector<std::string> leftOut;
    // Stays false when an allocation throws, so the one branch after the try reports both kinds of
    // failure.
    bool packed = false;
    try {
        const std::string text = model::project_to_json(project, {});
        // The bytes are moved, not copied, so that the audio is not held twice while the list is
        // built.
        for (auto& [name, bytes] :
             carried_sounds(project, samples_dir, kAnySoundSize, model::SampleForm::Bytes, logger))
            sounds.push_back(services::BundleSample{name, std::move(bytes)});
        packed = services::pack_bundle(path, text, sounds, &error, &leftOut);
    } catch (const std::bad_alloc&) {
        // The sounds and the archive are held in memory while packing.
        error = "there is not enough memory to pack the project and its sounds";
    }
    if (!packed) {
        logger.error(kBundlesCategory, error);
        return refused("Could not pack the project: " + error);
    }
    for (const std::string& note : leftOut) logger.warn(kBundlesCategory, path + ": " + note);
    // The number of sounds is given only when pack_bundle left none out, so it matches what was
    // handed over.
    if (leftOut.empty())
        return {path,
                "Packed " + bundleCount(sounds.size()) + " sound(s) with the project into " + path};
    // A partial bundle is still a result with a path, unlike a refusal; the flag is what sets it
    // apart from a full success.
    Result<std::string> partly(path, "Packed the project into " + path + " (" +
                                         bundleCount(leftOut.size()) +
                                         " sound(s) left out — see the log).");
    partly.flagProblem();
    return partly;
}

Result<BundleContents> inspect_bundle(const std::string& path) {
    std::string projectText;
    BundleContents contents;
    std::string error;
    services::BundleReading reading;
    // Accepts any text without parsing it, so the sounds of a bundle are listed even when its
    // project turns out to be unreadable.
    reading.project = [&](const std::string& text, const std::vector<std::string>&, std::string*) {
        projectText = text;
        return true;
    };
    // The archive's directory names the sounds; none is unpacked (a sound
    // that turns out damaged is reported when the bundle is opened).
    reading.listed = [&](const std::string& name, std::uint64_t) {
        contents.sounds.push_back(name);
    };
    try {
        if (!services::read_bundle(path, reading, &error, &contents.unread)) return refused(error);
    } catch (const std::bad_alloc&) {
        return refused("There is not enough memory to read this bundle.");
    }
    // A project that does not parse is no refusal here; projectName just stays empty.
    model::Project bundled;
    if (model::project_from_json(projectText, bundled, nullptr, nullptr, nullptr))
        contents.projectName = bundled.name;
    // Sounds that could not be read are reported, not passed over.
    std::string text = bundleCount(contents.sounds.size()) + " sound(s) inside";
    // Three names and two notes "a" and "b" read "3 sound(s) inside; 2 left out: a; b".
    if (contents.unread.empty()) {
        text += ".";
    } else {
        text += "; " + bundleCount(contents.unread.size()) + " left out: ";
        for (std::size_t i = 0; i < contents.unread.size(); ++i)
            text += (i == 0 ? "" : "; ") + contents.unread[i];
    }
    return {std::move(contents), text};
}

Result<model::Project> open_bundle(const std::string& path, const std::string& shown_name,
                                   const std::string& samples_dir, core::Logger& logger,
                                   bool& wrote_sounds) {
    // Cleared before anything can fail, so the caller gets a defined value on every return.
    wrote_sounds = false;
    std::string error;
    std::vector<std::string> leftOut;
    model::Project bundled;
    std::vector<std::string> notes;
    // Kept from the project callback, because each import handles one sound but is given the names
    // of the whole bundle.
    std::vector<std::string> incomingNames;
    // A full sentence set by the project callback. It takes precedence over the reader's own
    // error, which is logged and prefixed with the shown name.
    std::string refusal;
    services::BundleReading reading;
    // Fills bundled, which import_sounds is given with every sound. Returning false after setting
    // refusal is how this callback rejects the bundle.
    reading.project = [&](const std::string& text, const std::vector<std::string>& names,
                          std::string* why) {
        if (!model::project_from_json(text, bundled, why, &notes, nullptr)) {
            refusal = "The bundle's project could not be read: " + (why ? *why : std::string());
            return false;
        }
        std::error_code ec;
        // The samples folder matters only when the bundle lists sounds; a project without any
        // opens even if the folder cannot be made.
        if (!names.empty()) std::filesystem::create_directories(samples_dir, ec);
        if (!names.empty() &&
            (samples_dir.empty() || !std::filesystem::is_directory(samples_dir, ec))) {
            refusal = "Vireon could not open the samples folder.";
            return false;
        }
        incomingNames = names;
        return true;
    };
    // A sound that cannot be written becomes a note and does not stop the opening; renames are
    // noted as well.
    reading.sound = [&](services::BundleSample&& sound) {
        const ImportedSounds imported = import_sounds(
            {{sound.name, sound.data}}, bundled, samples_dir, "bundled", incomingNames, logger);
        for (const std::string& name : imported.failed)
            leftOut.push_back("could not write " + name + " into the samples folder");
        notes.insert(notes.end(), imported.renames.begin(), imported.renames.end());
        // Set after any import, including one that reports failed names.
        wrote_sounds = true;
    };
    try {
        if (!services::read_bundle(path, reading, &error, &leftOut)) {
            if (!refusal.empty()) return refused(refusal);
            logger.error(kBundlesCategory, error);
            return refused("Could not open " + shown_name + ": " + error);
        }
    } catch (const std::bad_alloc&) {
        // Nothing is undone here: sounds imported before memory ran out stay, and wrote_sounds
        // still says so.
        logger.error(kBundlesCategory, "out of memory while opening " + path);
        return refused("Could not open " + shown_name +
                       ": there is not enough memory to unpack it.");
    }
    for (const std::string& note : notes) logger.warn(kBundlesCategory, shown_name + ": " + note);
    for (const std::string& note : leftOut) logger.warn(kBundlesCategory, shown_name + ": " + note);
    // Two renames and one sound that could not be written make three notes, and the project still
    // counts as opened.
    const std::size_t remarks = notes.size() + leftOut.size();
    std::string text = "Opened " + shown_name;
    if (remarks > 0) text += " (" + bundleCount(remarks) + " note(s) — see the log)";
    return {std::move(bundled), text};
}

} // namespace vireon::app::project
