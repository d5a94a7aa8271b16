import QtQuick

// A sticky note on the node view's canvas (world units): its text, a
// one-line box to type it, dragged to move, removed with its ×.
Rectangle {
    id: bubble

    required property var modelData
    required property int index
    property Item canvas
    property Item nodeView

    readonly property int commentId: modelData.id
    readonly property string commentText: modelData.text
    property bool editing: false
    property real dragStartX: 0
    property real dragStartY: 0

    function startEditing() {
        editing = true
        field.text = commentText
        field.forceActiveFocus()
    }

    // Ends an edit: a changed text is stored, Escape has already put the old one back.
    function endEditing() {
        if (!editing)
            return
        editing = false
        if (field.text !== commentText)
            nodeView.setNoteText(commentId, field.text)
    }

    objectName: "note" + commentId
    x: modelData.x
    y: modelData.y
    z: 1000 + index
    width: 180
    height: Math.max(44, shownText.implicitHeight + 28)
    radius: 5
    color: theme.colors.surfaceRaised
    border.width: 1
    border.color: theme.colors.border

    Accessible.role: Accessible.Button
    Accessible.name: commentText === "" ? qsTr("Empty note on the graph") : qsTr("Note: %1").arg(commentText)
    Accessible.description: qsTr("An annotation bubble: double-click (or press) to type, drag to move, or use ✕ to remove it.")
    Accessible.onPressAction: startEditing()

    Rectangle {
        x: 5
        y: 5
        width: 10
        height: 10
        radius: 2
        color: theme.colors.accent2
    }

    MouseArea {
        objectName: "noteDragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        property real pressX: 0
        property real pressY: 0
        property bool dragging: false

        onEntered: app.helpText = qsTr("A note on this instrument's canvas. Drag to move it, double-click or right-click to type, × removes it.")
        onExited: app.helpText = ""
        onPressed: mouse => {
            const p = mapToItem(bubble.canvas, mouse.x, mouse.y)
            pressX = p.x
            pressY = p.y
            dragging = false
            bubble.dragStartX = bubble.x
            bubble.dragStartY = bubble.y
            if (mouse.button === Qt.RightButton)
                bubble.startEditing()
        }
        onPositionChanged: mouse => {
            if (!(pressedButtons & Qt.LeftButton))
                return
            const p = mapToItem(bubble.canvas, mouse.x, mouse.y)
            const dx = p.x - pressX, dy = p.y - pressY
            if (!dragging && Math.abs(dx) <= 4 && Math.abs(dy) <= 4)
                return
            dragging = true
            bubble.x = bubble.dragStartX + dx
            bubble.y = bubble.dragStartY + dy
        }
        onReleased: mouse => {
            dragging = false
            if (mouse.button !== Qt.LeftButton)
                return
            if (Math.abs(bubble.x - bubble.dragStartX) + Math.abs(bubble.y - bubble.dragStartY) > 4) {
                const edited = bubble.editing && field.text !== bubble.commentText ? field.text : null
                bubble.editing = false
                bubble.nodeView.placeNote(bubble.commentId, bubble.x, bubble.y, edited)
            }
        }
        onDoubleClicked: bubble.startEditing()
    }

    BodyText {
        id: shownText
        objectName: "noteText"
        x: 8
        y: 6 + Math.max(0, (bubble.height - 22 - implicitHeight) / 2)
        width: bubble.width - 30
        visible: !bubble.editing
        text: bubble.commentText === "" ? qsTr("double-click to type") : bubble.commentText
        color: bubble.commentText === "" ? theme.colors.textMuted : theme.colors.text
        font.pixelSize: TextSize.label
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    }

    FlatTextField {
        id: field
        objectName: "noteField"
        x: 6
        y: 6
        width: bubble.width - 28
        height: bubble.height - 20
        visible: bubble.editing
        help: qsTr("What this note says — Enter keeps it, Escape brings the old text back.")
        onActiveFocusChanged: if (!activeFocus) bubble.endEditing()
    }

    FlatButton {
        objectName: "removeNote"
        iconName: "close"
        iconOnly: true
        implicitWidth: 22
        implicitHeight: 22
        width: 22
        height: 22
        x: bubble.width - 24
        y: 2
        Accessible.description: qsTr("Remove this note.")
        help: qsTr("Remove this note.")
        onClicked: bubble.nodeView.removeNote(bubble.commentId)
    }
}
