/*
 * Packs a project and its sounds into one ZIP archive and reads such archives back. Packing
 * filters the sounds, builds the archive in memory and hands the finished bytes to the file writer
 * last. Reading works from an open file in a fixed order: manifest, project, the list of sound
 * names, then the sounds one by one through the caller's callbacks. One byte budget is shared by
 * all of these steps. Damage to the manifest or the project fails the whole read, while a bad
 * sound is left out with a note.
 */
#include "services/content/project_bundle.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "core/file_read.h"
#include "model/document_io.h"
#include "services/content/folder_paths.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace vireon::services {

namespace {

using nlohmann::json;
namespace doc_io = model::document_io;

constexpr const char* kManifestEntry = "manifest.json";
constexpr const char* kProjectEntry = "project.virproj";
constexpr const char* kSamplesPrefix = "samples/";
constexpr const char* kFormat = "vireon-bundle";
// The version written into new manifests. read_bundle refuses newer files by comparing with a
// literal 2, so raising this number means changing that comparison too.
constexpr int kFormatVersion = 1;

using core::fail_with;

void note(std::vector<std::string>* notes, std::string text) {
    // Notes are optional: without a list the message is dropped and the work goes on.
    if (notes) notes->push_back(std::move(text));
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

struct ArchiveCloser {
    // Discarding closes an archive without writing its changes, which suits both early returns
    // while packing and the end of reading. After a successful zip_close the handle is gone and
    // must be released from its owner first.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct SourceFree {
    // Gives up one reference; libzip destroys the source when the last one is gone.
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// Adds one entry from memory (the bytes must outlive the archive's close),
// deflated at level 6, its name marked UTF-8.
bool add_entry(zip_t* archive, const std::string& name, const std::string& bytes) {
    // The final 0 tells libzip not to free the buffer. It keeps just the pointer and reads the
    // bytes during zip_close.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) return false;
    const zip_int64_t index =
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // The archive takes over the source only when the add succeeds, so after a failure it
        // still has to be freed here. After success a free would be one too many.
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) ==
           0;
}

// Why an entry could not be extracted.
enum class Extract { Ok, Unreadable, TooLarge };

// 64 KiB per read.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
// 16 MiB, the most that is reserved up front on the strength of a declared size.
constexpr std::uint64_t kTrustedBytes = std::uint64_t{16} << 20;

// Reads one entry in pieces, so that memory follows what the entry really
// holds and not what it declares. Every byte unpacked is charged to the
// budget, whether the entry then reads whole or not: entries that fail late
// (a bad CRC, more bytes than declared) cost what they took. libzip checks
// the CRC at the end.
Extract extract(zip_t* archive, zip_uint64_t index, std::uint64_t& budget, std::string& out) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry without a known size is refused, since the checks below compare against it.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return Extract::Unreadable;
    // Refused before anything is unpacked, so the budget stays untouched. With 100 MiB left, an
    // entry declaring 300 MiB is turned away and a later one of 50 MiB can still be read.
    if (stat.size > kMaxBundleEntryBytes || stat.size > budget) return Extract::TooLarge;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return Extract::Unreadable;
    // Grown as the bytes arrive; the declared size is trusted only a little.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(stat.size, kTrustedBytes)));
    std::vector<char> piece(kPieceBytes);
    Extract result = Extract::Ok;
    for (;;) {
        // A negative result covers read errors and a failed CRC, 0 marks the end. Both leave by
        // break and not by return, so that the entry is closed below.
        const zip_int64_t got = zip_fread(file, piece.data(), piece.size());
        if (got < 0) {
            result = Extract::Unreadable;
            break;
        }
        if (got == 0) break;
        const auto taken = static_cast<std::uint64_t>(got);
        if (taken > budget) {
            // Setting the budget to zero makes the size check above refuse each later entry that
            // declares any bytes.
            budget = 0;
            result = Extract::TooLarge;
            break;
        }
        budget -= taken;
        // Checked after charging: an entry declaring 10 bytes that yields 64 costs 64 and is then
        // refused.
        if (bytes.size() + taken > stat.size) {
            result = Extract::Unreadable;
            break;
        }
        bytes.append(piece.data(), static_cast<std::size_t>(taken));
    }
    zip_fclose(file);
    if (result != Extract::Ok) return result;
    // Catches the opposite case, an entry that ends before its declared size.
    if (bytes.size() != stat.size) return Extract::Unreadable;
    // The output is written on success alone; on other results the caller's string keeps its old
    // content.
    out = std::move(bytes);
    return Extract::Ok;
}

std::string entry_name(zip_t* archive, zip_uint64_t index) {
    // Names not marked as UTF-8 are converted by guessing their encoding. No name at all becomes
    // an empty string, which matches neither the manifest nor a sound.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    return name ? std::string(name) : std::string();
}

// Whole number of "format_version": absent 0, a boolean 0 or 1, a fraction
// cut toward zero. Nothing when it is of another type.
std::optional<double> version_of(const json& manifest) {
    const json* value = doc_io::member(manifest, "format_version");
    if (!value) return 0.0;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (!value->is_number()) return std::nullopt;
    // Kept as a double because a number such as 1e300 fits no integer type. 1.9 becomes 1 and is
    // accepted.
    return std::trunc(value->get<double>());
}

} // namespace

bool is_plain_bundle_name(const std::string& name) {
    return is_plain_file_name(name);
}

std::string bundle_sample_entry(const std::string& name) {
    return kSamplesPrefix + name;
}

std::string bundle_sample_name(const std::string& entryName) {
    const std::string prefix = kSamplesPrefix;
    // The name must be longer than the prefix, so the folder entry "samples/" gives an empty
    // result, while "samples/a.wav" gives "a.wav". Anything after the prefix is returned
    // unchecked, further slashes included; callers test it with is_plain_bundle_name.
    if (entryName.size() > prefix.size() && entryName.compare(0, prefix.size(), prefix) == 0)
        return entryName.substr(prefix.size());
    return {};
}

std::string bundle_manifest_json(int sampleCount) {
    const json manifest{{"format", kFormat},
                        {"format_version", kFormatVersion},
                        {"project", kProjectEntry},
                        {"samples", sampleCount}};
    return doc_io::dump_document(manifest);
}

bool pack_bundle(const std::filesystem::path& file, const std::string& project,
                 const std::vector<BundleSample>& samples, std::string* error,
                 std::vector<std::string>* notes) {
    if (project.empty()) return fail_with(error, "there is no project to pack");
    // Pointers into the caller's list, which avoids copying sound data. That list must stay
    // unchanged until the archive is closed.
    std::vector<const BundleSample*> kept;
    std::set<std::string> seen;
    for (const auto& sample : samples) {
        if (!is_plain_bundle_name(sample.name)) {
            note(notes, "left out " + quoted(sample.name) +
                            ": not a plain file name (a bundle entry must stay in its own folder)");
            continue;
        }
        // The first sound with a name wins. Names are compared exactly, so "Kick.wav" and
        // "kick.wav" are two sounds.
        if (!seen.insert(sample.name).second) {
            note(notes, "left out " + quoted(sample.name) +
                            ": the bundle already carries a sound with that name");
            continue;
        }
        if (sample.data.empty()) {
            note(notes, "left out " + quoted(sample.name) + ": the file is empty");
            continue;
        }
        kept.push_back(&sample);
    }

    zip_error_t zipError;
    zip_error_init(&zipError);
    // An empty, growing memory source that receives the archive when it is closed.
    Source memory(zip_source_buffer_create(nullptr, 0, 0, &zipError));
    zip_error_fini(&zipError);
    if (!memory) return fail_with(error, "could not start writing the bundle");
    zip_source_keep(memory.get()); // still ours after the archive closes
    zip_error_init(&zipError);
    Archive archive(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &zipError));
    zip_error_fini(&zipError);
    if (!archive) return fail_with(error, "could not start writing the bundle");

    // Counts just the sounds that passed the filter. The string needs a name of its own because
    // add_entry stores a pointer to its bytes, which must last until zip_close.
    const std::string manifest = bundle_manifest_json(static_cast<int>(kept.size()));
    if (!add_entry(archive.get(), kManifestEntry, manifest))
        return fail_with(error, "could not write the bundle's manifest");
    if (!add_entry(archive.get(), kProjectEntry, project))
        return fail_with(error, "could not write the project into the bundle");
    for (const auto* sample : kept)
        if (!add_entry(archive.get(), bundle_sample_entry(sample->name), sample->data))
            return fail_with(error, "could not write " + quoted(sample->name) + " into the bundle");
    // The compression and the writing happen here. On failure the archive stays open, and its
    // owner discards it.
    if (zip_close(archive.get()) != 0) return fail_with(error, "could not finish the bundle");
    archive.release(); // closed

    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The source must be opened again for reading; its size is now that of the finished archive.
    if (zip_source_stat(memory.get(), &stat) != 0 || zip_source_open(memory.get()) != 0)
        return fail_with(error, "could not finish the bundle");
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_source_read(memory.get(), bytes.data(), bytes.size());
    zip_source_close(memory.get());
    // A short read or an empty result counts as failure, so no partial archive goes further.
    if (got != static_cast<zip_int64_t>(bytes.size()) || bytes.empty())
        return fail_with(error, "could not finish the bundle");
    // The destination is first touched here, so a failure in an earlier step leaves an existing
    // file as it was.
    return core::write_file_atomically(file, bytes, error);
}

bool read_bundle(const std::filesystem::path& file, const BundleReading& reading,
                 std::string* error, std::vector<std::string>* notes, std::uint64_t budget) {
    // Read from the file, never whole into memory.
    core::RegularFile opened;
    const auto read = opened.open(file, kMaxBundleFileBytes);
    if (read.error == core::FileReadError::Missing)
        return fail_with(error, "the bundle file is missing (" + file.string() + ")");
    if (read.error == core::FileReadError::TooLarge)
        return fail_with(error, "the bundle is too large to open (more than 2 GiB)");
    const auto unreadable = [&] {
        return fail_with(error, "the file is not a readable bundle (a .virz is a ZIP archive)");
    };
    if (!read) return unreadable();
    // On success libzip takes over the descriptor it is given, while the opened file keeps its
    // own. The duplicate lets each side close one.
    const int descriptor = ::dup(opened.descriptor());
    if (descriptor < 0) return unreadable();
    int zipError = 0;
    Archive archive(zip_fdopen(descriptor, ZIP_CHECKCONS, &zipError));
    // After a failed open the duplicate still belongs to this function and has to be closed by
    // hand.
    if (!archive) {
        ::close(descriptor);
        return unreadable();
    }
    zip_t* za = archive.get();

    // Everything unpacked counts against one budget, what failed included.
    const zip_int64_t manifestIndex = zip_name_locate(za, kManifestEntry, ZIP_FL_NOCASE);
    // The lookup ignores case, so "Manifest.JSON" is found as well.
    if (manifestIndex < 0)
        return fail_with(error, "this is not a Vireon bundle (no manifest.json inside)");
    std::string manifestText;
    const Extract manifestRead =
        extract(za, static_cast<zip_uint64_t>(manifestIndex), budget, manifestText);
    if (manifestRead == Extract::TooLarge)
        return fail_with(error, "the bundle's manifest is too large to be one");
    if (manifestRead != Extract::Ok)
        return fail_with(error, "the bundle's manifest could not be read");
    const auto manifest = doc_io::parse_json_value(manifestText, nullptr);
    if (!manifest) return fail_with(error, "the bundle's manifest is not valid JSON");
    const json* format = doc_io::member(*manifest, "format");
    // A missing "format" is treated as empty text and fails the comparison, just like a wrong one.
    // The type is tested first because get<std::string> throws on other types.
    if (!manifest->is_object() || (format && !format->is_string()) ||
        (format ? format->get<std::string>() : std::string()) != kFormat)
        return fail_with(error,
                         "this is not a Vireon bundle (its manifest is not a vireon-bundle)");
    const auto version = version_of(*manifest);
    if (!version)
        return fail_with(error,
                         "the bundle's manifest is damaged: \"format_version\" must be a number");
    // Versions below 2 pass, including the 0 that stands for an absent field.
    if (*version >= 2) {
        // Very large numbers are described in words, since converting a double outside the range
        // of int64 is undefined.
        const std::string number =
            *version >= 1e15 ? "beyond 1e15" : std::to_string(std::int64_t(*version));
        return fail_with(
            error, "this bundle was written by a newer version of Vireon (bundle format " + number +
                       "; this build understands " + std::to_string(kFormatVersion) + ")");
    }
    const json* projectMember = doc_io::member(*manifest, "project");
    if (projectMember && !projectMember->is_string())
        return fail_with(error, "the bundle's manifest names an unusable project entry");
    // A manifest without "project" falls back to the name that pack_bundle writes.
    const std::string projectEntry =
        projectMember ? projectMember->get<std::string>() : std::string(kProjectEntry);
    // The name comes from the file being read, so it gets the same test as a sound's name before
    // it is looked up.
    if (!is_plain_bundle_name(projectEntry))
        return fail_with(error, "the bundle's manifest names an unusable project entry");

    const zip_int64_t projectIndex = zip_name_locate(za, projectEntry.c_str(), ZIP_FL_NOCASE);
    std::string projectText;
    // A project that is absent and one that cannot be read share a result, and so a message.
    const Extract projectRead =
        projectIndex < 0
            ? Extract::Unreadable
            : extract(za, static_cast<zip_uint64_t>(projectIndex), budget, projectText);
    if (projectRead == Extract::TooLarge)
        return fail_with(error, "the bundle's project is too large to open (more than 1 GiB)");
    if (projectRead != Extract::Ok) return fail_with(error, "the bundle has no project inside it");
    if (projectText.empty()) return fail_with(error, "the bundle's project is empty");

    // The sounds to read, by name, before any is read.
    std::vector<std::pair<zip_uint64_t, std::string>> entries;
    std::vector<std::string> names;
    std::set<std::string> seen;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // The stored bytes decide whether a name is plain: the guessed
        // conversion from code page 437 turns control characters into glyphs.
        const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        if (!raw) continue;
        const std::string name = entry_name(za, index);
        // Already read above. This comparison respects case; an entry such as "Manifest.JSON" gets
        // past it, but has no samples prefix and is dropped below without a note.
        if (name == kManifestEntry || name == projectEntry) continue;
        const std::string soundName = bundle_sample_name(name);
        if (soundName.empty()) {
            // Entries near the sounds' folder, such as "samples/" itself or one using a backslash,
            // are worth a note. Unrelated files like "readme.txt" are skipped silently.
            if (name.rfind("samples", 0) == 0)
                note(notes, "left out " + quoted(name) + ": not a plain file name");
            continue;
        }
        // Both forms must pass: the converted name, which callers receive, and the stored bytes.
        if (!is_plain_bundle_name(soundName) || !is_plain_bundle_name(bundle_sample_name(raw))) {
            note(notes, "left out " + quoted(name) + ": not a plain file name");
            continue;
        }
        if (!seen.insert(soundName).second) {
            note(notes, "left out " + quoted(name) +
                            ": the bundle already carries a sound with that name");
            continue;
        }
        // Pushed together with the line below, so entries[i] and names[i] describe the same sound.
        // The loops further down rely on that.
        entries.emplace_back(index, name);
        names.push_back(soundName);
    }
    // The caller sees the project and all sound names before any sound is unpacked, and can stop
    // here by returning false. Explaining why through error is then up to the callback.
    if (reading.project && !reading.project(projectText, names, error)) return false;

    // Without a sound callback nothing more is unpacked; the sizes reported are those the archive
    // declares.
    if (!reading.sound) {
        if (!reading.listed) return true;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& [index, name] = entries[i];
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(za, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
                note(notes, "could not read " + quoted(name) + " from the bundle");
                continue;
            }
            if (stat.size > kMaxBundleEntryBytes || stat.size > budget) {
                note(notes, "left out " + quoted(name) +
                                ": it is larger than a bundle may unpack (1 GiB in all)");
                continue;
            }
            // Declared sizes are charged as if unpacked, so the listing applies the same overall
            // limit as a real read.
            budget -= stat.size;
            reading.listed(names[i], stat.size);
        }
        return true;
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [index, name] = entries[i];
        BundleSample sound{names[i], {}};
        // A failed sound leads to a note and the loop goes on, so a true result does not mean that
        // all sounds arrived. The notes tell which are missing.
        switch (extract(za, index, budget, sound.data)) {
        case Extract::Ok:
            // Ownership moves to the callback, so this function holds one sound at a time.
            if (reading.sound) reading.sound(std::move(sound));
            break;
        case Extract::TooLarge:
            note(notes, "left out " + quoted(name) +
                            ": it is larger than a bundle may unpack (1 GiB in all)");
            break;
        case Extract::Unreadable:
            note(notes, "could not read " + quoted(name) + " from the bundle");
            break;
        }
    }
    return true;
}

bool open_bundle(const std::filesystem::path& file, std::string& project,
                 std::vector<BundleSample>& samples, std::string* error,
                 std::vector<std::string>* notes) {
    // Both outputs are emptied at the start and filled from locals after success. A failed read
    // thus leaves them empty, even if some sounds had already arrived.
    project.clear();
    samples.clear();
    std::string text;
    std::vector<BundleSample> sounds;
    BundleReading reading;
    reading.project = [&](const std::string& read, const std::vector<std::string>&, std::string*) {
        text = read;
        return true;
    };
    // Keeps all sounds in memory together; callers that want them one by one use read_bundle
    // directly.
    reading.sound = [&](BundleSample&& sound) { sounds.push_back(std::move(sound)); };
    if (!read_bundle(file, reading, error, notes)) return false;
    project = std::move(text);
    samples = std::move(sounds);
    return true;
}

} // namespace vireon::services
