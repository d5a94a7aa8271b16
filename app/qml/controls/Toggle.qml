import QtQuick

// A flat on/off switch. It never changes `checked` itself: a flip only emits
// `toggled` and the host writes the new state back.
Item {
    id: control

    property bool checked: false
    property string name: ""
    property string help: ""

    signal toggled(bool value)

    readonly property bool reduceMotion: settings !== null && settings.reduceMotion

    function flip() {
        toggled(!checked)
    }

    implicitWidth: 46
    implicitHeight: 26
    activeFocusOnTab: true

    Accessible.role: Accessible.CheckBox
    Accessible.name: name
    Accessible.description: help
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: flip()
    Accessible.onPressAction: flip()

    Keys.onReturnPressed: flip()
    Keys.onEnterPressed: flip()

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? theme.colors.accent : theme.colors.surfaceRaised
        border.width: 1
        border.color: control.checked ? theme.colors.accent : theme.colors.border
        Behavior on color {
            enabled: !control.reduceMotion
            ColorAnimation { duration: 120 }
        }
    }

    // The thumb fits inside the track however small the host makes it; a
    // switch narrower than it is tall slides up for on.
    readonly property bool upright: width < height
    readonly property real thumbSize: Math.max(4, Math.min(18, width - 8, height - 8))

    Rectangle {
        objectName: "thumb"
        width: control.thumbSize
        height: control.thumbSize
        radius: width / 2
        y: !control.upright ? (control.height - height) / 2
                            : control.checked ? 4 : control.height - height - 4
        x: control.upright ? (control.width - width) / 2
                           : control.checked ? control.width - width - 4 : 4
        color: control.checked ? theme.colors.onAccent : theme.colors.textMuted
        Behavior on x {
            enabled: !control.reduceMotion
            NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
        }
        Behavior on y {
            enabled: !control.reduceMotion
            NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
        }
        Behavior on color {
            enabled: !control.reduceMotion
            ColorAnimation { duration: 120 }
        }
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: control.activeFocus ? 2 : 0
        border.color: theme.colors.accent2
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: app.helpText = control.help
        onExited: app.helpText = ""
        onClicked: {
            control.forceActiveFocus()
            control.flip()
        }
    }
}
