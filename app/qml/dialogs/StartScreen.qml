import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The welcome card of a start without a project: a new project, or the
// projects folder.
DialogCard {
    id: startScreen

    property bool dismissed: false
    // True while a dialog that must be answered first is open.
    property bool held: false

    objectName: "startScreen"
    parent: Overlay.overlay
    z: 190
    cardWidth: 440
    cardHeight: 210
    backdropOpacity: 0.6
    visible: !dismissed && !app.demoMode && project.filePath === "" && app.startupMs >= 0
             && !held
    onVisibleChanged: if (visible) card.forceActiveFocus()
    onEscapePressed: dismissed = true
    contentSpacing: theme.spacing * 0.8

    BodyText {
        text: qsTr("Welcome to Vireon")
        font.pixelSize: TextSize.display
        font.weight: Font.DemiBold
    }
    BodyText {
        Layout.fillWidth: true
        text: qsTr("A cross-platform DAW for making music with built-in instruments, effects and a visual instrument designer.")
        wrapMode: Text.WordWrap
        muted: true
    }
    Item { Layout.preferredHeight: 2 }
    RowLayout {
        spacing: theme.spacing
        FlatButton {
            objectName: "startNew"
            text: qsTr("Start a new project")
            primary: true
            help: qsTr("Begin with a blank project and add tracks, instruments and clips.")
            onClicked: {
                project.newProject()
                startScreen.dismissed = true
            }
        }
        FlatButton {
            text: qsTr("Open my projects folder")
            help: qsTr("Open the folder that holds your saved projects — double-click one to open it, or drag a .virproj onto the window.")
            onClicked: {
                project.openProjectsFolder()
                startScreen.dismissed = true
            }
        }
    }
    BodyText {
        Layout.fillWidth: true
        text: qsTr("Saved projects live in: %1").arg(project.projectsDirectory)
        wrapMode: Text.WrapAnywhere
        font.pixelSize: TextSize.small
        muted: true
    }
}
