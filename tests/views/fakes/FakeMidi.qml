import QtQml

// `midi`: MIDI input and mapping.
FakeBase {
    property bool learning: false
    property var devices: []
}
