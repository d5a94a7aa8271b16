import QtQuick
import QtQuick.Layouts

// One line of a settings page, built from one row map of `settings`: name and
// help on the left, the control for the setting's type on the right, and a
// reset link while the value differs from the default. A change goes out as
// one `settings.setValue`; the sheet then rebuilds the rows from fresh maps.
Item {
    id: row

    property var entry: ({})

    readonly property string kind: entry && entry.type ? String(entry.type) : "text"
    readonly property var choices: entry && entry.choices ? entry.choices : []
    readonly property bool wide: kind === "choice" && choices.length > 4
    readonly property bool numeric: kind === "integer" || kind === "real"

    // Integers show whole numbers (halves upward); real settings one decimal.
    function shownNumber(v) {
        const n = Number(v)
        if (!isFinite(n))
            return ""
        if (kind === "real")
            return (Math.round(n * 10) / 10).toFixed(1)
        return String(Math.round(n))
    }

    implicitHeight: grid.implicitHeight + theme.spacing * 3
    height: implicitHeight

    Rectangle {
        objectName: "hairline"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: theme.colors.border
        opacity: 0.6
    }

    MouseArea {
        objectName: "hoverArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        hoverEnabled: true
        onEntered: app.helpText = row.entry.help || ""
        onExited: app.helpText = ""
    }

    GridLayout {
        id: grid
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        columns: row.wide ? 1 : 2
        columnSpacing: theme.spacing * 2
        rowSpacing: theme.spacing

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 260
            Layout.minimumWidth: 200
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            BodyText {
                objectName: "label"
                Layout.fillWidth: true
                text: row.entry.label || ""
                font.pixelSize: TextSize.subheading
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            BodyText {
                objectName: "help"
                Layout.fillWidth: true
                text: row.entry.help || ""
                wrapMode: Text.WordWrap
                font.pixelSize: TextSize.title
                lineHeight: 1.2
                muted: true
            }
            BodyText {
                id: resetLink
                objectName: "resetLink"
                visible: row.entry.isDefault === false
                text: qsTr("Reset to default")
                font.underline: resetMouse.containsMouse
                color: theme.colors.accent2
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Reset %1 to its default value").arg(row.entry.label || "")
                Accessible.onPressAction: settings.resetToDefault(row.entry.id)
                activeFocusOnTab: true
                Keys.onReturnPressed: settings.resetToDefault(row.entry.id)
                Keys.onSpacePressed: settings.resetToDefault(row.entry.id)

                MouseArea {
                    id: resetMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: settings.resetToDefault(row.entry.id)
                }
            }
        }

        Loader {
            id: control
            objectName: "control"
            Layout.alignment: row.wide ? Qt.AlignLeft : (Qt.AlignVCenter | Qt.AlignRight)
            Layout.fillWidth: row.wide
            Layout.preferredWidth: item && item.naturalWidth !== undefined && !row.wide ? item.naturalWidth : -1
            sourceComponent: row.kind === "boolean" ? toggleControl
                           : row.numeric ? sliderControl
                           : row.kind === "choice" ? choiceControl : textControl
        }
    }

    Component {
        id: toggleControl
        Toggle {
            objectName: "toggle"
            checked: !!row.entry.value
            name: row.entry.label || ""
            help: row.entry.help || ""
            onToggled: (value) => settings.setValue(row.entry.id, value)
            HoverHandler { onHoveredChanged: if (hovered) app.helpText = row.entry.help || "" }
        }
    }

    Component {
        id: sliderControl
        RowLayout {
            spacing: theme.spacing * 1.5
            FlatSlider {
                id: slider
                objectName: "slider"
                from: Number(row.entry.min)
                to: Number(row.entry.max)
                stepSize: Number(row.entry.max) - Number(row.entry.min) > 50 ? 5 : 1
                value: Number(row.entry.value)
                help: row.entry.help || ""
                onCommitted: (finalValue) => settings.setValue(row.entry.id, finalValue)
            }
            BodyText {
                objectName: "number"
                Layout.preferredWidth: row.kind === "real" ? 48 : 40
                horizontalAlignment: Text.AlignRight
                text: row.shownNumber(slider.value)
                font.pixelSize: TextSize.subheading
            }
        }
    }

    Component {
        id: choiceControl
        Segmented {
            id: segmented
            objectName: "choices"
            // Beside the text the buttons stay on one line.
            width: row.wide ? row.width : naturalWidth
            options: row.choices
            current: row.entry.value === undefined ? "" : String(row.entry.value)
            help: row.entry.help || ""
            onPicked: (value) => settings.setValue(row.entry.id, value)
        }
    }

    Component {
        id: textControl
        Rectangle {
            objectName: "textBox"
            implicitWidth: 240
            implicitHeight: 34
            radius: theme.radius
            color: theme.colors.surfaceRaised
            border.width: 1
            border.color: input.activeFocus ? theme.colors.accent : theme.colors.border

            TextInput {
                id: input
                objectName: "textInput"
                anchors.fill: parent
                anchors.margins: 10
                verticalAlignment: TextInput.AlignVCenter
                text: row.entry.value === undefined ? "" : String(row.entry.value)
                font.family: theme.fontFamily
                font.pixelSize: TextSize.subheading
                color: theme.colors.text
                selectionColor: theme.colors.accent
                selectedTextColor: theme.colors.onAccent
                clip: true
                activeFocusOnTab: true
                Accessible.role: Accessible.EditableText
                Accessible.name: row.entry.label || ""
                onEditingFinished: settings.setValue(row.entry.id, text)
            }
        }
    }
}
