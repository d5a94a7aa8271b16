pragma Singleton
import QtQuick

// The pixel sizes of the interface's small texts, smallest first.
QtObject {
    // Upper-case captions over knobs and fields.
    readonly property int caption: 8
    // Marks and notes beside a control.
    readonly property int note: 9
    // Small labels and secondary lines.
    readonly property int small: 10
    readonly property int label: 11
    readonly property int body: 12
    // Card and section titles.
    readonly property int title: 13
}
