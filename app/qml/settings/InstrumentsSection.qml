import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Installed ZANO instruments on the Instrument page: search the list, drop
// .zano files to install them, uninstall one in two steps, open the folder.
ColumnLayout {
    id: section

    property int version: 0
    property string message: ""

    readonly property string folderPath: project.instrumentsFolder()
    readonly property var rows: {
        version
        const words = searchField.text.trim().toLowerCase()
        const all = project.installedZano() || []
        if (words === "")
            return all
        return all.filter(r => String(r.name).toLowerCase().indexOf(words) >= 0
                               || String(r.kind).toLowerCase().indexOf(words) >= 0)
    }

    function refresh() {
        version += 1
    }
    // Installs the file a dropped URL names; "" when installed, else why not.
    // The controller turns the URL into a local path.
    function installFile(url) {
        return project.installZanoUrl(url)
    }
    function dropUrls(urls) {
        let installedAny = false
        let reason = ""
        for (let i = 0; i < urls.length; ++i) {
            const refusal = installFile(urls[i])
            if (refusal === "")
                installedAny = true
            else
                reason = refusal
        }
        message = installedAny ? (reason !== "" ? reason : qsTr("Installed.")) : reason
        refresh()
    }
    function uninstall(row) {
        const refusal = project.uninstallZanoFile(row.file)
        if (refusal === "") {
            message = qsTr("Uninstalled %1.").arg(row.name)
            refresh()
        } else {
            message = refusal
        }
    }

    onVisibleChanged: if (visible) refresh()

    spacing: theme.spacing * 1.5

    BodyText {
        Layout.fillWidth: true
        text: qsTr("Instruments (ZANO marketplace)")
        font.pixelSize: TextSize.subheading
        font.weight: Font.Medium
    }
    BodyText {
        Layout.fillWidth: true
        text: qsTr("A ZANO instrument is a custom instrument or effect built in the Node view (a Vireon `.zano` file). The ones in your instruments folder show up in the browser and are playable like the built-ins. Drop a `.zano` file here to install it, and use ✕ to uninstall one.")
        wrapMode: Text.WordWrap
        lineHeight: 1.25
        muted: true
    }
    DropArea {
        id: dropBox
        objectName: "dropBox"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 24
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            section.dropUrls(drop.urls)
            drop.accept(Qt.CopyAction)
        }
        Rectangle {
            anchors.fill: parent
            radius: 6
            border.width: 1
            border.color: theme.colors.border
            color: dropBox.containsDrag ? Qt.darker(theme.colors.accent, 1.6)
                                        : Qt.darker(theme.colors.surfaceRaised, 1.15)
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            implicitHeight: 30
            placeholderText: qsTr("Search installed instruments")
            placeholderTextColor: theme.colors.textMuted
            color: theme.colors.text
            font.family: theme.fontFamily
            font.pixelSize: TextSize.subheading
            selectByMouse: true
            Accessible.name: qsTr("Search installed instruments")
            background: Rectangle {
                radius: theme.radius
                color: theme.colors.surfaceRaised
                border.width: 1
                border.color: searchField.activeFocus ? theme.colors.accent : theme.colors.border
            }
        }
        FlatButton {
            objectName: "openFolderButton"
            text: qsTr("Open folder")
            help: qsTr("Opens the instruments folder, where .zano files are installed — drop files in (or here) to add them, and see where the built-ins live.")
            onClicked: project.openInstrumentsFolder()
        }
    }
    MonoText {
        objectName: "folderText"
        Layout.fillWidth: true
        text: section.folderPath
        elide: Text.ElideMiddle
        font.pixelSize: TextSize.label
        muted: true
        Accessible.name: qsTr("Instruments folder") + " " + text
    }
    ListView {
        id: list
        objectName: "installedList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 60
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: section.rows
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            contentItem: Rectangle { implicitWidth: 4; radius: 2; color: theme.colors.border }
            background: Item {}
        }
        delegate: RowLayout {
            id: installedRow
            required property var modelData
            objectName: "installed-" + modelData.file
            width: list.width - 12
            spacing: theme.spacing
            BodyText {
                Layout.fillWidth: true
                text: installedRow.modelData.name + "  ·  " + installedRow.modelData.kind
                elide: Text.ElideRight
                font.pixelSize: TextSize.title
            }
            RemoveButton {
                objectName: "uninstall"
                Layout.alignment: Qt.AlignVCenter
                text: qsTr("Uninstall %1").arg(installedRow.modelData.name)
                iconName: "close"
                buttonHeight: 22
                help: qsTr("Uninstall “%1”: removes its .zano file from the instruments folder.").arg(installedRow.modelData.name)
                onConfirmed: section.uninstall(modelData)
            }
        }
    }
    BodyText {
        objectName: "noInstrumentsText"
        Layout.fillWidth: true
        visible: section.rows.length === 0
        text: qsTr("No installed instruments yet. Drop a .zano file here (or into the instruments folder) to install it — then it appears in the browser.")
        wrapMode: Text.WordWrap
        muted: true
    }
    BodyText {
        objectName: "messageText"
        Layout.fillWidth: true
        visible: section.message !== ""
        text: section.message
        wrapMode: Text.WordWrap
        font.pixelSize: TextSize.title
        muted: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.colors.border; opacity: 0.6 }
}
