import QtQml

// `settings`: motion is reduced in tests so that looks change at once.
// A small registry in the shape of the real one (categories, rows, search),
// with the built-in labels and help sentences the settings sheet is tested on.
FakeBase {
    property int revision: 0
    property bool reduceMotion: true
    property bool showHelpStrip: true
    property var values: ({})
    property bool restartNeeded: false
    property string filePath: "/tmp/vireon-test/settings.json"

    signal valueChanged(string id)

    readonly property var categories: [
        { id: "appearance", label: "Appearance" }, { id: "audio", label: "Audio" },
        { id: "midi", label: "MIDI" }, { id: "instrument", label: "Instrument" },
        { id: "api", label: "Local API" }, { id: "export", label: "Export" },
        { id: "logging", label: "Logging" }, { id: "project", label: "Project" },
        { id: "bug", label: "Bug report" }
    ]

    function fakeSettingsChoices(pairs) {
        return pairs.map(p => ({ value: p[0], label: p[1] }))
    }

    // The rows in registration order; `hidden` rows never reach a page.
    property var definitions: [
        { id: "appearance.theme", type: "choice", category: "appearance", label: "Theme",
          help: "The colours of the whole app. High Contrast is the easiest to read.",
          defaultValue: "graphite", choices: fakeSettingsChoices([["graphite", "Vireon Graphite"],
              ["dark", "Vireon Dark"], ["steel", "Vireon Steel"], ["light", "Vireon Light"],
              ["high-contrast", "High Contrast"]]) },
        { id: "appearance.ui_scale", type: "integer", category: "appearance", label: "Interface size (%)",
          help: "Makes the whole interface larger or smaller. Takes effect the next time you start Vireon.",
          defaultValue: 100, min: 75, max: 200, restartRequired: true },
        { id: "appearance.reduce_motion", type: "boolean", category: "appearance", label: "Reduce motion",
          help: "Turns off fades and animations.", defaultValue: false },
        { id: "appearance.show_help_strip", type: "boolean", category: "appearance",
          label: "Show the help strip",
          help: "Shows the strip at the bottom that explains whatever you point at.", defaultValue: true },
        { id: "appearance.custom_theme", type: "text", category: "appearance", label: "My theme",
          help: "The id of one of your own themes.", defaultValue: "", hidden: true },
        { id: "api.enabled", type: "boolean", category: "api", label: "Local API server",
          help: "Let programs on THIS computer control Vireon over a local socket (scripts and tools). "
                + "Nothing is reachable from the network.", defaultValue: false },
        { id: "api.port", type: "integer", category: "api", label: "API port",
          help: "Which localhost port the API server listens on (1024 to 65535).",
          defaultValue: 8642, min: 1024, max: 65535, advanced: true },
        { id: "api.osc.port", type: "integer", category: "api", label: "OSC port",
          help: "Which localhost UDP port hardware OSC controllers send actions to.",
          defaultValue: 8643, min: 1024, max: 65535, advanced: true },
        { id: "audio.sample_rate", type: "choice", category: "audio", label: "Sample rate (Hz)",
          help: "How many times per second sound is measured.", defaultValue: "48000",
          choices: fakeSettingsChoices([["44100", "44100"], ["48000", "48000"], ["96000", "96000"]]) },
        { id: "audio.buffer_size", type: "choice", category: "audio", label: "Buffer size (samples)",
          help: "Smaller buffers give less delay but can crackle on slower computers.", defaultValue: "512",
          choices: fakeSettingsChoices([["64", "64"], ["128", "128"], ["256", "256"], ["512", "512"],
                                        ["1024", "1024"], ["2048", "2048"]]) },
        { id: "audio.exclusive", type: "boolean", category: "audio", label: "Exclusive mode",
          help: "Asks the sound card for sole control, usually a lower delay.", defaultValue: false },
        { id: "audio.engine", type: "choice", category: "audio", label: "Audio engine",
          help: "Which driver talks to your sound card.", defaultValue: "portaudio", restartRequired: true,
          choices: fakeSettingsChoices([["portaudio", "Vireon (PortAudio)"], ["quiet", "Quiet (no sound)"]]) },
        { id: "logging.level", type: "choice", category: "logging", label: "Log detail",
          help: "How much the flight recorder writes to the log file.", defaultValue: "info", advanced: true,
          choices: fakeSettingsChoices([["debug", "Detailed"], ["info", "Normal"], ["warn", "Only problems"]]) },
        { id: "export.format", type: "choice", category: "export", label: "Default format",
          help: "Which file container the export writes.", defaultValue: "wav",
          choices: fakeSettingsChoices([["wav", "WAV (lossless)"], ["flac", "FLAC (lossless, compressed)"]]) },
        { id: "export.sample_rate", type: "choice", category: "export", label: "Sample rate",
          help: "How many samples per second the export carries.", defaultValue: "48k",
          choices: fakeSettingsChoices([["44.1k", "44.1 kHz"], ["48k", "48 kHz"], ["96k", "96 kHz"]]) },
        { id: "export.normalise", type: "boolean", category: "export", label: "Normalise",
          help: "Raise (or lower) the whole song so its loudest moment lands at the peak level below.",
          defaultValue: false },
        { id: "export.normalise_peak_db", type: "real", category: "export", label: "Normalise peak",
          help: "The level the loudest moment should land at, in dBFS.", defaultValue: -1.0,
          min: -24.0, max: 0.0, advanced: true },
        { id: "export.enabled_variants", type: "text", category: "export", label: "Bulk variants",
          help: "The comma-separated list of variants the Bulk export writes.",
          defaultValue: "wav-pcm16-48k", advanced: true },
        { id: "project.auto_save", type: "boolean", category: "project", label: "Auto-save",
          help: "Automatically save the project a few seconds after you stop editing.", defaultValue: true },
        { id: "project.backup_count", type: "integer", category: "project", label: "Backup copies",
          help: "How many older copies of a project to keep beside it.", defaultValue: 3, min: 0, max: 10 },
        { id: "bug.endpoint", type: "text", category: "bug", label: "Endpoint",
          help: "The HTTPS URL the Report-a-Bug dialog sends reports to.", defaultValue: "", hidden: true }
    ]

    function fakeSettingsRow(d) {
        const stored = values.hasOwnProperty(d.id)
        return {
            id: d.id, type: d.type, category: d.category, label: d.label, help: d.help,
            value: stored ? values[d.id] : d.defaultValue, defaultValue: d.defaultValue,
            isDefault: !stored, min: d.min === undefined ? 0 : d.min, max: d.max === undefined ? 0 : d.max,
            advanced: !!d.advanced, restartRequired: !!d.restartRequired, choices: d.choices || []
        }
    }

    // Look-ups made from bindings are counted here, not in `calls`: writing
    // `calls` from inside a binding would make that binding loop.
    readonly property var lookups: ({ entries: 0, search: 0 })

    function entries(category, showAdvanced) {
        lookups.entries += 1
        return definitions.filter(d => d.category === category && !d.hidden && (showAdvanced || !d.advanced))
                          .map(fakeSettingsRow)
    }
    function search(text, showAdvanced) {
        lookups.search += 1
        const word = String(text).trim().toLowerCase()
        if (word === "")
            return []
        return definitions.filter(d => !d.hidden && (showAdvanced || !d.advanced)
                                       && (d.label.toLowerCase().indexOf(word) >= 0
                                           || d.help.toLowerCase().indexOf(word) >= 0))
                          .map(fakeSettingsRow)
    }
    function hasAdvanced(category) {
        return definitions.some(d => d.category === category && !d.hidden && d.advanced)
    }

    function setValue(id, v) {
        note("setValue", [id, v])
        const def = definitions.find(d => d.id === id)
        const next = Object.assign({}, values)
        next[id] = def && def.type === "integer" ? Math.round(v) : v
        values = next
        if (id === "appearance.reduce_motion")
            reduceMotion = !!v
        if (def && def.restartRequired)
            restartNeeded = true
        revision += 1
        valueChanged(id)
        return true
    }
    function resetToDefault(id) {
        note("resetToDefault", [id])
        if (!values.hasOwnProperty(id))
            return
        const next = Object.assign({}, values)
        delete next[id]
        values = next
        revision += 1
        valueChanged(id)
    }
    function value(id) {
        return values[id]
    }
    // Back to a fresh store between tests.
    function clearValues() {
        values = {}
        restartNeeded = false
        reduceMotion = true
        revision += 1
    }
}
