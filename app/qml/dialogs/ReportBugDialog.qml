import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Sends a bug report with a title, a description and attached files.
DialogCard {
    id: reportBugDialog

    property string status: ""
    property bool statusOk: false
    property var files: []

    objectName: "reportBugDialog"
    parent: Overlay.overlay
    z: 200
    cardWidth: 520
    title: qsTr("Report a Bug")
    body: qsTr("Tell us what went wrong. A short title and a description help most; you can attach a project, a screenshot or the log file (Help > Open log folder).")
    onBackdropClicked: visible = false
    onEscapePressed: visible = false

    function openEmpty() {
        open()
        reportTitleField.forceActiveFocus()
    }

    function addFile() {
        const path = reportPathField.text.trim()
        if (path === "")
            return
        if (files.indexOf(path) < 0)
            files = files.concat([path])
        reportPathField.text = ""
    }

    function send() {
        if (!bugReport.configured()) {
            status = qsTr("This build has no bug endpoint configured.")
            statusOk = false
            return
        }
        const picked = files.slice()
        status = qsTr("Sending…")
        statusOk = true
        bugReport.sendReport(reportTitleField.text.trim(), reportDescription.text.trim(), picked)
    }

    Connections {
        target: bugReport
        function onFinished(ok, message) {
            reportBugDialog.status = ok ? qsTr("Sent — thank you!")
                                        : qsTr("Could not send: %1").arg(message)
            reportBugDialog.statusOk = ok
            if (ok) {
                reportTitleField.text = ""
                reportDescription.text = ""
                reportBugDialog.files = []
            }
        }
    }

    ThemedTextField {
        id: reportTitleField
        objectName: "reportTitle"
        Layout.fillWidth: true
        placeholderText: qsTr("Title — one short sentence")
        help: qsTr("A one-line summary of the problem, e.g. “The loop goes silent after the second pass”.")
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 110
        color: theme.colors.surface
        border.width: 1
        border.color: reportDescription.activeFocus ? theme.colors.accent : theme.colors.border
        radius: theme.radius
        ScrollView {
            anchors.fill: parent
            anchors.margins: 6
            TextArea {
                id: reportDescription
                objectName: "reportDescription"
                placeholderText: qsTr("What did you do, and what happened?")
                placeholderTextColor: theme.colors.textMuted
                textFormat: TextEdit.PlainText
                font.family: theme.fontFamily
                font.pixelSize: TextSize.title
                color: theme.colors.text
                wrapMode: TextEdit.Wrap
                background: null
                Accessible.name: qsTr("Description")
            }
        }
    }
    BodyText {
        text: qsTr("ATTACHMENTS")
        font.pixelSize: TextSize.caption
        font.letterSpacing: 0.6
        muted: true
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        ThemedTextField {
            id: reportPathField
            objectName: "reportPath"
            Layout.fillWidth: true
            placeholderText: qsTr("Path to a file to attach (project, screenshot, log…)")
            help: qsTr("Type the full path of a file to attach, then press Add.")
            onAccepted: reportBugDialog.addFile()
        }
        FlatButton {
            objectName: "reportAdd"
            text: qsTr("Add")
            help: qsTr("Add the file at the path above to the report.")
            onClicked: reportBugDialog.addFile()
        }
    }
    ListView {
        objectName: "reportFiles"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(90, 24 * reportBugDialog.files.length)
        clip: true
        model: reportBugDialog.files
        delegate: RowLayout {
            id: fileRow
            required property string modelData
            required property int index
            width: ListView.view ? ListView.view.width : 0
            height: 24
            BodyText {
                Layout.fillWidth: true
                text: fileRow.modelData
                elide: Text.ElideMiddle
            }
            FlatButton {
                text: qsTr("Remove")
                implicitHeight: 20
                help: qsTr("Take this file out of the report.")
                onClicked: {
                    const files = reportBugDialog.files.slice()
                    files.splice(index, 1)
                    reportBugDialog.files = files
                }
            }
        }
    }
    BodyText {
        objectName: "reportStatus"
        Layout.fillWidth: true
        visible: reportBugDialog.status !== ""
        text: reportBugDialog.status
        wrapMode: Text.WordWrap
        color: reportBugDialog.statusOk ? theme.colors.success : theme.colors.error
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        Item { Layout.fillWidth: true }
        FlatButton {
            text: qsTr("Cancel")
            help: qsTr("Close the dialog without sending anything.")
            onClicked: reportBugDialog.visible = false
        }
        FlatButton {
            objectName: "reportSend"
            text: qsTr("Send Report")
            primary: true
            enabled: bugReport.configured() && reportTitleField.text.trim() !== ""
                     && reportDescription.text.trim() !== ""
            help: qsTr("Send the report to the bug-tracker. Attached files are uploaded with it.")
            onClicked: reportBugDialog.send()
        }
    }
}
