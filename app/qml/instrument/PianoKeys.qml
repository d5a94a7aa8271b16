import QtQuick
import QtQuick.Controls

// An on-screen piano over notes 0 to 127 in one sideways strip. Keys play
// absolute notes through the pad calls; the wheel scrolls, Ctrl + wheel
// zooms, and the strip follows the keyboard octave.
Item {
    id: piano

    signal wantsFocus()

    readonly property var pressed: instrument.pressedKeys
    readonly property real kMinKey: 8
    readonly property real kMaxKey: 40
    property real keyW: Math.max(kMinKey, Math.min(kMaxKey, width / 25))
    readonly property int totalWhite: whiteIndex(128)
    readonly property real contentW: totalWhite * keyW
    readonly property real scrollX: strip.contentX

    // Until the view has a real width, the first jump is redone once it has.
    property bool jumpedWithWidth: false
    // The first white key shown, in keys: kept when a resize or a zoom
    // changes the key width once the user has scrolled or zoomed.
    property real leftWhite: 0
    // Until the user scrolls or zooms, a resize keeps the keyboard octave's C
    // a third of the way in, as a maximised window would otherwise leave it
    // wherever the first width put it.
    property bool userMoved: false
    // Black keys darker than white ones in light themes as in dark ones.
    readonly property bool lightTheme: Qt.color(theme.colors.background).hslLightness > 0.5

    function isBlack(note) {
        const n = ((note % 12) + 12) % 12
        return n === 1 || n === 3 || n === 6 || n === 8 || n === 10
    }

    function whiteIndex(note) {
        const octave = Math.floor(note / 12)
        const within = note - octave * 12
        const below = [0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6]
        return octave * 7 + below[within]
    }

    function isDown(note) {
        const keys = pressed
        if (keys.indexOf(1000 + note) >= 0)
            return true
        const s = note - 12 * (instrument.octave + 1)
        return s >= 0 && s <= 36 && keys.indexOf(s) >= 0
    }

    function limitOffset(x) {
        return Math.max(0, Math.min(x, contentW - width))
    }

    // Scrolls to `x` and remembers the first shown key. The strip's own
    // clamping while a resize is half done must not move that key.
    function place(x) {
        strip.contentX = limitOffset(x)
        if (keyW > 0)
            leftWhite = strip.contentX / keyW
    }

    function jumpToOctave() {
        const c = 12 * (instrument.octave + 1)
        userMoved = false
        place(whiteIndex(c) * keyW - width / 3)
    }

    function followResize() {
        if (userMoved)
            strip.contentX = limitOffset(leftWhite * keyW)
        else if (jumpedWithWidth)
            jumpToOctave()
    }

    function zoom(up) {
        userMoved = true
        const f = up ? 1.15 : 1 / 1.15
        keyW = Math.max(kMinKey, Math.min(kMaxKey, keyW * f))
        strip.contentX = limitOffset(strip.contentX)
    }

    function scrollBy(up) {
        userMoved = true
        place(strip.contentX + (up ? -60 : 60))
    }

    function cLabel(note) {
        if (note === 60)
            return qsTr("C4")
        return qsTr("C%1").arg(Math.floor(note / 12) - 1)
    }

    implicitHeight: 112

    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Piano keys")

    Component.onCompleted: {
        jumpToOctave()
        jumpedWithWidth = width > 0
    }
    onKeyWChanged: followResize()
    onWidthChanged: {
        if (!jumpedWithWidth && width > 0) {
            jumpedWithWidth = true
            jumpToOctave()
        } else {
            followResize()
        }
    }

    Connections {
        target: instrument
        function onOctaveChanged() { piano.jumpToOctave() }
    }

    Flickable {
        id: strip
        objectName: "strip"
        anchors.fill: parent
        clip: true
        contentWidth: piano.contentW
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        boundsMovement: Flickable.StopAtBounds
        onContentXChanged: if ((moving || bar.pressed) && piano.keyW > 0) piano.leftWhite = contentX / piano.keyW
        onMovementStarted: piano.userMoved = true

        ScrollBar.horizontal: ScrollBar {
            id: bar
            objectName: "scrollBar"
            policy: piano.contentW > strip.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: 4
            padding: 0
            background: null
            onPressedChanged: if (pressed) piano.userMoved = true
            contentItem: Rectangle {
                implicitHeight: 4
                radius: 2
                color: theme.colors.border
            }
        }

        Repeater {
            objectName: "whiteKeys"
            model: 128

            Rectangle {
                id: whiteKey
                required property int index
                objectName: "white_" + index
                readonly property int note: index
                // Hidden keys read nothing: a patch change tells the shown keys only.
                readonly property bool lit: piano.visible && piano.isDown(note)
                visible: !piano.isBlack(note)
                x: piano.whiteIndex(note) * piano.keyW
                width: piano.keyW - 2
                height: strip.height
                radius: theme.radius / 2
                border.width: 1
                border.color: theme.colors.border
                color: lit ? theme.colors.accent : theme.colors.surfaceRaised

                BodyText {
                    visible: whiteKey.note % 12 === 0
                    text: visible ? piano.cLabel(whiteKey.note) : ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 8
                    muted: true
                }

                KeyArea { note: whiteKey.note }
            }
        }

        Repeater {
            objectName: "blackKeys"
            model: 128

            Rectangle {
                id: blackKey
                required property int index
                objectName: "black_" + index
                readonly property int note: index
                // Hidden keys read nothing: a patch change tells the shown keys only.
                readonly property bool lit: piano.visible && piano.isDown(note)
                visible: piano.isBlack(note)
                x: piano.whiteIndex(note) * piano.keyW - piano.keyW * 0.62 / 2 - 1
                width: piano.keyW * 0.62
                height: strip.height * 0.6
                radius: theme.radius / 2
                border.width: 1
                border.color: theme.colors.border
                color: lit ? theme.colors.accent2
                           : piano.lightTheme ? theme.colors.text : theme.colors.background

                KeyArea { note: blackKey.note }
            }
        }
    }

    // The wheel never reaches the host: Ctrl zooms, otherwise it scrolls.
    MouseArea {
        objectName: "wheelArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const up = wheel.angleDelta.y > 0
            if (wheel.modifiers & Qt.ControlModifier)
                piano.zoom(up)
            else
                piano.scrollBy(up)
            wheel.accepted = true
        }
    }

    component KeyArea: MouseArea {
        property int note: 0
        readonly property string help: qsTr("Click to play this note (MIDI %1). Wheel scrolls sideways, Ctrl + wheel zooms.").arg(note)
        anchors.fill: parent
        hoverEnabled: true
        onEntered: app.helpText = help
        // The next key may have written its sentence already.
        onExited: if (app.helpText === help) app.helpText = ""
        onPressed: {
            piano.wantsFocus()
            instrument.padDown(note)
        }
        onReleased: instrument.padUp(note)
        onCanceled: instrument.padUp(note)
    }
}
