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

    Rectangle {
        objectName: "thumb"
        width: 18
        height: 18
        radius: 9
        y: 4
        x: control.checked ? control.width - 18 - 4 : 4
        color: control.checked ? theme.colors.onAccent : theme.colors.textMuted
        Behavior on x {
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
