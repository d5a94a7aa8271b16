import QtQuick
import QtQuick.Layouts

// "My themes" on the Appearance page: export the theme in use into the
// export folder, import a theme file found there, remove one of your own.
ColumnLayout {
    id: section

    readonly property var userThemes: (theme.themeIds || []).filter(id => theme.isUserTheme(id))

    function removeUserTheme(id) {
        // The program leaves the theme before its file goes.
        if (settings.value("appearance.custom_theme") === id)
            settings.setValue("appearance.custom_theme", "")
        theme.removeTheme(id)
    }

    onVisibleChanged: if (visible) theme.refreshImportFiles()
    Component.onCompleted: if (visible) theme.refreshImportFiles()

    spacing: theme.spacing * 1.5

    BodyText {
        text: qsTr("My themes")
        font.pixelSize: TextSize.subheading
        font.weight: Font.Medium
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        FlatButton {
            objectName: "exportThemeButton"
            text: qsTr("Export this theme")
            help: qsTr("Saves the theme you are using as a small text file in the export folder, to share it or keep a copy.")
            onClicked: theme.exportTheme(theme.currentId)
        }
        FlatButton {
            objectName: "openFolderButton"
            text: qsTr("Open folder")
            help: qsTr("Opens the export folder. Put theme files there to import them.")
            onClicked: theme.openExportFolder()
        }
        FlatButton {
            objectName: "refreshButton"
            text: qsTr("Refresh")
            help: qsTr("Look for theme files in the export folder again.")
            onClicked: theme.refreshImportFiles()
        }
        Item { Layout.fillWidth: true }
    }
    MonoText {
        objectName: "folderText"
        Layout.fillWidth: true
        text: theme.exportDirectory || ""
        elide: Text.ElideMiddle
        font.pixelSize: TextSize.label
        muted: true
        Accessible.name: qsTr("Export folder") + " " + text
    }
    Repeater {
        model: theme.importFiles || []
        delegate: RowLayout {
            id: fileRow
            required property var modelData
            objectName: "file-" + modelData
            Layout.fillWidth: true
            spacing: theme.spacing
            BodyText {
                Layout.fillWidth: true
                text: fileRow.modelData
                elide: Text.ElideRight
                font.pixelSize: TextSize.title
            }
            FlatButton {
                objectName: "importButton"
                implicitHeight: 28
                text: qsTr("Import")
                help: qsTr("Checks %1 and adds it to your themes. A theme with the same id as an existing one is refused.").arg(fileRow.modelData)
                onClicked: theme.importTheme(modelData)
            }
        }
    }
    BodyText {
        objectName: "emptyFolderText"
        Layout.fillWidth: true
        visible: (theme.importFiles || []).length === 0
        text: qsTr("No theme files in the export folder yet. Export one, or copy a theme file into the folder.")
        wrapMode: Text.WordWrap
        muted: true
    }
    Repeater {
        model: section.userThemes
        delegate: RowLayout {
            required property var modelData
            objectName: "theme-" + modelData
            Layout.fillWidth: true
            spacing: theme.spacing
            BodyText {
                Layout.fillWidth: true
                text: qsTr("Your theme: %1").arg(theme.nameForId(modelData))
                elide: Text.ElideRight
                font.pixelSize: TextSize.title
                muted: true
            }
            RemoveButton {
                objectName: "removeTheme"
                help: qsTr("Deletes this theme from your themes folder. The exported file, if any, stays where it is.")
                onConfirmed: section.removeUserTheme(modelData)
            }
        }
    }
    BodyText {
        objectName: "fileMessage"
        Layout.fillWidth: true
        visible: (theme.fileMessage || "") !== ""
        text: theme.fileMessage || ""
        wrapMode: Text.WordWrap
        font.pixelSize: TextSize.title
        color: theme.fileProblem ? theme.colors.warning : theme.colors.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.colors.border; opacity: 0.6 }
}
