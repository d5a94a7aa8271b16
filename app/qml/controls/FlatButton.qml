import QtQuick
import QtQuick.Controls

// The interface's own push button: flat, rounded, themed, and tied to the
// help strip. Three looks: ghost (default), primary (accent fill) and
// selected (accent outline, raised fill).
Button {
    id: control

    property string help: ""
    property bool primary: false
    property bool selected: false
    property int textAlign: Text.AlignHCenter
    property string iconName: ""
    property bool iconOnly: false
    // Small buttons (the knob cells' automate buttons) take a smaller label.
    property int labelSize: TextSize.subheading

    readonly property bool reduceMotion: settings !== null && settings.reduceMotion
    readonly property bool leftAligned: textAlign === Text.AlignLeft
    // The button's tool tip (FlatToolTip), once the pointer has rested on it.
    property ToolTip tip: null

    implicitHeight: 36
    implicitWidth: iconOnly ? 32
                            : Math.max(84, label.implicitWidth + 32 + (iconName !== "" ? 22 : 0))
    // A click leaves the keyboard where it was, so Space still plays after a
    // button was clicked; Tab still reaches the button. A text box being
    // typed in ends its edit first, so the button acts on the typed text.
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.45

    Accessible.name: text
    Accessible.description: help

    onHoveredChanged: {
        app.helpText = hovered ? help : ""
        // The tip is made at the first hover with a sentence: most buttons never are.
        if (hovered && tip === null && help !== "")
            tip = Qt.createComponent("FlatToolTip.qml").createObject(control, {
                text: Qt.binding(() => control.help),
                visible: Qt.binding(() => control.hovered && control.help !== "" && !control.down)
            })
    }
    onPressed: {
        const typing = control.Window.activeFocusItem
        if (typing !== null && typing !== control && typing.endEditing !== undefined)
            typing.endEditing()
    }
    onVisualFocusChanged: if (visualFocus) app.helpText = help
    // A sentence that changes under the pointer (Play becomes Pause) is shown anew.
    onHelpChanged: if (hovered || visualFocus) app.helpText = help

    background: Rectangle {
        id: fill
        objectName: "background"
        radius: theme.radius
        color: control.primary
               ? (control.down ? Qt.darker(theme.colors.accent, 1.2)
                               : control.hovered ? Qt.lighter(theme.colors.accent, 1.12)
                                                 : theme.colors.accent)
               : (control.down || control.hovered || control.selected
                  ? theme.colors.surfaceRaised : "transparent")
        border.width: control.primary ? 0 : 1
        border.color: control.selected ? theme.colors.accent : theme.colors.border
        Behavior on color {
            enabled: !control.reduceMotion
            ColorAnimation { duration: 120 }
        }

        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: theme.radius + 3
            color: "transparent"
            border.width: control.visualFocus ? 2 : 0
            border.color: theme.colors.accent2
        }
    }

    contentItem: Text {
        id: label
        objectName: "label"
        text: control.iconOnly ? "" : control.text
        textFormat: Text.PlainText
        font.family: theme.fontFamily
        font.pixelSize: control.labelSize
        font.weight: Font.Medium
        color: control.primary ? theme.colors.onAccent : theme.colors.text
        horizontalAlignment: control.textAlign
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        leftPadding: control.iconOnly ? 0
                                      : (control.leftAligned ? 6 : 0) + (control.iconName !== "" ? 22 : 0)

        CategoryIcon {
            id: picture
            objectName: "picture"
            visible: control.iconName !== ""
            size: 18
            category: control.iconName
            color: control.primary ? theme.colors.onAccent
                   : control.selected ? theme.colors.accent2
                   : theme.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
            x: control.iconOnly ? (control.width - width) / 2 - label.x
               : control.leftAligned ? 4
               : Math.max(2, (label.width - label.contentWidth) / 2 - 9)
        }
    }
}
