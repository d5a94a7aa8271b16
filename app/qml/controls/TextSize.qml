pragma Singleton
import QtQuick

// The pixel sizes of the interface's texts, by role: the one scale that views
// take their sizes from (through BodyText, Caption and the other text
// controls), never as numbers of their own. Every size follows the theme's
// base size, which the window binds to `base`; the numbers are the sizes at
// the usual base of 14 pixels.
QtObject {
    property int base: 14
    readonly property real ratio: base / 14

    function at(pixels) { return Math.round(pixels * ratio) }

    // Marks along a ruler or a chart, and grips.
    readonly property int tiny: at(7)
    // Upper-case captions over knobs and fields.
    readonly property int caption: at(8)
    // Marks and notes beside a control.
    readonly property int note: at(9)
    // Small labels and secondary lines.
    readonly property int small: at(10)
    readonly property int label: at(11)
    // Notes under a card's controls, help lines.
    readonly property int body: at(12)
    // Card and section titles, secondary rows of a list.
    readonly property int title: at(13)
    // The theme's base size: buttons, fields, menus, list rows, tool tips.
    readonly property int subheading: at(14)
    // The title of an empty view, a panel's head.
    readonly property int heading: at(15)
    // A dialog's title, a sub-menu's arrow.
    readonly property int headline: at(16)
    // The program's name in the top bar.
    readonly property int brand: at(17)
    // The start screen's welcome, the unsaved mark.
    readonly property int display: at(18)
    // The transport's tempo and position, the settings sheet's title.
    readonly property int readout: at(20)
    // The page title of the settings, the patch name of the play card.
    readonly property int banner: at(22)
}
