#pragma once

#include "services/audio_files/audio_container.h"

#include <cstdint>
#include <string>
#include <vector>

// The export choices: formats with their options, rates, and every usable
// combination as a variant with a stable id such as "wav-pcm16-48k". Texts are
// UTF-8; the interface layer turns them into its own strings.
namespace vireon::services {

struct ExportOption {
    const char* id;
    const char* label;
    bool isQuality;
    std::int32_t sampleFormat;
    std::int32_t qualityLevel;

    services::EncodingSpec encoding() const;
};

struct ExportFormat {
    const char* id;
    std::int32_t container;
    const char* label;
    std::vector<ExportOption> options;
};

struct ExportRate {
    const char* id;
    std::int32_t sampleRate;
    const char* label;
};

struct ExportVariant {
    std::string id;         // "wav-pcm16-48k"
    std::string formatId;   // "wav"
    std::string label;      // "WAV · 16-bit · 48 kHz"
    std::string fileSuffix; // "-pcm16-48k"
    services::AudioContainer container = services::AudioContainer::wav;
    services::EncodingSpec encoding;
    std::int32_t sampleRate = 48000;

    friend bool operator==(const ExportVariant&, const ExportVariant&) = default;
};

// The constant tables, in their order.
const std::vector<ExportOption>& export_bit_depths();
const std::vector<ExportOption>& export_qualities();
const std::vector<ExportFormat>& export_formats();
const std::vector<ExportRate>& export_rates();

ExportVariant make_export_variant(const ExportFormat& format, const ExportOption& option,
                                  const ExportRate& rate);
// Every combination the containers can write, formats, options, rates in order.
std::vector<ExportVariant> all_export_variants();
bool export_format_usable(const ExportFormat& format);
const ExportFormat* find_export_format(const std::string& id);
bool is_export_format_available(const std::string& id);
// "pcm16|16-bit", ... for the options the format's container supports.
std::vector<std::string> export_option_choices(const std::string& formatId);
// The variant stored settings ask for, falling back to what can be written.
ExportVariant resolve_export_variant(const std::string& formatId, const std::string& optionId,
                                     const std::string& rateId);
// The variant of that id, or "wav-pcm16-48k".
ExportVariant find_export_variant(const std::string& id);
// Comma-separated ids; unknown ids are dropped; never empty.
std::vector<ExportVariant> parse_export_variant_list(const std::string& text);

} // namespace vireon::services
