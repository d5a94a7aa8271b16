import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Keys & Shortcuts" page: every action grouped by the view it works in,
// with its keys. A row listens for a new key, Delete clears an action's
// keys, Reset and Reset all bring back the shipped keys, and a key another
// action holds raises a question. The key map lives in `shortcuts`, which
// saves every change at once.
ColumnLayout {
    id: page

    property string capturing: ""
    property var pendingConflict: null
    // Why the last key pressed while listening was not taken; empty if none.
    property string refusal: ""

    readonly property var rows: {
        shortcuts.revision
        return shortcuts.actions("", "")
    }
    readonly property var groups: {
        const all = rows
        const out = []
        for (const c of shortcuts.contexts) {
            const mine = all.filter(a => a.context === c.id)
            if (mine.length > 0)
                out.push({ id: c.id, label: c.label, rows: mine })
        }
        return out
    }

    readonly property var modifierKeys: [Qt.Key_Control, Qt.Key_Shift, Qt.Key_Alt, Qt.Key_AltGr, Qt.Key_Meta,
                                         Qt.Key_Super_L, Qt.Key_Super_R, Qt.Key_Hyper_L, Qt.Key_Hyper_R]

    function rowFor(actionId) {
        return rows.find(a => a.id === actionId) || null
    }

    function labelFor(actionId) {
        const a = rowFor(actionId)
        return a ? a.label : actionId
    }

    // The key map's text for one press; empty when no shortcut could match it.
    function keyName(key, modifiers) {
        return shortcuts.keyText(key, modifiers)
    }

    function startCapture(actionId) {
        const a = rowFor(actionId)
        if (!a || !a.implemented || !a.rebindable)
            return
        pendingConflict = null
        refusal = ""
        capturing = actionId
        captureKeys.forceActiveFocus()
    }

    // Called from a row, which the reset rebuilds: the work is done here.
    function resetAction(actionId) {
        const label = labelFor(actionId)
        shortcuts.reset(actionId)
        app.helpText = qsTr("\"%1\" is back to its default keys.").arg(label)
    }

    function stopCapture() {
        capturing = ""
        refusal = ""
    }

    function applyBinding(actionId, shortcut, replace) {
        const clashes = shortcuts.bind(actionId, shortcut, replace)
        stopCapture()
        if (!clashes || clashes.length === 0) {
            pendingConflict = null
            app.helpText = shortcuts.problem !== ""
                    ? qsTr("%1 now runs on %2 until Vireon quits.").arg(labelFor(actionId)).arg(shortcut)
                    : qsTr("Saved. %1 now runs on %2.").arg(labelFor(actionId)).arg(shortcut)
            return
        }
        const first = clashes[0]
        pendingConflict = { actionId: actionId, shortcut: shortcut, existingActionId: first.existingActionId,
                            label: labelFor(actionId), existingLabel: labelFor(first.existingActionId) }
    }

    function handleCapturedKey(event) {
        const key = event.key
        if (key === Qt.Key_Escape) {
            stopCapture()
            return
        }
        if (key === Qt.Key_Delete || key === Qt.Key_Backspace) {
            shortcuts.clear(capturing)
            stopCapture()
            return
        }
        if (modifierKeys.indexOf(key) >= 0)
            return
        if ((key === Qt.Key_Tab || key === Qt.Key_Backtab) && (event.modifiers & ~Qt.ShiftModifier & ~Qt.KeypadModifier) === 0) {
            refusal = qsTr("Tab moves between controls, so it cannot be a shortcut — press another key.")
            app.helpText = refusal
            return
        }
        const text = keyName(key, event.modifiers)
        if (text === "") {
            refusal = qsTr("That key cannot be saved as a shortcut — press another key.")
            app.helpText = refusal
            return
        }
        applyBinding(capturing, text, false)
    }

    spacing: theme.spacing

    // Invisible; takes the keys only while listening, so they never act
    // elsewhere (Ctrl+S, Space), and lets every key pass otherwise.
    Item {
        id: captureKeys
        objectName: "captureKeys"
        Layout.preferredWidth: 0
        Layout.preferredHeight: 0
        Layout.maximumHeight: 0
        Accessible.ignored: true

        Keys.onShortcutOverride: (event) => { event.accepted = page.capturing !== "" }
        Keys.onPressed: (event) => {
            if (page.capturing === "") {
                event.accepted = false
                return
            }
            event.accepted = true
            if (!event.isAutoRepeat)
                page.handleCapturedKey(event)
        }
        Keys.onReleased: (event) => { event.accepted = page.capturing !== "" }
    }

    // Listening banner.
    Rectangle {
        objectName: "listeningBanner"
        Layout.fillWidth: true
        Layout.preferredHeight: listenRow.implicitHeight + 2 * theme.spacing
        visible: page.capturing !== ""
        radius: theme.radius
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: theme.colors.accent

        RowLayout {
            id: listenRow
            anchors.fill: parent
            anchors.margins: theme.spacing
            spacing: theme.spacing

            // A column, not a layout: the texts wrap to the width the row
            // gives it, and their height reaches the row once.
            Column {
                Layout.fillWidth: true
                spacing: 2
                BodyText {
                    objectName: "listeningText"
                    width: parent.width
                    text: qsTr("Press the keys you want for \"%1\" — Delete clears it, Esc cancels.").arg(page.labelFor(page.capturing))
                    wrapMode: Text.WordWrap
                    font.pixelSize: TextSize.subheading
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                BodyText {
                    objectName: "refusalText"
                    width: parent.width
                    visible: page.refusal !== ""
                    text: page.refusal
                    wrapMode: Text.WordWrap
                    color: theme.colors.warning
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            FlatButton {
                objectName: "cancelButton"
                implicitHeight: 30
                text: qsTr("Cancel")
                help: qsTr("Stop listening for keys (Esc).")
                onClicked: page.stopCapture()
            }
        }
    }

    // Clash banner.
    Rectangle {
        objectName: "clashBanner"
        Layout.fillWidth: true
        Layout.preferredHeight: clashRow.implicitHeight + 2 * theme.spacing
        visible: page.pendingConflict !== null
        radius: theme.radius
        color: theme.colors.surfaceRaised
        border.width: 1
        border.color: theme.colors.warning

        RowLayout {
            id: clashRow
            anchors.fill: parent
            anchors.margins: theme.spacing
            spacing: theme.spacing

            BodyText {
                objectName: "clashText"
                Layout.fillWidth: true
                text: page.pendingConflict
                      ? qsTr("%1 is already \"%2\". Give it to \"%3\" instead?").arg(page.pendingConflict.shortcut)
                            .arg(page.pendingConflict.existingLabel).arg(page.pendingConflict.label)
                      : ""
                wrapMode: Text.WordWrap
                font.pixelSize: TextSize.subheading
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            FlatButton {
                objectName: "replaceButton"
                implicitHeight: 30
                text: qsTr("Replace")
                help: qsTr("Take the key from the other action and give it to this one.")
                onClicked: {
                    const c = page.pendingConflict
                    page.pendingConflict = null
                    if (c)
                        page.applyBinding(c.actionId, c.shortcut, true)
                }
            }
            FlatButton {
                objectName: "keepBothButton"
                implicitHeight: 30
                text: qsTr("Keep both")
                help: qsTr("Leave the key where it is and cancel the change.")
                onClicked: page.pendingConflict = null
            }
        }
    }

    // Why changes are not saved: the keymap file could not be read.
    BodyText {
        objectName: "problemText"
        Layout.fillWidth: true
        visible: shortcuts.problem !== ""
        text: shortcuts.problem
        wrapMode: Text.WordWrap
        color: theme.colors.warning
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // Toolbar.
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing

        BodyText {
            objectName: "pathText"
            Layout.fillWidth: true
            text: shortcuts.problem !== ""
                  ? qsTr("Click a key to change it. Your choices are not saved to %1.").arg(shortcuts.filePath)
                  : qsTr("Click a key to change it. Your choices are saved to %1.").arg(shortcuts.filePath)
            elide: Text.ElideMiddle
            muted: true
        }
        FlatButton {
            objectName: "resetAllButton"
            implicitHeight: 30
            text: qsTr("Reset all")
            help: qsTr("Put every shortcut back to the shipped default.")
            onClicked: {
                shortcuts.resetAll()
                app.helpText = qsTr("Every shortcut is back to its default.")
            }
        }
    }

    // The grouped list.
    Flickable {
        id: listFlick
        objectName: "listFlick"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 160
        clip: true
        contentWidth: width
        contentHeight: groupColumn.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: ScrollBar {
            policy: listFlick.contentHeight > listFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 4
            padding: 0
            contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
            background: null
        }

        Column {
            id: groupColumn
            width: listFlick.width
            spacing: theme.spacing

            Repeater {
                model: page.groups
                delegate: Column {
                    id: group
                    required property var modelData
                    objectName: "group-" + modelData.id
                    width: groupColumn.width
                    spacing: 2

                    BodyText {
                        topPadding: theme.spacing
                        text: group.modelData.label
                        muted: true
                        font.weight: Font.DemiBold
                    }

                    Repeater {
                        model: group.modelData.rows
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            readonly property bool listening: page.capturing === modelData.id
                            readonly property bool runnable: modelData.implemented && modelData.rebindable
                            objectName: "row-" + modelData.id
                            width: group.width
                            height: rowContent.implicitHeight + 10
                            radius: theme.radius
                            color: hover.hovered ? theme.colors.surfaceRaised : "transparent"
                            border.width: listening ? 1 : 0
                            border.color: theme.colors.accent
                            Accessible.role: Accessible.ListItem
                            Accessible.name: qsTr("%1: %2").arg(modelData.label).arg(modelData.shortcutText)
                            Accessible.description: modelData.help

                            HoverHandler { id: hover }
                            TapHandler { onTapped: page.startCapture(row.modelData.id) }

                            RowLayout {
                                id: rowContent
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: theme.spacing

                                BodyText {
                                    objectName: "label"
                                    Layout.fillWidth: true
                                    text: !row.modelData.implemented ? qsTr("%1 (not available yet)").arg(row.modelData.label)
                                          : !row.modelData.rebindable ? qsTr("%1 (handled in its own view)").arg(row.modelData.label)
                                          : row.modelData.label
                                    elide: Text.ElideRight
                                    color: row.modelData.implemented ? theme.colors.text : theme.colors.textMuted
                                    font.pixelSize: TextSize.subheading
                                }
                                MonoText {
                                    objectName: "keys"
                                    Layout.preferredWidth: implicitWidth
                                    horizontalAlignment: Text.AlignRight
                                    text: row.modelData.implemented ? row.modelData.shortcutText : "—"
                                    elide: Text.ElideRight
                                    color: row.listening ? theme.colors.accent : theme.colors.textMuted
                                }
                                FlatButton {
                                    objectName: "rowButton"
                                    implicitHeight: 28
                                    text: !row.modelData.implemented ? qsTr("Soon")
                                          : !row.modelData.rebindable ? qsTr("Fixed")
                                          : row.modelData.isDefault ? qsTr("Set") : qsTr("Reset")
                                    enabled: row.runnable
                                    help: !row.modelData.implemented
                                          ? qsTr("\"%1\" is named in the design but this build cannot run it yet, so it has no key.").arg(row.modelData.label)
                                          : !row.modelData.rebindable
                                            ? qsTr("\"%1\" is handled by its own view (it needs that view's selection), so its key is fixed for now.").arg(row.modelData.label)
                                            : row.modelData.isDefault ? qsTr("Choose the keys that run \"%1\".").arg(row.modelData.label)
                                                                      : qsTr("Put \"%1\" back to its default keys.").arg(row.modelData.label)
                                    onClicked: {
                                        if (row.modelData.isDefault)
                                            page.startCapture(row.modelData.id)
                                        else
                                            page.resetAction(row.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
