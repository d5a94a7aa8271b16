pragma Singleton
import QtQuick

// The names a track description gives for the kinds of track and of
// instrument, as the project controller writes them.
QtObject {
    // Track `kind`.
    readonly property string midiTrack: "midi"
    readonly property string audioTrack: "audio"
    readonly property string groupTrack: "group"
    readonly property string returnTrack: "return"

    // Track `instrument` names that stand for a kind rather than a patch.
    readonly property string sampler: "Sampler"
    readonly property string drumRack: "Drum Rack"
    readonly property string instrumentRack: "Instrument Rack"
    readonly property string customPrefix: "Custom: "

    // A graph of modules the user built ("Custom: <name>").
    function isCustom(instrument) {
        return String(instrument).startsWith(customPrefix)
    }

    function isBus(kind) {
        return kind === groupTrack || kind === returnTrack
    }

    // Whether the views show an instrument's settings (`instrumentConfig`):
    // a sample, pads or a rack's chains. A custom instrument's settings are
    // its whole graph, which its own editor reads.
    function showsSettings(instrument) {
        return instrument === sampler || instrument === drumRack || instrument === instrumentRack
    }
}
