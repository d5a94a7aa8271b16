/*
 * Turns an SFZ text file into a patch with one sampler node per playable region, summed by a mixer
 * tree. import_sfz cuts the file into lines, drops comments and hands the text to SfzImporter,
 * which files opcodes under the latest global, group or region header. A region stays open until
 * the next header or the end of the text; only then are its inherited values merged, checked,
 * converted and matched with a recording. Trouble inside a region becomes a warning, so the
 * regions after it are still read. Decoded recordings, folder listings and names already warned of
 * are kept for one import.
 */
#include "engine/instruments/sfz_import.h"

#include "core/fail_with.h"
#include "core/file_read.h"
#include "engine/wav_reader.h"

#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace vireon::engine {

using core::fail_with;

namespace sfz_import_local {
namespace {

constexpr double kOffsetFrameRate = 48000.0; // "offset" and "end" count frames at 48 kHz

// The C locale's classes, whatever the process's locale is.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// parse_sfz_opcodes walks back from an equals sign over these characters, so the first byte
// outside the set marks where the name starts.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Created on first use and kept for the life of the process. sfz_number parses with it so that
// "0.5" is not read as 0 under a locale whose decimal separator is a comma.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool has(const SfzOpcodes& opcodes, const char* name) {
    return opcodes.count(name) != 0;
}

// An integer opcode: the number truncated toward zero; the fallback when that
// does not fit 32 bits.
int32_t sfz_int(const SfzOpcodes& opcodes, const char* name, int32_t fallback) {
    // An int32_t fallback passes through double exactly, so an absent opcode returns it unchanged.
    // "36.9" gives 36 and "-1.5" gives -1.
    const double value = std::trunc(sfz_number(opcodes, name, fallback));
    // The range is tested before the cast because converting a double that does not fit in int32_t
    // is undefined behaviour; "3000000000" returns the fallback.
    if (!(value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max()))
        return fallback;
    return static_cast<int32_t>(value);
}

// The names of folders as listed once per import, by their ASCII-lower-case
// form: a set whose samples are missing asks each folder once, not once per
// region.
class CaseFolders {
public:
    // A name that differs only in ASCII case from `name` in `folder`, if any
    // (the first listed).
    std::filesystem::path match(const std::filesystem::path& folder, const std::string& name) {
        // try_emplace stores an empty listing for a new folder and reports it as fresh, so the
        // folder is read at most once, even when reading it fails or finds nothing.
        const auto [listing, fresh] = folders_.try_emplace(folder.native());
        if (fresh) list(folder, listing->second);
        const auto found = listing->second.find(sfz_lower(name));
        if (found == listing->second.end()) return {};
        return folder / found->second;
    }

private:
    // Fills the map with lower-case name to real name. On an error it keeps the names gathered so
    // far, and match then works with those.
    static void list(const std::filesystem::path& folder,
                     std::unordered_map<std::string, std::string>& names) {
        std::error_code ec;
        // The folder is empty when the SFZ file was given as a bare name such as "kit.sfz", whose
        // parent path is empty; the current folder is listed in that case.
        std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
        if (ec) return;
        for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
            if (ec) break;
            std::string candidate = it->path().filename().string();
            // "Kick.wav" and "kick.WAV" share the key "kick.wav"; try_emplace leaves the earlier
            // entry in place.
            names.try_emplace(sfz_lower(candidate), std::move(candidate));
        }
    }

    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> folders_;
};

// The recording's path: backslashes separate folders as slashes do; where the
// exact path does not exist, folder and file names are matched without regard
// to case, as on the systems where SFZ sets are made.
std::filesystem::path sample_path(const std::filesystem::path& base, std::string value,
                                  CaseFolders& folders) {
    for (char& c : value)
        if (c == '\\') c = '/';
    const std::filesystem::path relative(value);
    const std::filesystem::path exact = relative.is_absolute() ? relative : base / relative;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;

    // Rebuilds the path one part at a time, each looked up in the folder already corrected. With
    // "Samples/Kick.WAV" in the file and "samples/kick.wav" on disk, the first step finds
    // "samples" and the second searches inside it.
    std::filesystem::path found = relative.is_absolute() ? relative.root_path() : base;
    for (const auto& part : relative.relative_path()) {
        const std::string name = part.string();
        std::filesystem::path next = found / part;
        // Dot parts are path syntax and not listed names, since a directory iterator skips them,
        // so they are appended as they stand. A part that exists as spelled is kept without a
        // listing.
        if (name != "." && name != ".." && !std::filesystem::exists(next, ec)) {
            next = folders.match(found, name);
            // The path as written is returned when no match exists, so the later warning shows the
            // file name from the SFZ file.
            if (next.empty()) return exact;
        }
        found = std::move(next);
    }
    return found;
}

// The opcodes a region reads (make_region, the sample and the pan check).
constexpr const char* kRegionOpcodes[] = {
    "sample",          "pan",    "key",    "lokey",        "hikey",
    "pitch_keycenter", "lovel",  "hivel",  "tune",         "gain",
    "volume",          "offset", "end",    "ampeg_attack", "ampeg_release",
    "loop_mode",       "group",  "off_by", "seq_length"};

void add_warning(SfzImportResult& out, std::string text) {
    out.warnings.push_back(std::move(text));
}

std::string not_supported(const std::string& name) {
    return "SFZ: \"" + name + "\" is not supported and was ignored";
}

// One import: the section state, the three opcode sets and the recordings
// decoded so far.
class SfzImporter {
public:
    SfzImporter(const std::filesystem::path& base, SfzImportResult& out) : base_(base), out_(out) {}

    // Feeds the text line by line, each one trimmed so that read_line can tell headers and
    // directives by the first character.
    void read(const std::string& text) {
        size_t lineStart = 0;
        while (lineStart < text.size()) {
            size_t lineEnd = text.find('\n', lineStart);
            if (lineEnd == std::string::npos) lineEnd = text.size();
            read_line(sfz_trim(text.substr(lineStart, lineEnd - lineStart)));
            lineStart = lineEnd + 1;
        }
        // A region is otherwise closed by the header after it, so the last one in the text has to
        // be closed here or it would be lost.
        finish_region();
    }

    const std::vector<int32_t>& samplers() const { return samplers_; }

private:
    // An opcode line goes to the map of the current section. Where section_opcodes gives null, as
    // before the first header or inside a skipped block, the line is dropped.
    void read_line(const std::string& line) {
        if (line.empty()) return;
        if (line[0] == '<') {
            read_header(line);
        } else if (line[0] == '#') {
            add_warning(out_, "SFZ: a \"#\" directive was skipped: " + line);
        } else if (SfzOpcodes* into = section_opcodes()) {
            parse_sfz_opcodes(line, *into);
            changed(into);
        }
    }

    // A header's opcodes changed: their names are checked again.
    void changed(const SfzOpcodes* opcodes) {
        // Only the two shared levels carry a flag; a region's own opcodes are checked every time a
        // region is finished.
        if (opcodes == &global_) globalChecked_ = false;
        if (opcodes == &group_) groupChecked_ = false;
    }

    void read_header(const std::string& line) {
        // Must come before any map is cleared: the open region still inherits from the old group
        // and global opcodes, which the branches below may erase.
        finish_region();
        const std::string lower = sfz_lower(line);
        // Headers are told by prefix, so "<region>" and "<REGION>" both match.
        const auto starts = [&](const char* prefix) { return lower.rfind(prefix, 0) == 0; };
        if (starts("<region")) {
            section_ = "region";
            regionOpen_ = true;
            region_.clear();
        } else if (starts("<global")) {
            section_ = "global";
            global_.clear();
            globalChecked_ = false;
        } else if (starts("<group")) {
            section_ = "group";
            group_.clear();
            groupChecked_ = false;
        } else if (starts("<control")) {
            section_ = "control";
            add_warning(out_, "SFZ: a <control> block was skipped (its defaults are not applied)");
        } else if (starts("<curve")) {
            section_ = "curve";
            add_warning(out_, "SFZ: a <curve> block was skipped");
        } else if (starts("<effect")) {
            section_ = "effect";
            add_warning(out_, "SFZ: an <effect> block was skipped (effects are not supported)");
        } else if (starts("<include")) {
            section_ = "include";
            add_warning(out_,
                        "SFZ: an <include> block was skipped (include the file directly instead)");
        } else {
            section_ = "other";
        }
        const size_t close = line.find('>');
        if (close == std::string::npos) return;
        // Opcodes may follow the header on its own line. They are taken from the original line and
        // not the lower-case copy, so sample paths keep their case.
        const std::string rest = line.substr(close + 1);
        if (SfzOpcodes* into = section_opcodes(); into && !rest.empty()) {
            parse_sfz_opcodes(rest, *into);
            changed(into);
        }
    }

    // Maps the current section to the opcodes it collects. The pointer is to a member, which lets
    // changed() tell the levels apart by address.
    SfzOpcodes* section_opcodes() {
        if (section_ == "region") return &region_;
        if (section_ == "global") return &global_;
        if (section_ == "group") return &group_;
        return nullptr;
    }

    // The name is remembered for the whole import, so an opcode repeated in hundreds of regions
    // gives a single warning.
    void warn_once(const std::string& name, std::string text) {
        if (warned_.insert(name).second) add_warning(out_, std::move(text));
    }

    // Warns of the opcodes this region does not use, in name order: its own
    // and those of a header not checked since it last changed (the others
    // have been warned of already).
    void check_names() {
        // The views point at keys inside the three maps, which must stay unmodified until the loop
        // below ends. The set merges names found at several levels and sorts them.
        std::set<std::string_view> names;
        const auto take = [&](const SfzOpcodes& opcodes) {
            for (const auto& entry : opcodes) names.insert(entry.first);
        };
        if (!globalChecked_) take(global_);
        if (!groupChecked_) take(group_);
        take(region_);
        globalChecked_ = groupChecked_ = true;
        for (const std::string_view view : names) {
            const std::string name(view);
            if (sfz_unsupported_opcodes().contains(name))
                warn_once(name, not_supported(name));
            else if (!sfz_known_opcodes().contains(name))
                warn_once(name, "SFZ: unknown opcode \"" + name + "\" was ignored");
        }
    }

    // The region's value of an opcode: its own, else its group's, else the
    // global one.
    const std::string* inherited(const std::string& name) const {
        // The innermost level wins: with lokey=36 in the group and lokey=40 in the region, the
        // result is 40. An empty value also counts as found and hides the outer ones. The pointer
        // is valid only until that map entry changes.
        for (const SfzOpcodes* level : {&region_, &group_, &global_})
            if (const auto found = level->find(name); found != level->end()) return &found->second;
        return nullptr;
    }

    // Closes the open region, if there is one, and tries to turn it into a module. Calling it with
    // none open does nothing, which lets every header call it.
    void finish_region() {
        if (!regionOpen_) return;
        // Counted before the sample is looked at, so import_sfz can tell a file without regions
        // from one whose regions all failed.
        ++out_.regionsSeen;
        // The header opcodes are checked once per header, and only the
        // opcodes a region uses are taken through the levels: a header of
        // thousands of opcodes is not copied into every region.
        check_names();
        SfzOpcodes merged;
        // An opcode that make_region is to read has to be listed in kRegionOpcodes, otherwise it
        // never reaches merged and its fallback applies. Values are copied here because region_ is
        // cleared just below.
        for (const char* name : kRegionOpcodes)
            if (const std::string* value = inherited(name)) merged.emplace(name, *value);
        regionOpen_ = false;
        region_.clear();

        const double pan = sfz_number(merged, "pan", 0.0);
        // "pan" is a known opcode, so check_names passes over it; the warning is given here, and
        // only for a value that asks for something other than the centre.
        if (has(merged, "pan") && pan != 0.0) add_warning(out_, not_supported("pan"));
        const auto sample = merged.find("sample");
        if (sample == merged.end() || sample->second.empty()) {
            add_warning(out_, "SFZ: a <region> has no \"sample\" and was skipped");
            return;
        }
        const SfzRegion region = make_region(merged, sample->second);
        // Round robin would need a per-key sequence counter in the sampler;
        // until then a region plays one sound rather than all its copies at once.
        if (region.sequence_length() > 1)
            warn_once("\n seq_length",
                      "SFZ: round robin (\"seq_length\" above 1) is not supported; "
                      "each region plays one sound");
        add_module(region);
    }

    SfzRegion make_region(const SfzOpcodes& merged, const std::string& sampleValue) const {
        SfzRegion region;
        region.sample = sample_path(base_, sampleValue, caseFolders_);
        // "key" is shorthand for the low key, high key and root note, and each can still be
        // overridden: key=60 with hikey=64 covers 60 to 64 with root 60. A negative key counts as
        // absent.
        const int32_t key = sfz_int(merged, "key", -1);
        region.keyLow = sfz_int(merged, "lokey", key >= 0 ? key : 0);
        region.keyHigh = sfz_int(merged, "hikey", key >= 0 ? key : 127);
        // Reversed bounds are put in order: lokey=72 with hikey=60 covers 60 to 72.
        if (region.keyLow > region.keyHigh) std::swap(region.keyLow, region.keyHigh);
        region.rootNote = sfz_int(merged, "pitch_keycenter", key >= 0 ? key : 60);
        region.velLow = sfz_int(merged, "lovel", 0);
        region.velHigh = sfz_int(merged, "hivel", 127);
        region.tuneCents = sfz_number(merged, "tune", 0.0);
        region.gain = sfz_number(merged, "gain", 1.0);
        if (has(merged, "volume")) region.gain = sfz_number(merged, "volume", region.gain);
        // Frame counts become seconds, so offset=24000 starts 0.5 seconds into the sound.
        region.start = sfz_number(merged, "offset", 0.0) / kOffsetFrameRate;
        region.end = sfz_number(merged, "end", 0.0) / kOffsetFrameRate;
        region.attackMs = sfz_number(merged, "ampeg_attack", 0.0);
        region.releaseMs = sfz_number(merged, "ampeg_release", 80.0);
        if (const auto mode = merged.find("loop_mode"); mode != merged.end()) {
            const std::string value = sfz_lower(mode->second);
            // Both looping modes set the same flag; any other value, or no loop_mode at all,
            // leaves the region unlooped.
            region.loop = value == "loop_continuous" || value == "loop_sustain";
        }
        region.choke = sfz_int(merged, "group", 0);
        if (has(merged, "off_by")) region.choke = sfz_int(merged, "off_by", region.choke);
        region.seqLength = sfz_int(merged, "seq_length", 0);
        return region;
    }

    // One decoding per file, however many ways the regions spell its path:
    // keyed by the file's identity where it can be found, else by the path.
    std::shared_ptr<const AudioData> recording(const std::filesystem::path& path) {
        // stat follows symbolic links, so links and different spellings of one file share its
        // device and inode numbers. The "path:" prefix keeps fallback keys apart from those made
        // of numbers.
        struct stat info {};
        const std::string key =
            ::stat(path.c_str(), &info) == 0
                ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                : "path:" + path.string();
        // The entry is made before decoding and stays null if that fails, so an unreadable file is
        // tried once although each region using it gets its own warning.
        const auto [it, inserted] = recordings_.try_emplace(key);
        if (inserted) {
            AudioData data;
            if (load_wav_file(path, data, nullptr))
                it->second = std::make_shared<const AudioData>(std::move(data));
        }
        return it->second;
    }

    void add_module(const SfzRegion& region) {
        NodeSpec node;
        // The id equals the node's index in the patch. A region without a sound returns before the
        // push, so ids run 0, 1, 2 without gaps.
        node.id = static_cast<int32_t>(out_.patch.nodes.size());
        node.device = "vireon.mod.sampler";
        node.label = "SFZ " + std::to_string(region.keyLow) + "-" + std::to_string(region.keyHigh);
        node.knobs = {{"gain", region.gain},
                      {"tune_cents", region.tuneCents},
                      {"attack_ms", region.attackMs},
                      {"release_ms", region.releaseMs},
                      {"loop", region.loop ? 1.0 : 0.0},
                      {"one_shot", region.loop ? 0.0 : 1.0},
                      {"follow_pitch", 1.0},
                      {"key_low", region.keyLow},
                      {"key_high", region.keyHigh},
                      {"vel_low", region.velLow},
                      {"vel_high", region.velHigh},
                      {"root_note", region.rootNote}};
        // These three knobs are set only for values above zero, so an absent or negative opcode
        // leaves them out of the node.
        if (region.start > 0.0) node.knobs["start"] = region.start;
        if (region.end > 0.0) node.knobs["end"] = region.end;
        if (region.choke > 0) node.knobs["choke"] = region.choke;
        node.sample = recording(region.sample);
        if (!node.sample) {
            add_warning(out_, "SFZ: the sound \"" + region.sample.filename().string() +
                                  "\" could not be read; region skipped");
            add_warning(out_, "SFZ: a region produced no playable sound and was skipped");
            return;
        }
        samplers_.push_back(node.id);
        out_.patch.nodes.push_back(std::move(node));
        ++out_.regionsLoaded;
    }

    std::filesystem::path base_;
    // Mutable because make_region is const while a lookup may add a listing.
    mutable CaseFolders caseFolders_; // a cache of listings
    // The caller's result, held by reference; it has to outlive the importer.
    SfzImportResult& out_;
    std::string section_;
    bool regionOpen_ = false;
    SfzOpcodes global_;
    SfzOpcodes group_;
    SfzOpcodes region_;
    bool globalChecked_ = false;
    bool groupChecked_ = false;
    // Opcode names already warned of. The round robin warning uses a key starting with a line
    // feed, which no parsed opcode name can contain.
    std::set<std::string> warned_;
    std::map<std::string, std::shared_ptr<const AudioData>> recordings_; // null: unreadable
    // Ids of the loaded sampler nodes in file order, used by import_sfz as the inputs of the mixer
    // tree.
    std::vector<int32_t> samplers_;
};

} // namespace
} // namespace sfz_import_local

// Names that check_names accepts without an "unknown opcode" warning.
const std::set<std::string>& sfz_known_opcodes() {
    static const std::set<std::string> names{"sample",
                                             "lokey",
                                             "hikey",
                                             "key",
                                             "pitch_keycenter",
                                             "lovel",
                                             "hivel",
                                             "tune",
                                             "pitch_keytrack",
                                             "volume",
                                             "gain",
                                             "amplitude",
                                             "pan",
                                             "offset",
                                             "end",
                                             "loop_mode",
                                             "group",
                                             "off_by",
                                             "seq_length",
                                             "seq_position",
                                             "lorand",
                                             "hirand",
                                             "ampeg_release",
                                             "ampeg_attack",
                                             "transpose",
                                             "loop_start",
                                             "loop_end",
                                             "count",
                                             "sw_last",
                                             "trigger"};
    return names;
}

// Looked up before the known names, so a name in both sets would be reported as not supported.
const std::set<std::string>& sfz_unsupported_opcodes() {
    static const std::set<std::string> names{
        "ampeg_delay",       "ampeg_hold",   "ampeg_sustain", "ampeg_decay",   "ampeg_vel2attack",
        "ampeg_vel2release", "fileg_attack", "fileg_release", "fil_type",      "cutoff",
        "resonance",         "fil_keytrack", "lfo_freq",      "lfo_depth",     "eg_attack",
        "eg_release",        "off_mode",     "sw_lokey",      "sw_hikey",      "sw_label",
        "rt_dead",           "polyphony",    "note_offset",   "octave_offset", "pitch_veltrack"};
    return names;
}

std::vector<std::string> read_sfz_lines(const std::filesystem::path& path) {
    std::string text;
    if (!core::read_regular_file(path, core::kMaxDocumentBytes, text)) return {};
    std::vector<std::string> lines;
    size_t start = 0;
    // The bound includes text.size() so that the position after a final line feed is reached and
    // ends the loop there. "a\n" gives one line, "a\n\nb" gives three, and an empty text gives
    // none.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start == text.size()) break; // no line after a final line feed
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (line.size() >= 2) {
            if (const size_t comment = line.find("//"); comment != std::string::npos)
                line.resize(comment);
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string strip_block_comments(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
        joined += '\n';
    }
    std::string text;
    text.reserve(joined.size());
    size_t pos = 0;
    while (pos < joined.size()) {
        const size_t open = joined.find("/*", pos);
        if (open == std::string::npos) {
            text.append(joined, pos, std::string::npos);
            break;
        }
        text.append(joined, pos, open - pos);
        const size_t close = joined.find("*/", open + 2);
        // A comment that is never closed removes the rest of the text.
        if (close == std::string::npos) break;
        pos = close + 2;
    }
    return text;
}

std::string sfz_trim(const std::string& text) {
    const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t first = 0;
    size_t last = text.size();
    while (first < last && trimmed(text[first])) ++first;
    while (last > first && trimmed(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Only A to Z change, so the length stays the same and bytes of multi-byte characters pass through
// untouched.
std::string sfz_lower(const std::string& text) {
    using namespace sfz_import_local;
    std::string lower = text;
    for (char& c : lower) c = lower_ascii(c);
    return lower;
}

// Works outward from each equals sign. In "lokey=36 hikey = 40" the first sign gives lokey and 36;
// the search resumes after 36, and the second steps over the blanks on both sides to give hikey
// and 40.
void parse_sfz_opcodes(const std::string& text, SfzOpcodes& into) {
    using namespace sfz_import_local;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t equals = text.find('=', pos);
        if (equals == std::string::npos) return;
        size_t nameEnd = equals;
        while (nameEnd > pos && is_space(text[nameEnd - 1])) --nameEnd;
        size_t nameStart = nameEnd;
        while (nameStart > pos && is_name_char(text[nameStart - 1])) --nameStart;
        size_t valueStart = equals + 1;
        while (valueStart < text.size() && is_space(text[valueStart])) ++valueStart;
        size_t valueEnd = valueStart;
        while (valueEnd < text.size() && !is_space(text[valueEnd])) ++valueEnd;
        const std::string name = sfz_lower(text.substr(nameStart, nameEnd - nameStart));
        // Names are stored in lower case to suit the lookups, and a later value replaces an
        // earlier one in the same map. An equals sign with no name before it stores nothing.
        if (!name.empty()) into[name] = sfz_trim(text.substr(valueStart, valueEnd - valueStart));
        pos = valueEnd > equals ? valueEnd : equals + 1;
    }
}

double sfz_number(const SfzOpcodes& opcodes, const char* name, double fallback) {
    using namespace sfz_import_local;
    const auto it = opcodes.find(name);
    if (it == opcodes.end()) return fallback;
    const char* begin = it->second.c_str();
    char* end = nullptr;
    // strtod_l sets errno on a range error but does not clear it on success, so a stale ERANGE
    // would make a good value look out of range.
    errno = 0;
    const double value = strtod_l(begin, &end, c_locale());
    // The text "inf" or "nan" parses without an error, which is why the value itself is tested
    // too.
    if (end == begin || errno == ERANGE || !std::isfinite(value)) return fallback;
    return value;
}

bool import_sfz(const std::filesystem::path& file, SfzImportResult& out, std::string* error) {
    using namespace sfz_import_local;
    out = SfzImportResult{};
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status))
        return fail_with(error, "no such SFZ file: " + file.string());

    SfzImporter importer(file.parent_path(), out);
    // A file that cannot be read yields no lines, so it fails further down as having no regions.
    importer.read(strip_block_comments(read_sfz_lines(file)));
    if (!importer.samplers().empty()) {
        // Mixer ids continue after the samplers: three samplers hold 0 to 2 and the first free id
        // is 3.
        int32_t nextId = static_cast<int32_t>(out.patch.nodes.size());
        out.patch.output = add_mixer_tree(out.patch, importer.samplers(), nextId, 0.7, 0.8);
    }
    if (out.regionsSeen == 0)
        return fail_with(error, "not an SFZ instrument: no <region> blocks were found");
    if (out.regionsLoaded == 0)
        return fail_with(
            error, "no region in this SFZ could be played (no readable sounds; see the warnings)");
    out.patch.name = file.stem().string();
    out.patch.category = "sampler";
    out.patch.voices = 1;
    return true;
}

} // namespace vireon::engine
