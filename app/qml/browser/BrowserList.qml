import QtQuick
import QtQuick.Controls
import Vireon.App

// The list of one browser tab with the keyboard grammar every tab shares:
// Tab reaches it, Up and Down move the cursor, Return and Enter commit the
// cursor row, and the help strip follows the cursor while it has the keys.
// Rows are plain records; the owner says what each one does.
ListView {
    id: list

    property var rows: []
    property string emptyText: qsTr("Nothing matches.")
    property var rowHelp: function (row) { return "" }
    property var activateRow: function (row) {}
    property var commitRow: function (row) {}
    // What a delegate shows while it has no row.
    property var blankRecord: ({ kind: "", name: "", category: "" })

    readonly property var currentRow: currentIndex >= 0 && currentIndex < rows.length ? rows[currentIndex] : null
    // The search text, already trimmed and in lower case.
    property string query: ""
    // The rows missed a change while the list was hidden.
    property bool stale: true

    // The rows for `query`; each tab builds its own.
    function buildRows() {
        return []
    }

    // Only a shown list builds its rows; a hidden one catches up when shown.
    function refresh() {
        if (!visible) {
            stale = true
            return
        }
        stale = false
        showRows(buildRows(), query)
    }
    onQueryChanged: refresh()

    function moveCursor(step) {
        if (rows.length === 0)
            return
        currentIndex = Math.max(0, Math.min(rows.length - 1, currentIndex + step))
    }

    function commitCurrent() {
        if (currentRow !== null)
            commitRow(currentRow)
    }

    function writeHelp() {
        const row = currentIndex >= 0 && currentIndex < rows.length ? rows[currentIndex] : null
        app.helpText = row !== null ? rowHelp(row) : ""
    }

    // The record of row `index`, or an empty one while the view still holds
    // a delegate beyond the end of a shorter array.
    function recordAt(index) {
        return index >= 0 && index < rows.length ? rows[index] : blankRecord
    }

    // Shows a new array of rows; a new search starts at the top.
    property string rowsQuery: ""
    function showRows(newRows, forQuery) {
        const fresh = forQuery !== rowsQuery
        rowsQuery = forQuery
        rows = newRows
        if (fresh)
            positionViewAtBeginning()
    }

    // The model is the row count: each delegate reads its record from
    // `rows`, so a rebuild never copies the rows into the view, and a new
    // count only adds or drops delegates at the end, so the ones shown are
    // kept. Where the new array keeps records of the last one (the same
    // objects) at its start and its end, only the stretch between them
    // changes its number of rows, so the kept records keep their delegates.
    // A new array keeps the cursor where it was, as far as the rows reach.
    RowSlots { id: rowSlots }
    model: rowSlots
    property var slotRows: []
    onRowsChanged: {
        const keep = currentIndex
        const before = slotRows
        let head = 0
        while (head < before.length && head < rows.length && before[head] === rows[head])
            ++head
        let tail = 0
        while (tail < before.length - head && tail < rows.length - head
               && before[before.length - 1 - tail] === rows[rows.length - 1 - tail])
            ++tail
        if (head + tail === 0)
            rowSlots.count = rows.length
        else
            rowSlots.replaceSlots(head, before.length - head - tail, rows.length - head - tail)
        slotRows = rows
        currentIndex = keep < 0 ? -1 : Math.min(keep, rows.length - 1)
    }
    Component.onCompleted: {
        rowSlots.count = rows.length
        slotRows = rows
        currentIndex = -1
    }

    clip: true
    // Rows dropped by one search come back from the pool for the next.
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: false
    highlightFollowsCurrentItem: true
    highlightMoveDuration: 0
    highlightResizeDuration: 0
    currentIndex: -1

    onActiveFocusChanged: {
        if (activeFocus)
            writeHelp()
        else
            app.helpText = ""
    }
    onCurrentIndexChanged: if (activeFocus) writeHelp()

    Keys.onShortcutOverride: (event) => {
        event.accepted = [Qt.Key_Up, Qt.Key_Down, Qt.Key_Return, Qt.Key_Enter].indexOf(event.key) >= 0
    }
    Keys.onPressed: (event) => {
        switch (event.key) {
        case Qt.Key_Up: moveCursor(-1); break
        case Qt.Key_Down: moveCursor(1); break
        case Qt.Key_Return:
        case Qt.Key_Enter: commitCurrent(); break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
    }

    highlight: Item {
        z: 2
        Rectangle {
            objectName: "cursorRing"
            x: 0
            width: list.width - 8
            height: parent.height
            radius: 4
            color: "transparent"
            border.width: list.activeFocus ? 2 : 0
            border.color: theme.colors.accent2
        }
    }

    ScrollBar.vertical: ScrollBar {
        policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        width: 4
        padding: 0
        background: null
        contentItem: Rectangle {
            implicitWidth: 4
            radius: 2
            color: theme.colors.border
        }
    }

    BodyText {
        objectName: "emptyText"
        visible: list.rows.length === 0 && text !== ""
        anchors.centerIn: parent
        width: parent.width - 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: list.emptyText
        muted: true
    }
}
