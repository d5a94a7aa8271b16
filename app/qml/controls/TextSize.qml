pragma Singleton
import QtQuick

// The pixel sizes of the interface's texts, by role. Views take their sizes
// from here (through BodyText, Caption and the other text controls), never
// as numbers of their own; the sizes that follow a theme's base size are the
// theme's (baseFontSize, largeFontSize, smallFontSize, noteFontSize).
QtObject {
    // Marks along a ruler or a chart, and grips.
    readonly property int tiny: 7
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
    readonly property int subheading: 14
    // The title of an empty view, a panel's head.
    readonly property int heading: 15
    // A dialog's title, a sub-menu's arrow.
    readonly property int headline: 16
    // The program's name in the top bar.
    readonly property int brand: 17
    // The start screen's welcome, the unsaved mark.
    readonly property int display: 18
    // The transport's tempo and position, the settings sheet's title.
    readonly property int readout: 20
    // The page title of the settings, the patch name of the play card.
    readonly property int banner: 22
}
