#pragma once

#include <span>
#include <string>
#include <vector>

namespace vireon::services {

// The LAME MP3 encoder, loaded at run time. Only the entry points the writer
// relies on are declared; the handle is LAME's opaque lame_global_flags*.
struct LameLibrary {
    using Handle = void*;

    void* module = nullptr;
    Handle (*lame_init)() = nullptr;
    int (*lame_close)(Handle) = nullptr;
    int (*lame_init_params)(Handle) = nullptr;
    int (*lame_set_in_samplerate)(Handle, int) = nullptr;
    int (*lame_set_out_samplerate)(Handle, int) = nullptr;
    int (*lame_set_num_channels)(Handle, int) = nullptr;
    int (*lame_set_mode)(Handle, int) = nullptr;
    int (*lame_set_quality)(Handle, int) = nullptr;
    int (*lame_set_VBR)(Handle, int) = nullptr;
    int (*lame_set_VBR_q)(Handle, int) = nullptr;
    int (*lame_set_write_id3tag_automatic)(Handle, int) = nullptr;
    int (*lame_get_in_samplerate)(Handle) = nullptr;
    int (*lame_get_out_samplerate)(Handle) = nullptr;
    int (*lame_encode_buffer_ieee_float)(Handle, const float*, const float*, int, unsigned char*,
                                         int) = nullptr;
    int (*lame_encode_buffer_interleaved_ieee_float)(Handle, const float*, int, unsigned char*,
                                                     int) = nullptr;
    int (*lame_encode_flush)(Handle, unsigned char*, int) = nullptr;
    std::size_t (*lame_get_lametag_frame)(Handle, unsigned char*, std::size_t) = nullptr;
    int (*lame_get_encoder_delay)(Handle) = nullptr;
    int (*lame_get_encoder_padding)(Handle) = nullptr;
    const char* (*get_lame_version)() = nullptr;
    // Optional: a LAME built with its decoder decodes every frame it makes and
    // keeps the largest sample (on LAME's 16-bit scale, full scale 32767).
    int (*lame_set_decode_on_the_fly)(Handle, int) = nullptr;
    float (*lame_get_PeakSample)(Handle) = nullptr;
};

// The module names tried, in order: "libmp3lame.so.0", then "libmp3lame.so".
const std::vector<std::string>& lame_module_names();
// For tests of a machine without the encoder: replaces the names the
// process's table tries. Only a call before its first use has an effect.
void set_lame_module_names(std::vector<std::string> names);

// Loads the first module of the list that loads (only that one is examined)
// and looks up the entry points; what is missing stays null. The module is
// never unloaded.
LameLibrary load_lame_library(std::span<const std::string> moduleNames);

// The process's one table, loaded from lame_module_names() on first use.
const LameLibrary& lame_library();

// True when the module and all 20 entry points were found.
bool lame_library_complete(const LameLibrary& library);

} // namespace vireon::services
