/*
 * Combines tables of formats, encoding options and sample rates into export variants with ids such
 * as "wav-pcm16-48k". container_supports and container_accepts_rate decide which combinations are
 * listed as usable. Callers can list the choices, resolve three separate ids into a variant, or
 * look up whole ids, singly or in a comma-separated list. Unknown ids do not raise errors: the
 * lookups fall back to table entries chosen by position, so the order of the tables matters.
 */
#include "services/export/export_variants.h"

namespace vireon::services {

namespace {

using services::AudioContainer;
using services::EncodingSpec;

// The numbers 0 to 2 are cast to engine::SampleFormat in encoding() and must match its values.
// Position counts too: the first entry is the fallback of find_export_variant, the second that of
// resolve_export_variant.
const std::vector<ExportOption> kBitDepths{
    {"pcm16", "16-bit", false, 0, 1},
    {"pcm24", "24-bit", false, 1, 1},
    {"float32", "32-bit float", false, 2, 1},
};

// Here the last number is the one encoding() uses, as the quality level; the 0 before it is
// ignored.
const std::vector<ExportOption> kQualities{
    {"low", "low", true, 0, 0},
    {"medium", "medium", true, 0, 1},
    {"high", "high", true, 0, 2},
};

// Must stay below the two option tables, because objects at namespace scope in one file are
// initialised in order of definition. The number is cast to AudioContainer, and the first entry is
// the fallback format.
const std::vector<ExportFormat> kFormats{
    {"wav", 0, "WAV", kBitDepths}, {"aiff", 1, "AIFF", kBitDepths}, {"flac", 2, "FLAC", kBitDepths},
    {"ogg", 3, "OGG", kQualities}, {"opus", 4, "OPUS", kQualities}, {"mp3", 5, "MP3", kQualities},
};

// Index 1, 48 kHz, is the default rate in both lookups, so a rate inserted before it would change
// that default.
const std::vector<ExportRate> kRates{
    {"44.1k", 44100, "44.1 kHz"},
    {"48k", 48000, "48 kHz"},
    {"96k", 96000, "96 kHz"},
};

constexpr const char* kDefaultVariant = "wav-pcm16-48k";

AudioContainer container_of(const ExportFormat& format) {
    return static_cast<AudioContainer>(format.container);
}

// The encoding and the rate are tested separately against the container, and both must pass.
bool usable(const ExportFormat& format, const ExportOption& option, const ExportRate& rate) {
    return services::container_supports(container_of(format), option.encoding()) &&
           services::container_accepts_rate(container_of(format), rate.sampleRate);
}

// The range from tab to carriage return also covers line feeds, so a list may be spread over
// lines. Blank text makes both ends meet and gives an empty result.
std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

EncodingSpec ExportOption::encoding() const {
    return isQuality ? EncodingSpec::quality(qualityLevel)
                     : EncodingSpec::bit_depth(static_cast<engine::SampleFormat>(sampleFormat));
}

const std::vector<ExportOption>& export_bit_depths() {
    return kBitDepths;
}
const std::vector<ExportOption>& export_qualities() {
    return kQualities;
}
const std::vector<ExportFormat>& export_formats() {
    return kFormats;
}
const std::vector<ExportRate>& export_rates() {
    return kRates;
}

// Joins the parts without testing whether they go together. WAV, 24-bit and 96 kHz give the id
// "wav-pcm24-96k" and the suffix "-pcm24-96k", which leaves the format out.
ExportVariant make_export_variant(const ExportFormat& format, const ExportOption& option,
                                  const ExportRate& rate) {
    ExportVariant v;
    v.id = std::string(format.id) + "-" + option.id + "-" + rate.id;
    v.formatId = format.id;
    v.label = std::string(format.label) + " \u00B7 " + option.label + " \u00B7 " + rate.label;
    v.fileSuffix = std::string("-") + option.id + "-" + rate.id;
    v.container = container_of(format);
    v.encoding = option.encoding();
    v.sampleRate = rate.sampleRate;
    return v;
}

// Ordered by format, then option, then rate, with the rate changing fastest; at most 6 x 3 x 3 =
// 54 entries before the filter.
std::vector<ExportVariant> all_export_variants() {
    std::vector<ExportVariant> variants;
    for (const auto& format : kFormats)
        for (const auto& option : format.options)
            for (const auto& rate : kRates)
                if (usable(format, option, rate))
                    variants.push_back(make_export_variant(format, option, rate));
    return variants;
}

bool export_format_usable(const ExportFormat& format) {
    for (const auto& option : format.options)
        for (const auto& rate : kRates)
            if (usable(format, option, rate)) return true;
    return false;
}

// The pointer leads into the constant table, so the caller must not free it; an unknown id gives
// null.
const ExportFormat* find_export_format(const std::string& id) {
    for (const auto& format : kFormats)
        if (id == format.id) return &format;
    return nullptr;
}

bool is_export_format_available(const std::string& id) {
    const auto* format = find_export_format(id);
    return format && export_format_usable(*format);
}

// Each choice is id and label joined by a bar, such as "pcm24|24-bit". Rates play no part here,
// and an unknown format gives an empty list.
std::vector<std::string> export_option_choices(const std::string& formatId) {
    std::vector<std::string> choices;
    const auto* format = find_export_format(formatId);
    if (!format) return choices;
    for (const auto& option : format->options)
        if (services::container_supports(container_of(*format), option.encoding()))
            choices.push_back(std::string(option.id) + "|" + option.label);
    return choices;
}

// Each part falls back on its own, so one unknown id does not discard the other two. An unknown or
// unusable format becomes WAV, an unknown option the format's first, an unknown rate 48 kHz.
ExportVariant resolve_export_variant(const std::string& formatId, const std::string& optionId,
                                     const std::string& rateId) {
    const ExportFormat* format = find_export_format(formatId);
    if (!format || !export_format_usable(*format)) format = &kFormats.front();

    const ExportOption* option = &format->options.front();
    for (const auto& candidate : format->options)
        if (optionId == candidate.id) {
            option = &candidate;
            break;
        }

    const ExportRate* rate = &kRates[1];
    for (const auto& candidate : kRates)
        if (rateId == candidate.id) {
            rate = &candidate;
            break;
        }
    const auto container = container_of(*format);
    // A rate the container refuses is replaced by the first accepted one in table order, not by
    // the nearest.
    if (!services::container_accepts_rate(container, rate->sampleRate))
        for (const auto& candidate : kRates)
            if (services::container_accepts_rate(container, candidate.sampleRate)) {
                rate = &candidate;
                break;
            }

    // An option the container refuses is replaced by 24-bit, not by the format's first option.
    if (!services::container_supports(container, option->encoding())) option = &kBitDepths[1];
    return make_export_variant(*format, *option, *rate);
}

// An unknown id gives 16-bit WAV at 48 kHz instead of an error, so a caller who needs to know must
// compare the returned id with the one requested.
ExportVariant find_export_variant(const std::string& id) {
    for (auto& variant : all_export_variants())
        if (variant.id == id) return variant;
    return make_export_variant(kFormats.front(), kBitDepths.front(), kRates[1]);
}

std::vector<ExportVariant> parse_export_variant_list(const std::string& text) {
    std::vector<ExportVariant> list;
    std::size_t start = 0;
    // Equality is allowed so that text ending in a comma gets one last pass with an empty part,
    // which is skipped.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        const std::string part = trimmed(text.substr(start, end - start));
        if (!part.empty()) {
            auto variant = find_export_variant(part);
            // Weeds out the fallback variant returned for unknown ids: "wav-pcm24-48k, nope"
            // yields one entry. Repeated ids are kept.
            if (variant.id == part) list.push_back(std::move(variant));
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The list therefore holds at least one variant, even for empty text.
    if (list.empty()) list.push_back(find_export_variant(kDefaultVariant));
    return list;
}

} // namespace vireon::services
