/*
 * Binds the LAME encoder at run time through dlopen and dlsym, so the program itself carries no
 * link to it. The list of module names lives in one function-local static; the first name that
 * opens fills a table of function pointers, and the process-wide table is built from that list
 * once, on first use. Symbols that are not found stay null, so a table has to pass the
 * completeness check before its required pointers are called.
 */
#include "services/audio_files/lame_library.h"

#include <dlfcn.h>

namespace vireon::services {

namespace {

// Looks a name up into a typed pointer (POSIX guarantees the round trip of a
// function address through void*).
template <class Fn>
void look_up(void* module, const char* name, Fn& target) {
    // dlsym gives null for an unknown name, so the target then becomes null too. Fn is deduced
    // from the field, whose declared signature is taken on trust: nothing here compares it with
    // the library.
    target = reinterpret_cast<Fn>(::dlsym(module, name));
}

} // namespace

namespace {

std::vector<std::string>& module_names() {
    static std::vector<std::string> names{"libmp3lame.so.0", "libmp3lame.so"};
    return names;
}

} // namespace

const std::vector<std::string>& lame_module_names() {
    return module_names();
}

void set_lame_module_names(std::vector<std::string> names) {
    // The vector object stays the same, so references handed out earlier see the new names, while
    // spans over the old elements become invalid.
    module_names() = std::move(names);
}

LameLibrary load_lame_library(std::span<const std::string> moduleNames) {
    LameLibrary lib;
    for (const auto& name : moduleNames) {
        // RTLD_NOW makes a module with unresolved functions fail here instead of in the middle of
        // an encode; RTLD_LOCAL keeps its symbols out of later global lookups.
        lib.module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib.module) break;
    }
    // Reached with a null module when no name opens or the list is empty; every function pointer
    // is then null as well.
    if (!lib.module) return lib;
    void* m = lib.module;
    look_up(m, "lame_init", lib.lame_init);
    look_up(m, "lame_close", lib.lame_close);
    look_up(m, "lame_init_params", lib.lame_init_params);
    look_up(m, "lame_set_in_samplerate", lib.lame_set_in_samplerate);
    look_up(m, "lame_set_out_samplerate", lib.lame_set_out_samplerate);
    look_up(m, "lame_set_num_channels", lib.lame_set_num_channels);
    look_up(m, "lame_set_mode", lib.lame_set_mode);
    look_up(m, "lame_set_quality", lib.lame_set_quality);
    look_up(m, "lame_set_VBR", lib.lame_set_VBR);
    look_up(m, "lame_set_VBR_q", lib.lame_set_VBR_q);
    look_up(m, "lame_set_write_id3tag_automatic", lib.lame_set_write_id3tag_automatic);
    look_up(m, "lame_get_in_samplerate", lib.lame_get_in_samplerate);
    look_up(m, "lame_get_out_samplerate", lib.lame_get_out_samplerate);
    look_up(m, "lame_encode_buffer_ieee_float", lib.lame_encode_buffer_ieee_float);
    look_up(m, "lame_encode_buffer_interleaved_ieee_float",
            lib.lame_encode_buffer_interleaved_ieee_float);
    look_up(m, "lame_encode_flush", lib.lame_encode_flush);
    look_up(m, "lame_get_lametag_frame", lib.lame_get_lametag_frame);
    look_up(m, "lame_get_encoder_delay", lib.lame_get_encoder_delay);
    look_up(m, "lame_get_encoder_padding", lib.lame_get_encoder_padding);
    look_up(m, "get_lame_version", lib.get_lame_version);
    look_up(m, "lame_set_decode_on_the_fly", lib.lame_set_decode_on_the_fly);
    look_up(m, "lame_get_PeakSample", lib.lame_get_PeakSample);
    return lib;
}

const LameLibrary& lame_library() {
    // Initialised once even when threads race here. A failed load is kept too, so a library
    // installed later is seen only after a restart.
    static const LameLibrary library = load_lame_library(lame_module_names());
    return library;
}

bool lame_library_complete(const LameLibrary& l) {
    // The decode-on-the-fly pair is left out on purpose: without it encoding still works, only the
    // decoded peak is unknown.
    return l.module && l.lame_init && l.lame_close && l.lame_init_params &&
           l.lame_set_in_samplerate && l.lame_set_out_samplerate && l.lame_set_num_channels &&
           l.lame_set_mode && l.lame_set_quality && l.lame_set_VBR && l.lame_set_VBR_q &&
           l.lame_set_write_id3tag_automatic && l.lame_get_in_samplerate &&
           l.lame_get_out_samplerate && l.lame_encode_buffer_ieee_float &&
           l.lame_encode_buffer_interleaved_ieee_float && l.lame_encode_flush &&
           l.lame_get_lametag_frame && l.lame_get_encoder_delay && l.lame_get_encoder_padding &&
           l.get_lame_version;
}

} // namespace vireon::services
