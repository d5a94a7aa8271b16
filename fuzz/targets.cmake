# The fuzz targets, one a line: the target, its harness in fuzz/, the library
# that holds the code under test, and its kept inputs under tests/data.
# fuzz/CMakeLists.txt builds them with libFuzzer (clang); the tests build each
# harness with a replay main and run it over its kept inputs.
set(VIREON_FUZZ_TARGETS
    "fuzz_parse_wav parse_wav_fuzz.cpp vireon_engine wav_regress"
    "fuzz_project_reader project_reader_fuzz.cpp vireon_model file_regress/project"
    "fuzz_clip_reader clip_reader_fuzz.cpp vireon_model file_regress/clip"
    "fuzz_rack_reader rack_reader_fuzz.cpp vireon_model file_regress/rack"
    "fuzz_device_reader device_reader_fuzz.cpp vireon_model file_regress/device"
    "fuzz_export_setup_reader export_setup_reader_fuzz.cpp vireon_export services_regress/export_setup"
    "fuzz_kit_reader kit_reader_fuzz.cpp vireon_content services_regress/kit"
    "fuzz_content_index content_index_fuzz.cpp vireon_content services_regress/content_index"
    "fuzz_bundle_reader bundle_reader_fuzz.cpp vireon_content services_regress/bundle"
    "fuzz_patch_reader patch_reader_fuzz.cpp vireon_instruments instrument_regress/patch"
    "fuzz_graph_document_reader graph_document_reader_fuzz.cpp vireon_instruments instrument_regress/graph"
    "fuzz_zano_reader zano_reader_fuzz.cpp vireon_instruments instrument_regress/zano"
    "fuzz_sfz_reader sfz_reader_fuzz.cpp vireon_instruments instrument_regress/sfz"
    "fuzz_bank_reader bank_reader_fuzz.cpp vireon_presets preset_regress/bank"
    "fuzz_rpc_envelope rpc_envelope_fuzz.cpp vireon_api_server doors_regress/rpc_envelope"
    "fuzz_osc_decoder osc_decoder_fuzz.cpp vireon_api_server doors_regress/osc"
    "fuzz_command_line command_line_fuzz.cpp vireon_program doors_regress/command_line"
    "fuzz_settings_file settings_file_fuzz.cpp vireon_core doors_regress/settings"
    "fuzz_keymap_file keymap_file_fuzz.cpp vireon_app doors_regress/keymap"
    "fuzz_theme_file theme_file_fuzz.cpp vireon_app doors_regress/theme"
    "fuzz_midi_texts midi_texts_fuzz.cpp vireon_app doors_regress/midi_texts")
