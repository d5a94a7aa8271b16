/*
 * Turns a fixed table of settings into checked definitions, answers look-ups on them and supplies
 * the check that values must pass. The constructor adds the categories, then builds a definition
 * from each row of kRows, with its choices from options_of, and hands it to registerSetting, which
 * throws on an incomplete or contradictory one. Categories therefore have to exist before the
 * settings that name them. validate_setting is used on defaults during registration and by
 * Settings on values that are set or loaded; it may convert the value it is given. The order of
 * the rows is the order in which settingsIn lists them.
 */
#include "core/settings_registry.h"

#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace vireon::core {
namespace {

// A row carries exactly one of these, so it cannot be both advanced and in need of a restart. The
// constructor spreads the flag over three separate booleans of the definition; None leaves all
// three false.
enum class Flag { None, Advanced, RestartRequired, Hidden };

// Filled by position in kRows, so the order of the fields matters. Swapped min and max compile,
// but then no default lies between them and registerSetting throws when the registry is built.
struct Row {
    // The id is also the key in the settings file. After a rename, values saved under the old id
    // load as unknown entries and the setting starts at its default. options_of, is_secret and
    // Settings::apply_file compare ids as text as well, so they have to follow a rename.
    const char* id;
    SettingType type;
    // Must equal the id of a category the constructor has already added, not its title: "api", not
    // "Local API".
    const char* category;
    const char* label;
    const char* help;
    // Has to hold the kind that the type asks for, which is why the rows spell out
    // std::int64_t{100} or std::string{"graphite"}. The one exception is a whole number for a Real
    // setting, which registration converts.
    SettingValue defaultValue;
    // Both limits are inclusive and are read only for Integer and Real settings; rows of other
    // types put 0, 0 here.
    double min;
    double max;
    Flag flag;
};

// Choice settings whose labels are their values.
std::vector<SettingOption> plain_options(std::initializer_list<const char*> values) {
    std::vector<SettingOption> options;
    for (const char* value : values) options.push_back({value, value});
    return options;
}

// Every Choice row needs a branch here, or its empty list makes registerSetting throw. The first
// text of a pair is the value that is stored and checked, the second is its label. A label can be
// reworded freely, but a changed value makes a choice saved earlier fail validation, and the
// setting falls back to its default.
std::vector<SettingOption> options_of(std::string_view id) {
    if (id == "appearance.theme")
        return {{"graphite", "Vireon Graphite"},
                {"dark", "Vireon Dark"},
                {"steel", "Vireon Steel"},
                {"light", "Vireon Light"},
                {"high-contrast", "High Contrast"}};
    // Choice values are text even when they look like numbers. The file has to hold "48000" in
    // quotes; a bare 48000 is not a string and from_json_value turns it down.
    if (id == "audio.sample_rate") return plain_options({"44100", "48000", "96000"});
    if (id == "audio.buffer_size")
        return plain_options({"64", "128", "256", "512", "1024", "2048"});
    // "portaudio" is also the default in kRows and the name that Settings::apply_file puts in
    // place of the Windows engine, so the three have to change together.
    if (id == "audio.engine")
        return {{"portaudio", "Vireon (PortAudio)"}, {"quiet", "Quiet (no sound)"}};
    if (id == "logging.level")
        return {{"debug", "Detailed"}, {"info", "Normal"}, {"warn", "Only problems"}};
    if (id == "export.format")
        return {{"wav", "WAV (lossless)"},
                {"aiff", "AIFF (lossless, Mac)"},
                {"flac", "FLAC (lossless, compressed)"},
                {"ogg", "OGG Vorbis (lossy, small)"},
                {"opus", "Opus (lossy, smallest, 48 kHz)"},
                {"mp3", "MP3 (lossy, plays everywhere, 44.1/48 kHz)"}};
    // Two scales share one list: bit depths, and quality levels for the lossy formats. Validation
    // looks only at this list and not at export.format, so whether a quality fits the chosen
    // format is not decided here.
    if (id == "export.bit_depth")
        return {{"pcm16", "16-bit"},       {"pcm24", "24-bit"},  {"float32", "32-bit float"},
                {"low", "low (smallest)"}, {"medium", "medium"}, {"high", "high (best)"}};
    // The spelling differs from audio.sample_rate: "48k" is valid here and "48000" is not, so a
    // value cannot be passed from one setting to the other as it is.
    if (id == "export.sample_rate")
        return {{"44.1k", "44.1 kHz"}, {"48k", "48 kHz"}, {"96k", "96 kHz"}};
    // An empty list is right for every type but Choice.
    return {};
}

// The built-in settings in registration order.
const Row kRows[] = {
    {"appearance.theme", SettingType::Choice, "appearance", "Theme",
     "The colours of the whole app. High Contrast is the easiest to read.", std::string{"graphite"},
     0, 0, Flag::None},
    {"appearance.ui_scale", SettingType::Integer, "appearance", "Interface size (%)",
     "Makes the whole interface larger or smaller. Takes effect the next time you start Vireon.",
     std::int64_t{100}, 75, 200, Flag::RestartRequired},
    {"appearance.reduce_motion", SettingType::Boolean, "appearance", "Reduce motion",
     "Turns off fades and animations.", false, 0, 0, Flag::None},
    {"appearance.show_help_strip", SettingType::Boolean, "appearance", "Show the help strip",
     "Shows the strip at the bottom that explains whatever you point at.", true, 0, 0, Flag::None},
    {"appearance.custom_theme", SettingType::Text, "appearance", "My theme",
     "The id of one of your own themes. Empty means the built-in theme chosen above.",
     std::string{}, 0, 0, Flag::Hidden},
    {"audio.output_device", SettingType::Text, "audio", "Output device",
     "The sound card that plays Vireon's sound. Empty means the system default.", std::string{}, 0,
     0, Flag::Hidden},
    {"audio.input_device", SettingType::Text, "audio", "Input device",
     "The microphone or line-in that audio recording uses. Empty means the system default.",
     std::string{}, 0, 0, Flag::Hidden},
    {"transport.tempo", SettingType::Real, "audio", "Tempo (BPM)",
     "Beats per minute of the transport bar.", 120.0, 20.0, 300.0, Flag::Hidden},
    {"transport.metronome", SettingType::Boolean, "audio", "Metronome",
     "The click on every beat while the transport plays.", false, 0, 0, Flag::Hidden},
    {"instrument.patch", SettingType::Text, "instrument", "Patch",
     "The patch the PLAY card plays (the name of a built-in patch or one of your own).",
     std::string{"Modular Lead"}, 0, 0, Flag::Hidden},
    {"api.enabled", SettingType::Boolean, "api", "Local API server",
     "Let programs on THIS computer control Vireon over a local socket (scripts and tools). "
     "Nothing is reachable from the network.",
     false, 0, 0, Flag::None},
    {"api.port", SettingType::Integer, "api", "API port",
     "Which localhost port the API server listens on (1024 to 65535). Change it only if something "
     "else uses the default.",
     std::int64_t{8642}, 1024, 65535, Flag::Advanced},
    {"api.osc.port", SettingType::Integer, "api", "OSC port",
     "Which localhost UDP port hardware OSC controllers send actions to (the OSC door opens with "
     "the Local API switch).",
     std::int64_t{8643}, 1024, 65535, Flag::Advanced},
    {"api.osc.enabled", SettingType::Boolean, "api", "OSC door",
     "Let OSC controllers on THIS computer send actions to Vireon over UDP. The door asks for no "
     "token: any program on this computer may use it, at most 20 actions a second. Opens with the "
     "Local API switch.",
     false, 0, 0, Flag::Advanced},
    {"api.token", SettingType::Text, "api", "API token",
     "A secret word a program must send to use the API. Vireon makes one the first time the server "
     "is switched on.",
     std::string{}, 0, 0, Flag::Hidden},
    {"instrument.chords", SettingType::Boolean, "instrument", "Chords",
     "On: play up to eight notes at once. Off: one note at a time.", true, 0, 0, Flag::Hidden},
    {"instrument.effects", SettingType::Boolean, "instrument", "Echo and room",
     "Adds an echo and a room reverb after the instrument.", false, 0, 0, Flag::Hidden},
    {"instrument.level", SettingType::Real, "instrument", "Volume",
     "How loud the instrument is (0 to 1).", 0.7, 0.0, 1.0, Flag::Hidden},
    {"instrument.midi_map", SettingType::Text, "instrument", "MIDI controller assignments",
     "Which MIDI controller number moves which sound control. Empty means the standard "
     "assignments.",
     std::string{}, 0, 0, Flag::Hidden},
    {"midi.input_device", SettingType::Text, "midi", "MIDI keyboard",
     "The MIDI keyboard or controller that plays Vireon's instrument. Empty means none.",
     std::string{}, 0, 0, Flag::Hidden},
    {"midi.input_devices", SettingType::Text, "midi", "MIDI keyboards",
     "The MIDI keyboards/controllers Vireon listens to (a JSON list of ids). Empty means none.",
     std::string{}, 0, 0, Flag::Hidden},
    {"midi.action_map", SettingType::Text, "midi", "MIDI action map",
     "Legacy controller-to-action map, replaced by midi.cc_map.", std::string{}, 0, 0,
     Flag::Hidden},
    {"midi.cc_map", SettingType::Text, "midi", "MIDI map",
     "Controller numbers bound to a destination (an app action, an instrument control, or an "
     "effect knob). Empty means the defaults.",
     std::string{}, 0, 0, Flag::Hidden},
    {"midi.profiles", SettingType::Text, "midi", "MIDI keyboard profiles",
     "Saved controller maps you can switch between, one per keyboard or per way of working.",
     std::string{}, 0, 0, Flag::Hidden},
    {"audio.sample_rate", SettingType::Choice, "audio", "Sample rate (Hz)",
     "How many times per second sound is measured. 48000 is the standard for video and most music.",
     std::string{"48000"}, 0, 0, Flag::None},
    {"audio.buffer_size", SettingType::Choice, "audio", "Buffer size (samples)",
     "Smaller buffers give less delay but can crackle on slower computers. If you hear clicks, "
     "choose a larger size.",
     std::string{"512"}, 0, 0, Flag::None},
    {"audio.exclusive", SettingType::Boolean, "audio", "Exclusive mode",
     "Asks the sound card for sole control (ALSA direct hardware device), usually a lower delay. "
     "If the card refuses, Vireon falls back to shared mode automatically. Turn it off if other "
     "apps go silent while Vireon plays.",
     false, 0, 0, Flag::None},
    {"audio.engine", SettingType::Choice, "audio", "Audio engine",
     "Which driver talks to your sound card. Vireon's own engine is the default; other engines "
     "appear here as they are added. Changing it needs an app restart.",
     std::string{"portaudio"}, 0, 0, Flag::RestartRequired},
    {"logging.level", SettingType::Choice, "logging", "Log detail",
     "How much the flight recorder writes to the log file. Errors are always recorded.",
     std::string{"info"}, 0, 0, Flag::Advanced},
    {"export.format", SettingType::Choice, "export", "Default format",
     "Which file container the export writes. WAV is the everyday choice (any player, any editor); "
     "AIFF holds the same sound in the Mac's own byte order, for older samplers and mastering "
     "tools that read only that; FLAC is the same sound in about half the space, still lossless; "
     "OGG and Opus are much smaller again, but LOSSY -- very close to the original rather than the "
     "same numbers. Opus is the best of them at small sizes and writes at 48 kHz only. MP3 is the "
     "one that plays on literally anything, still lossy; it writes at 44.1 or 48 kHz, and it needs "
     "the MP3 encoder library beside the program, so it is offered only when that library is "
     "there.",
     std::string{"wav"}, 0, 0, Flag::None},
    {"export.bit_depth", SettingType::Choice, "export", "Quality",
     "How good the export is. For the formats that store numbers this is the bit depth: 16-bit is "
     "the standard for music, 24-bit and 32-bit float keep more headroom. OGG Vorbis, Opus and MP3 "
     "are lossy and have no bit depth, so they are chosen by a quality level instead (low, medium, "
     "high) -- the higher the level, the better it sounds and the larger the file.",
     std::string{"pcm16"}, 0, 0, Flag::None},
    {"export.sample_rate", SettingType::Choice, "export", "Sample rate",
     "How many samples per second the export carries. 48 kHz matches the project; 44.1 kHz is the "
     "CD standard; 96 kHz for extra fidelity.",
     std::string{"48k"}, 0, 0, Flag::None},
    {"export.normalise", SettingType::Boolean, "export", "Normalise",
     "Raise (or lower) the whole song so its loudest moment lands at the peak level below, so a "
     "quiet mix is not a whisper next to everything else. One gain across the whole song, so the "
     "balance between instruments is untouched.",
     false, 0, 0, Flag::None},
    {"export.normalise_peak_db", SettingType::Real, "export", "Normalise peak",
     "The level the loudest moment should land at, in dBFS. 0 is the loudest a file can hold; -1 "
     "leaves a little headroom for the converters in phones and car stereos.",
     -1.0, -24.0, 0.0, Flag::Advanced},
    {"export.dither", SettingType::Boolean, "export", "Dither",
     "Add a whisper of noise before the sound is rounded to whole numbers. Rounding on its own "
     "distorts quiet passages — you can hear it as a gritty buzz on a fade-out — and the noise "
     "makes that error harmless. It has no effect on 32-bit float files, which store the sound as "
     "it is.",
     true, 0, 0, Flag::None},
    {"export.range_enabled", SettingType::Boolean, "export", "Export a range",
     "Export only part of the song instead of all of it — for example bars 9 to 16 for one "
     "section. The part you get is exactly that window of the finished mix.",
     false, 0, 0, Flag::None},
    {"export.range_start_bar", SettingType::Integer, "export", "Range starts at bar",
     "The first bar to export (bar 1 is the start of the song).", std::int64_t{1}, 1, 9999,
     Flag::Advanced},
    {"export.range_end_bar", SettingType::Integer, "export", "Range ends at bar",
     "The last bar to export. 0 means \"to the end of the song\".", std::int64_t{0}, 0, 9999,
     Flag::Advanced},
    {"export.stems", SettingType::Boolean, "export", "Write stems",
     "Also write one file per track beside the mix, so a mixing engineer (or you, later) can work "
     "on the parts separately. The stems are the same audio the mix is made from, so they add up "
     "to it. A muted track is left out: it is silent in the mix, so it would be a silent file.",
     false, 0, 0, Flag::None},
    {"export.enabled_variants", SettingType::Text, "export", "Bulk variants",
     "The comma-separated list of variants the Bulk export writes (see the Export page in Settings "
     "to tick them).",
     std::string{"wav-pcm16-48k"}, 0, 0, Flag::Advanced},
    {"project.auto_save", SettingType::Boolean, "project", "Auto-save",
     "Automatically save the project a few seconds after you stop editing, so you never lose much "
     "work. The unsaved-change asterisk clears after it saves.",
     true, 0, 0, Flag::None},
    {"project.backup_count", SettingType::Integer, "project", "Backup copies",
     "How many older copies of a project to keep beside it (name.virproj.bak1, .bak2, ...), so you "
     "can recover from a bad save or a mistake the undo history cannot reach. 0 turns backups off.",
     std::int64_t{3}, 0, 10, Flag::None},
    {"project.version_count", SettingType::Integer, "project", "Saved versions to keep",
     "How many saved versions to keep for a project (in its own <name>.versions folder beside it). "
     "Saving a version past the limit removes the oldest. 0 keeps every version.",
     std::int64_t{20}, 0, 200, Flag::None},
    {"bug.endpoint", SettingType::Text, "bug", "Endpoint",
     "The HTTPS URL the Report-a-Bug dialog sends reports to.", std::string{}, 0, 0, Flag::Hidden},
    {"bug.api_key", SettingType::Text, "bug", "API key",
     "The per-app key the bug endpoint expects (kept out of the interface; set on this machine "
     "only).",
     std::string{}, 0, 0, Flag::Hidden},
};

// Keys and tokens, whose values the interface never shows.
bool is_secret(std::string_view id) {
    // Goes by the id alone, so a new setting that holds a key or token has to be added here. This
    // mark is separate from Flag::Hidden, which keeps a setting out of settingsIn; both of these
    // rows carry that flag too.
    return id == "api.token" || id == "bug.api_key";
}

// Integers print without a fraction; the range texts convert toward zero.
std::string whole(double value) {
    // Passing the double itself to std::to_string would give "65535.000000"; the cast makes it
    // "65535".
    return std::to_string(static_cast<long long>(value));
}

} // namespace

// Categories come first because registerSetting refuses a setting whose category it cannot find.
// Nothing is caught here, so one bad row in kRows stops the whole registry from being built.
SettingsRegistry::SettingsRegistry() {
    addCategory({"appearance", "Appearance"});
    addCategory({"audio", "Audio"});
    addCategory({"midi", "MIDI"});
    addCategory({"instrument", "Instrument"});
    addCategory({"api", "Local API"});
    addCategory({"export", "Export"});
    addCategory({"logging", "Logging"});
    addCategory({"project", "Project"});
    // The bug category appears only once bug.endpoint is reached, so that row has to stay ahead of
    // the other bug rows. With bug.api_key in front, registerSetting would throw for an unknown
    // category.
    for (const Row& row : kRows) {
        // The bug category comes after every setting before it, as the sheet shows it.
        if (std::string_view(row.id) == "bug.endpoint") addCategory({"bug", "Bug report"});
        SettingDefinition definition;
        definition.id = row.id;
        definition.type = row.type;
        definition.category = row.category;
        definition.label = row.label;
        definition.help = row.help;
        // Copied, since kRows is constant and stays as it is for any further registry.
        definition.defaultValue = row.defaultValue;
        definition.min = row.min;
        definition.max = row.max;
        definition.options = options_of(row.id);
        // At most one of the three is true. api.port has Flag::Advanced, so it gets advanced =
        // true and false for the other two.
        definition.advanced = row.flag == Flag::Advanced;
        definition.restartRequired = row.flag == Flag::RestartRequired;
        // Hidden affects listing only: find still returns the setting, so Settings can read,
        // change and save it like the others.
        definition.hidden = row.flag == Flag::Hidden;
        definition.secret = is_secret(row.id);
        registerSetting(std::move(definition));
    }
}

// Has to be called before the first setting of the category is registered. The order of the calls
// is the order in categories_.
void SettingsRegistry::addCategory(SettingCategory category) {
    categories_.push_back(std::move(category));
}

// All checks come before the push_back, so a definition that throws leaves the registry as it was.
void SettingsRegistry::registerSetting(SettingDefinition definition) {
    // Checked first because the messages further down name the setting by its id.
    if (definition.id.empty()) throw std::invalid_argument("setting id is empty");
    // find returns the first match, so a second definition with the same id could never be
    // reached.
    if (find(definition.id)) throw std::invalid_argument("duplicate setting id: " + definition.id);
    bool knownCategory = false;
    for (const auto& category : categories_) knownCategory |= category.id == definition.category;
    if (!knownCategory)
        throw std::invalid_argument(definition.id + ": unknown category '" + definition.category +
                                    "'");
    if (definition.label.empty() || definition.help.empty())
        throw std::invalid_argument(definition.id +
                                    ": every setting needs a label and a help sentence");
    // Without options validate_setting would reject any value, the default included; this test
    // gives the real reason instead.
    if (definition.type == SettingType::Choice && definition.options.empty())
        throw std::invalid_argument(definition.id + ": a choice setting needs options");
    // validate_setting may change the value it is given, so it works on a copy while it reads the
    // definition. An integer 120 as default of a Real setting becomes 120.0, and that converted
    // copy is stored below. Settings::realValue depends on this, as it asks the default for a
    // double.
    SettingValue checked = definition.defaultValue;
    std::string message;
    // The text from validate_setting names the setting itself, so the two parts join into one
    // sentence, such as "default of api.port must be between 1024 and 65535".
    if (!validate_setting(definition, checked, &message))
        throw std::invalid_argument("default of " + message);
    definition.defaultValue = std::move(checked);
    definitions_.push_back(std::move(definition));
}

// Goes through the definitions one by one and wants an exact match, upper and lower case included.
// The pointer leads to the registry's own definition, so the caller must not delete it; an unknown
// id gives null, which Settings::value turns into an exception and setValue into a message.
const SettingDefinition* SettingsRegistry::find(std::string_view id) const {
    for (const auto& definition : definitions_)
        if (definition.id == id) return &definition;
    return nullptr;
}

std::vector<const SettingDefinition*> SettingsRegistry::settingsIn(std::string_view category,
                                                                   bool includeAdvanced) const {
    std::vector<const SettingDefinition*> found;
    for (const auto& definition : definitions_) {
        // Hidden settings stay out even when advanced ones are asked for. Both bug settings are
        // hidden, so the list for "bug" is empty.
        if (definition.category != category || definition.hidden) continue;
        if (definition.advanced && !includeAdvanced) continue;
        found.push_back(&definition);
    }
    return found;
}

// The value is both input and output: a whole number given for a Real setting comes back as a
// double, and nothing else is altered. The message is written only on a rejection and may be null,
// so a caller must go by the result and not by an old text in the message.
bool validate_setting(const SettingDefinition& definition, SettingValue& value,
                      std::string* message) {
    // Returns false itself, so each failing case can set its message and leave in a single return.
    const auto reject = [&](std::string text) {
        if (message) *message = std::move(text);
        return false;
    };
    switch (definition.type) {
    // Nothing is converted for a Boolean: the integer 1 is rejected, not taken as on.
    case SettingType::Boolean:
        if (std::holds_alternative<bool>(value)) return true;
        return reject(definition.id + " must be on or off");
    case SettingType::Integer: {
        const auto* number = std::get_if<std::int64_t>(&value);
        if (!number) return reject(definition.id + " must be a whole number");
        // The limits are doubles, so the number is compared as one. Doubles hold whole numbers
        // exactly up to 2^53, far above the largest limit in kRows, 65535. Both ends belong to the
        // range: appearance.ui_scale takes 75 and 200 but not 74 or 201.
        const auto asDouble = static_cast<double>(*number);
        if (asDouble >= definition.min && asDouble <= definition.max) return true;
        return reject(definition.id + " must be between " + whole(definition.min) + " and " +
                      whole(definition.max));
    }
    case SettingType::Real: {
        // Lets a caller pass 120 for a tempo. The assignment replaces the integer inside the
        // variant, which leaves the number pointer dangling, so the double is fetched afresh on
        // the next line.
        if (const auto* number = std::get_if<std::int64_t>(&value))
            value = static_cast<double>(*number);
        const auto* real = std::get_if<double>(&value);
        if (!real) return reject(definition.id + " must be a number");
        // NaN fails both comparisons anyway; the test states it outright. An infinity fails at one
        // of the limits as long as they are finite, as they are in kRows. For
        // export.normalise_peak_db, -24.0 and 0.0 still pass and 0.5 does not.
        if (!std::isnan(*real) && *real >= definition.min && *real <= definition.max) return true;
        return reject(definition.id + " is outside its allowed range");
    }
    // Any string passes, an empty one too, and min and max are not looked at. Whether the text is
    // a usable device id, address or JSON list is for the code that uses the setting to find out.
    case SettingType::Text:
        if (std::holds_alternative<std::string>(value)) return true;
        return reject(definition.id + " must be text");
    case SettingType::Choice: {
        const auto* text = std::get_if<std::string>(&value);
        if (!text) return reject(definition.id + " must be one of its listed options");
        // Compares with the stored value and not with the label, letter for letter:
        // appearance.theme accepts "dark" but neither "Dark" nor "Vireon Dark".
        for (const auto& option : definition.options)
            if (option.value == *text) return true;
        return reject("'" + *text + "' is not an option for " + definition.id);
    }
    }
    // Reached only by a type that has no case above. It is the one rejection that leaves the
    // message untouched, which is why Settings::apply_file has a wording for an empty message.
    return false;
}

} // namespace vireon::core
