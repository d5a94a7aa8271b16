import QtQuick
import QtQuick.Controls

// A keyboard-first search over the actions the window can run. Typing
// filters the rows, the arrows move the highlight and Enter reports the
// action with `chosen`; the palette itself runs nothing.
Item {
    id: commandPalette
    objectName: "commandPalette"

    // Worked out only while shown: the key map's revision also moves with
    // every change of view.
    readonly property var results: {
        shortcuts.revision
        if (!visible)
            return []
        return shortcuts.actions("", searchField.text).filter(a => a.implemented && a.rebindable)
    }
    readonly property var current: list.currentIndex >= 0 && list.currentIndex < results.length
                                   ? results[list.currentIndex] : null

    signal chosen(string actionId)

    function open() {
        searchField.text = ""
        visible = true
        list.currentIndex = results.length > 0 ? 0 : -1
        searchField.forceActiveFocus()
    }

    function close() {
        visible = false
    }

    function runCurrent() {
        if (list.currentIndex < 0 || list.currentIndex >= results.length)
            return
        const id = results[list.currentIndex].id
        visible = false
        chosen(id)
    }

    visible: false

    // A click anywhere but the search box and the list closes the commandPalette.
    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: theme.colors.background
        opacity: 0.7
    }
    MouseArea {
        objectName: "backdropArea"
        anchors.fill: parent
        onClicked: commandPalette.close()
    }

    Rectangle {
        id: sheet
        objectName: "sheet"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(48, 0.12 * commandPalette.height)
        width: Math.min(620, commandPalette.width - 48)
        height: Math.min(440, commandPalette.height - 96)
        color: theme.colors.surface
        border.width: 1
        border.color: theme.colors.border
        radius: theme.radius + 4
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Command palette")

        Column {
            id: column
            anchors.fill: parent
            anchors.margins: theme.spacing * 1.5
            spacing: theme.spacing * 1.5

            Rectangle {
                objectName: "searchBox"
                width: parent.width
                height: 40
                radius: theme.radius
                color: theme.colors.surfaceRaised
                border.width: 1
                border.color: theme.colors.accent

                TextInput {
                    id: searchField
                    objectName: "searchField"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    verticalAlignment: TextInput.AlignVCenter
                    clip: true
                    color: theme.colors.text
                    selectionColor: theme.colors.accent
                    selectedTextColor: theme.colors.onAccent
                    selectByMouse: true
                    font.family: theme.fontFamily
                    font.pixelSize: TextSize.heading
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Search actions")

                    onTextChanged: list.currentIndex = commandPalette.results.length > 0 ? 0 : -1

                    // These keys belong to the palette while it has the keyboard.
                    Keys.onShortcutOverride: (event) => {
                        event.accepted = [Qt.Key_Up, Qt.Key_Down, Qt.Key_Return, Qt.Key_Enter,
                                          Qt.Key_Escape].indexOf(event.key) >= 0
                    }
                    Keys.onPressed: (event) => {
                        switch (event.key) {
                        case Qt.Key_Down:
                            list.currentIndex = Math.min(list.currentIndex + 1, commandPalette.results.length - 1)
                            break
                        case Qt.Key_Up:
                            list.currentIndex = commandPalette.results.length > 0 ? Math.max(list.currentIndex - 1, 0) : -1
                            break
                        case Qt.Key_Return:
                        case Qt.Key_Enter:
                            commandPalette.runCurrent()
                            break
                        case Qt.Key_Escape:
                            commandPalette.close()
                            break
                        default:
                            return
                        }
                        event.accepted = true
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: searchField.text === ""
                        text: qsTr("Type an action…")
                        color: theme.colors.textMuted
                        font: searchField.font
                    }
                }
            }

            ListView {
                id: list
                objectName: "list"
                width: parent.width
                height: parent.height - 40 - helpLine.height - 2 * column.spacing
                clip: true
                spacing: 0
                model: commandPalette.results
                boundsBehavior: Flickable.StopAtBounds
                highlightFollowsCurrentItem: false
                currentIndex: -1
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

                ScrollBar.vertical: ScrollBar {
                    policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    width: 4
                    padding: 0
                    contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
                    background: null
                }

                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "row" + index
                    width: ListView.view ? ListView.view.width : 0
                    height: content.implicitHeight + 10
                    radius: theme.radius
                    color: ListView.isCurrentItem ? theme.colors.surfaceRaised : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: qsTr("%1, %2").arg(modelData.label).arg(modelData.shortcutText)
                    Accessible.description: modelData.help

                    Row {
                        id: content
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: theme.spacing

                        BodyText {
                            width: content.width - contextText.width - keysText.width - 2 * content.spacing
                            text: row.modelData.label
                            elide: Text.ElideRight
                            font.pixelSize: TextSize.subheading
                        }
                        BodyText {
                            id: contextText
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.contextLabel
                            muted: true
                            font.pixelSize: TextSize.label
                        }
                        MonoText {
                            id: keysText
                            objectName: "keys"
                            anchors.verticalCenter: parent.verticalCenter
                            width: implicitWidth
                            horizontalAlignment: Text.AlignRight
                            text: row.modelData.shortcutText
                            elide: Text.ElideRight
                            muted: true
                            font.pixelSize: TextSize.label
                        }
                    }

                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            list.currentIndex = row.index
                            commandPalette.runCurrent()
                        }
                    }
                }

                BodyText {
                    objectName: "emptyText"
                    anchors.centerIn: parent
                    visible: commandPalette.results.length === 0
                    text: qsTr("Nothing matches that.")
                    muted: true
                    font.pixelSize: TextSize.subheading
                }
            }

            BodyText {
                id: helpLine
                objectName: "helpLine"
                width: parent.width
                height: Math.max(implicitHeight, 16)
                text: commandPalette.current ? commandPalette.current.help : ""
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                muted: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
