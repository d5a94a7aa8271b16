/*
 * Brings items of the Content Library into a project: single sounds into the samples folder,
 * presets and kits onto tracks, and whole demo projects. The loaders share one path: find the item
 * by category and key, pick one of its files by extension while checking that it stays inside the
 * library, then read or copy it. Each step that fails ends the call with a refused Result carrying
 * a sentence. Track changes go through apply_patch_file and play_kit, which are reached only once
 * the library file has been read.
 */
#include "app/project/content.h"

#include "app/project/drums.h"
#include "app/project/files.h"
#include "app/project/instruments.h"
#include "app/project/kit_loading.h"
#include "app/project/sample_import.h"
#include "core/logger.h"
#include "model/project_file.h"
#include "services/content/folder_paths.h"
#include "services/content/kit_manifest.h"

#include "engine/instruments/patch.h"
#include "engine/instruments/patch_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vireon::app::project {

namespace {

constexpr const char* kContentLogCategory = "project";

using services::ContentCategory;
using services::ContentItem;

// The return value of create_directories is ignored because it is false when the folder already
// exists. Success is judged by the error code and by what is at the path afterwards, so an
// existing folder passes and a plain file in its place does not.
bool makeSamplesFolder(const std::string& samples_dir) {
    std::error_code ec;
    std::filesystem::create_directories(samples_dir, ec);
    return !ec && std::filesystem::is_directory(samples_dir, ec);
}

} // namespace

Result<std::vector<ContentItem>> content_items(const std::string& content_dir) {
    std::vector<ContentItem> items;
    std::string error;
    if (!services::read_content_library(content_dir, items, &error))
        return refused("No Content Library is set up (" + error + ").");
    // Categories sort in the order of their enum values. The sort is stable, so items with the
    // same category and key keep the library's order, and the first of them is the one
    // find_content_item picks when asked for that category.
    std::stable_sort(items.begin(), items.end(), [](const ContentItem& a, const ContentItem& b) {
        return a.category != b.category ? a.category < b.category : a.key < b.key;
    });
    return items;
}

// Searches the list as read, unsorted. With several categories the library's order decides, not
// the order of `categories`: if a loop is listed before a one-shot of the same key,
// load_content_sample gets the loop.
Result<ContentItem> find_content_item(const std::string& content_dir,
                                      std::initializer_list<ContentCategory> categories,
                                      const std::string& key, const std::string& missing) {
    std::vector<ContentItem> items;
    std::string error;
    if (!services::read_content_library(content_dir, items, &error))
        return refused("No Content Library is set up (" + error + ").");
    const auto it = std::find_if(items.begin(), items.end(), [&](const ContentItem& candidate) {
        return candidate.key == key && std::find(categories.begin(), categories.end(),
                                                 candidate.category) != categories.end();
    });
    if (it == items.end()) return refused(missing);
    // The vector is local and ends with this call, so the item can be moved out instead of copied
    // with its file list.
    return std::move(*it);
}

std::optional<std::string> content_item_file(const std::string& content_dir,
                                             const ContentItem& item, const char* extension) {
    const std::string_view wanted(extension);
    // Only the first file with the extension is considered. When that one fails the path check
    // below, the result is none, even if a later file of the item would pass.
    const auto it = std::find_if(item.files.begin(), item.files.end(), [&](const std::string& f) {
        return std::string_view(f).ends_with(wanted);
    });
    if (it == item.files.end()) return std::nullopt;
    // The check has to run on the joined path: operator/ drops content_dir when the listed file is
    // itself an absolute path, and a listed file may also climb out with "..".
    const std::string path = (std::filesystem::path(content_dir) / *it).string();
    if (!services::path_lies_inside(content_dir, path)) return std::nullopt;
    return path;
}

// A value of false is still a success: the sound was there already. Failures are refusals, so
// callers must test the Result before its value.
Result<bool> load_content_sample(const std::string& content_dir, const std::string& samples_dir,
                                 const std::string& key) {
    if (key.empty()) return refused("Pick a sound to add.");
    Result<ContentItem> item =
        find_content_item(content_dir, {ContentCategory::OneShots, ContentCategory::Loops}, key,
                          "The Content Library has no one-shot or loop named \"" + key + "\".");
    if (!item) return refused(item.message());
    const std::string& name = item.value().name;
    const std::optional<std::string> source = content_item_file(content_dir, item.value(), ".wav");
    if (!source) return refused("The sound \"" + name + "\" has no usable .wav file.");
    // Only the last part of the path is kept, so "Drums/kick.wav" lands in the samples folder as
    // "kick.wav". The name must pass the same plain-name check that slice_to_drum_rack applies
    // before it reads a sample.
    const std::string target = std::filesystem::path(*source).filename().string();
    if (!services::is_plain_file_name(target))
        return refused("The sound \"" + name + "\" is not a plain, portable file name.");

    if (!makeSamplesFolder(samples_dir))
        return refused("Vireon could not open the samples folder.");
    // The same sound is not copied twice; a different one takes a free name.
    const std::optional<ImportedSample> placed =
        import_sample(*source, samples_dir, {target}, nullptr);
    if (!placed) return refused("Could not copy “" + target + "” into your samples folder.");
    // Tested before `renamed`, since that sentence speaks of a file that was just added. The text
    // uses placed->name, the name import_sample reports, rather than the name asked for.
    if (!placed->copied)
        return Result<bool>(false, "“" + placed->name + "” is already in your samples folder.");
    if (placed->renamed)
        return Result<bool>(true, "Added “" + placed->name +
                                      "” to your samples folder; a different “" + target +
                                      "” is already there.");
    return Result<bool>(true, "Added “" + target + "” to your samples folder.");
}

// The track is checked before the library is read, and the patch is loaded into a local object, so
// a file that fails to load never reaches the track.
Result<> set_content_preset(const Editor& editor, const std::string& track_id,
                            const std::string& key, const std::string& content_dir) {
    const model::Track* track = editor.track(track_id);
    if (track == nullptr || track->kind == model::TrackKind::Audio)
        return refused("Pick a MIDI track to put the preset on.");
    const Result<ContentItem> item =
        find_content_item(content_dir, {ContentCategory::Presets}, key,
                          "The Content Library has no preset named \"" + key + "\".");
    if (!item) return refused(item.message());
    const std::string& name = item.value().name;
    const std::optional<std::string> file =
        content_item_file(content_dir, item.value(), ".virpatch");
    if (!file) return refused("The preset \"" + name + "\" has no usable .virpatch file.");
    engine::Patch patch;
    std::string error;
    if (!engine::load_patch_file(*file, patch, &error, nullptr))
        return refused("Could not load " + name + ": " + error);
    if (const Result<> applied = apply_patch_file(editor, track_id, patch, key); !applied)
        return refused("The preset \"" + name + "\" can't play yet: " + applied.message());
    return done("The track now plays “" + name + "” from the Content Library.");
}

// Every refusal comes before play_kit, so a refused kit leaves the track as it was. The parsed
// trackId is kept because play_kit takes the id and looks the track up again.
Result<> load_content_kit(const Editor& editor, const std::string& track_id, const std::string& key,
                          const std::string& content_dir, const std::string& samples_dir) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr || track->kind == model::TrackKind::Audio)
        return refused("Pick a MIDI track to put the kit on.");
    Result<ContentItem> item =
        find_content_item(content_dir, {ContentCategory::Kits}, key,
                          "The Content Library has no drum kit named \"" + key + "\".");
    if (!item) return refused(item.message());
    const std::string name = item.value().name;
    const std::optional<std::string> kitFile =
        content_item_file(content_dir, item.value(), ".virkit");
    if (!kitFile) return refused("The kit \"" + name + "\" has no usable .virkit file.");
    std::vector<services::KitPad> kitPads;
    std::string error;
    if (!services::read_kit(*kitFile, kitPads, &error, content_dir))
        return refused("Could not read the kit \"" + name + "\": " + error);
    if (kitPads.empty()) return refused("The kit \"" + name + "\" has no usable pads.");
    // Made only after the kit has been read and has pads, so an unreadable or empty kit does not
    // create the folder.
    if (!makeSamplesFolder(samples_dir))
        return refused("Vireon could not open the samples folder.");

    // Beside the kit, else from the library's top folder; never outside it.
    std::error_code ec;
    // The error_code form does not throw on a failed lookup; the path as found then serves
    // instead.
    std::filesystem::path kitPath = std::filesystem::absolute(*kitFile, ec);
    if (ec) kitPath = *kitFile;
    // The order is the search order. For a pad sample "kick.wav" of Kits/A/a.virkit,
    // Kits/A/kick.wav is tried first, then kick.wav in the library's top folder.
    const std::filesystem::path bases[] = {kitPath.parent_path(), content_dir};
    PlacedKit kit = place_kit_sounds(
        kitPads,
        [&](const services::KitPad& pad) {
            // A candidate must lie in the library before the disk is asked whether it is a regular
            // file. One that fails either test moves the search to the next base; the empty string
            // after the loop means no base had the sound.
            for (const std::filesystem::path& base : bases) {
                const std::string candidate = (base / pad.sample).string();
                std::error_code fileError;
                if (services::path_lies_inside(content_dir, candidate) &&
                    std::filesystem::is_regular_file(candidate, fileError))
                    return candidate;
            }
            return std::string();
        },
        samples_dir, true);
    if (kit.pads.empty())
        return refused("None of the kit's sounds could be copied in — check the Content "
                       "Library files.");
    // play_kit refuses only when it can't find the track, and that track was found above, so its
    // result is dropped.
    const std::size_t renamed = kit.renamed.size();
    (void)play_kit(editor, trackId, std::move(kit.pads), "Set drum kit");
    std::string text = "The track now plays the “" + name + "” kit.";
    if (renamed > 0)
        text += " " + std::to_string(renamed) +
                " sound(s) took new names: different files of their names are already in your "
                "samples folder.";
    return done(std::move(text));
}

// Demo projects

Result<model::Project> read_content_demo(const std::string& content_dir, const std::string& key,
                                         const std::string& samples_dir, core::Logger& logger) {
    const Result<ContentItem> item =
        find_content_item(content_dir, {ContentCategory::DemoProjects}, key,
                          "The Content Library has no demo project named \"" + key + "\".");
    if (!item) return refused(item.message());
    const std::string& name = item.value().name;
    const std::optional<std::string> path =
        content_item_file(content_dir, item.value(), ".virproj");
    if (!path) return refused("The demo project \"" + name + "\" has no usable .virproj file.");
    // A named local, so it lives until the function returns; an unnamed temporary would end on
    // this very line.
    core::ActionScope scope("Project > open content demo " + *path, logger);

    model::Project demo;
    std::string error;
    std::vector<std::string> notes;
    model::SampleMap carried;
    if (!model::load_project_file(*path, demo, &error, &notes, &carried)) {
        for (const std::string& note : notes) logger.warn(kContentLogCategory, *path + ": " + note);
        return refused("Could not open " + name + ": " + error);
    }
    // Reached only after a successful load, so a demo that can't be read writes no sounds. The
    // demo is returned whatever the outcome here.
    const Result<std::vector<std::string>> written =
        materialize_carried_sounds(carried, demo, samples_dir, logger);
    for (const std::string& note : written.valueOr({}))
        logger.warn(kContentLogCategory, *path + ": " + note);
    if (notes.empty()) return {std::move(demo), "Opened " + name};
    return {std::move(demo), "Opened " + name + " (" + std::to_string(notes.size()) +
                                 " note(s) about newer parts of the file)"};
}

} // namespace vireon::app::project
