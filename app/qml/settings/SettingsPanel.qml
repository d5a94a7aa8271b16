import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings sheet: a modal card over the whole window with a rail of pages
// and a search box on the left and the chosen page on the right. The rows of
// every page come from the settings registry (one SettingRow per setting);
// some pages carry a section of their own above the rows.
Item {
    id: sheet
    objectName: "settingsPanel"

    property string page: "appearance"
    property string selectedTrack: ""
    property bool showAdvanced: false

    readonly property string searchText: searchInput.text
    readonly property bool searching: searchText.trim() !== ""
    readonly property var rows: {
        settings.revision
        if (searching)
            return settings.search(searchText, showAdvanced)
        if (page === "about")
            return []
        return settings.entries(page, showAdvanced)
    }
    readonly property bool pageHasAdvanced: {
        settings.revision
        if (searching || page === "about")
            return true
        return settings.hasAdvanced(page)
    }
    readonly property string pageTitle: {
        if (searching)
            return qsTr("Search results")
        if (page === "about")
            return qsTr("About Vireon Sound System")
        if (page === "shortcuts")
            return qsTr("Keys & Shortcuts")
        const found = settings.categories.find(c => c.id === page)
        return found ? found.label : ""
    }
    readonly property bool showsList: searching || (page !== "about" && page !== "shortcuts")
    readonly property string emptyText: {
        if (rows.length > 0 || !showsList)
            return ""
        if (searching)
            return qsTr("No settings match that word.")
        if (page === "audio" || page === "midi" || page === "instrument")
            return ""
        return qsTr("Nothing here yet.")
    }

    function openPage(name) {
        if (typeof name === "string" && name !== "")
            page = name
        visible = true
        card.forceActiveFocus()
    }

    function close() {
        visible = false
        searchInput.text = ""
    }

    function refreshDevicesFor(name) {
        if (name === "audio")
            audio.refreshDevices()
        else if (name === "midi")
            midi.refreshDevices()
    }

    function showPage(id) {
        searchInput.text = ""
        page = id
    }

    visible: false
    onPageChanged: if (visible) refreshDevicesFor(page)
    onVisibleChanged: if (visible) refreshDevicesFor(page)

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: theme.colors.background
        opacity: 0.82
    }

    MouseArea {
        objectName: "backdropArea"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onClicked: sheet.close()
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        width: Math.min(1000, sheet.width - 48)
        height: Math.min(660, sheet.height - 48)
        color: theme.colors.surface
        border.width: 1
        border.color: theme.colors.border
        radius: theme.radius * 1.4
        clip: true
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Settings")

        Keys.onEscapePressed: sheet.close()
        // Escape stops here, so window shortcuts do not see it.
        Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Escape

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        RowLayout {
            anchors.fill: parent
            spacing: 0

            ColumnLayout {
                objectName: "rail"
                Layout.preferredWidth: 200
                Layout.minimumWidth: 200
                Layout.maximumWidth: 200
                Layout.fillHeight: true
                Layout.margins: theme.spacing * 2.5
                spacing: theme.spacing

                BodyText {
                    objectName: "sheetTitle"
                    text: qsTr("Settings")
                    font.pixelSize: TextSize.readout
                    font.weight: Font.DemiBold
                }

                Rectangle {
                    objectName: "searchBox"
                    Layout.topMargin: theme.spacing
                    Layout.fillWidth: true
                    implicitHeight: 36
                    radius: theme.radius
                    color: theme.colors.surfaceRaised
                    border.width: 1
                    border.color: searchInput.activeFocus ? theme.colors.accent : theme.colors.border

                    TextInput {
                        id: searchInput
                        objectName: "searchInput"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        font.family: theme.fontFamily
                        font.pixelSize: TextSize.subheading
                        color: theme.colors.text
                        selectionColor: theme.colors.accent
                        selectedTextColor: theme.colors.onAccent
                        clip: true
                        activeFocusOnTab: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: qsTr("Search settings")
                        onActiveFocusChanged: if (activeFocus) app.helpText = qsTr("Type a word to find a setting on any page.")

                        Text {
                            objectName: "searchPlaceholder"
                            anchors.fill: parent
                            verticalAlignment: Text.AlignVCenter
                            visible: searchInput.text === "" && !searchInput.activeFocus
                            text: qsTr("Search settings")
                            textFormat: Text.PlainText
                            font: searchInput.font
                            color: theme.colors.textMuted
                        }
                    }
                }

                Repeater {
                    model: settings.categories
                    delegate: FlatButton {
                        required property var modelData
                        objectName: "rail-" + modelData.id
                        Layout.fillWidth: true
                        text: modelData.label
                        textAlign: Text.AlignLeft
                        selected: !sheet.searching && sheet.page === modelData.id
                        help: qsTr("Show the %1 settings.").arg(modelData.label)
                        onClicked: sheet.showPage(modelData.id)
                    }
                }

                FlatButton {
                    objectName: "rail-shortcuts"
                    Layout.fillWidth: true
                    text: qsTr("Keys & Shortcuts")
                    textAlign: Text.AlignLeft
                    selected: !sheet.searching && sheet.page === "shortcuts"
                    help: qsTr("See and change what each key does.")
                    onClicked: sheet.showPage("shortcuts")
                }
                FlatButton {
                    objectName: "rail-about"
                    Layout.fillWidth: true
                    text: qsTr("About")
                    textAlign: Text.AlignLeft
                    selected: !sheet.searching && sheet.page === "about"
                    help: qsTr("Version, licence and credits.")
                    onClicked: sheet.showPage("about")
                }

                Item { Layout.fillHeight: true }
            }

            Rectangle {
                objectName: "divider"
                Layout.fillHeight: true
                implicitWidth: 1
                color: theme.colors.border
            }

            ColumnLayout {
                objectName: "pageColumn"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: theme.spacing * 3
                spacing: theme.spacing * 1.5

                RowLayout {
                    Layout.fillWidth: true
                    spacing: theme.spacing * 1.5

                    BodyText {
                        objectName: "pageTitle"
                        Layout.fillWidth: true
                        text: sheet.pageTitle
                        elide: Text.ElideRight
                        font.pixelSize: TextSize.banner
                        font.weight: Font.DemiBold
                    }
                    BodyText {
                        objectName: "restartNotice"
                        visible: settings.restartNeeded
                        text: qsTr("Restart Vireon to apply all changes")
                        color: theme.colors.warning
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    FlatButton {
                        objectName: "closeButton"
                        text: qsTr("Close")
                        implicitHeight: 32
                        help: qsTr("Close the settings (Esc).")
                        onClicked: sheet.close()
                    }
                }

                Loader {
                    objectName: "shortcutsSection"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: active
                    active: !sheet.searching && sheet.page === "shortcuts"
                    sourceComponent: shortcutsComponent
                }
                Component {
                    id: shortcutsComponent
                    ShortcutsSection {}
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // On the Instrument page the patches scroll here, above the installed
                    // instruments: as tall as they are, up to 400 px.
                    Layout.minimumHeight: !sheet.searching && sheet.page === "instrument"
                                          ? Math.max(260, Math.min(400, list.contentHeight + 2)) : 0
                    visible: sheet.showsList

                    ListView {
                        id: list
                        objectName: "rowsList"
                        anchors.fill: parent
                        clip: true
                        spacing: 0
                        boundsBehavior: Flickable.StopAtBounds
                        model: sheet.rows
                        // No current row: the view stays at the page's top, section included.
                        currentIndex: -1
                        // A page opens at its top, section included, and stays there while
                        // its section grows (a device list filling in), until scrolled.
                        property bool keepTop: true
                        function toTopIfKept() {
                            if (keepTop)
                                positionViewAtBeginning()
                        }
                        onMovementEnded: keepTop = contentY <= originY + 1
                        onOriginYChanged: Qt.callLater(toTopIfKept)
                        onContentHeightChanged: Qt.callLater(toTopIfKept)
                        Connections {
                            target: sheet
                            function onPageChanged() {
                                list.keepTop = true
                                Qt.callLater(list.toTopIfKept)
                            }
                            function onVisibleChanged() {
                                list.keepTop = true
                                Qt.callLater(list.toTopIfKept)
                            }
                        }
                        activeFocusOnTab: false
                        ScrollBar.vertical: ScrollBar {
                            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            contentItem: Rectangle {
                                implicitWidth: 4
                                radius: 2
                                color: theme.colors.border
                            }
                            background: Item {}
                        }
                        // The page's own section scrolls with its rows.
                        header: Column {
                            objectName: "pageSections"
                            width: list.width - 12
                            spacing: theme.spacing * 1.5
                            bottomPadding: sheet.searching ? 0 : theme.spacing * 1.5
                            ViewSlot {
                                objectName: "audioSection"
                                sourceComponent: AudioSection {}
                                width: parent.width
                                visible: !sheet.searching && sheet.page === "audio"
                            }
                            ViewSlot {
                                objectName: "themeFilesSection"
                                sourceComponent: ThemeFilesSection {}
                                width: parent.width
                                visible: !sheet.searching && sheet.page === "appearance"
                            }
                            ViewSlot {
                                objectName: "midiSection"
                                sourceComponent: MidiSection {}
                                width: parent.width
                                visible: !sheet.searching && sheet.page === "midi"
                            }
                            ViewSlot {
                                objectName: "exportSection"
                                sourceComponent: ExportSection {}
                                width: parent.width
                                visible: !sheet.searching && sheet.page === "export"
                            }
                            ViewSlot {
                                objectName: "patchFilesSection"
                                width: parent.width
                                visible: !sheet.searching && sheet.page === "instrument"
                                sourceComponent: PatchFilesSection { trackId: sheet.selectedTrack }
                            }
                        }
                        delegate: SettingRow {
                            required property var modelData
                            objectName: "row-" + modelData.id
                            entry: modelData
                            width: list.width - 12
                        }
                    }

                    BodyText {
                        objectName: "emptyText"
                        anchors.centerIn: parent
                        visible: sheet.emptyText !== ""
                        text: sheet.emptyText
                        font.pixelSize: TextSize.subheading
                        muted: true
                    }
                }

                ViewSlot {
                    objectName: "instrumentsSection"
                    sourceComponent: InstrumentsSection {}
                    Layout.fillWidth: true
                    Layout.fillHeight: status === Loader.Ready
                    Layout.minimumHeight: status === Loader.Ready ? 120 : 0
                    visible: !sheet.searching && sheet.page === "instrument"
                }
                ColumnLayout {
                    objectName: "aboutPage"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: !sheet.searching && sheet.page === "about"
                    spacing: theme.spacing * 1.5

                    BodyText {
                        objectName: "versionText"
                        text: qsTr("Version %1").arg(app.versionString)
                        font.pixelSize: TextSize.headline
                        font.weight: Font.Medium
                    }
                    BodyText {
                        Layout.fillWidth: true
                        text: qsTr("Vireon Sound System may be used to make, play and publish music, at home, on stage and in the studio, for free or for pay. It comes without any warranty.")
                        wrapMode: Text.WordWrap
                        lineHeight: 1.3
                        font.pixelSize: TextSize.subheading
                        muted: true
                    }
                    BodyText {
                        Layout.fillWidth: true
                        text: qsTr("Everything you create with it (songs, recordings, exports, presets and themes) is yours alone.")
                        wrapMode: Text.WordWrap
                        lineHeight: 1.3
                        font.pixelSize: TextSize.subheading
                    }
                    BodyText {
                        Layout.fillWidth: true
                        text: qsTr("The interface is built with the Qt toolkit, used under the GNU Lesser General Public License version 3.")
                        wrapMode: Text.WordWrap
                        lineHeight: 1.3
                        font.pixelSize: TextSize.title
                        muted: true
                    }
                    MonoText {
                        objectName: "settingsFileText"
                        Layout.fillWidth: true
                        text: qsTr("Settings file: %1").arg(settings.filePath)
                        elide: Text.ElideMiddle
                        font.pixelSize: TextSize.label
                        muted: true
                    }
                    Item { Layout.fillHeight: true }
                }

                // The footer stays while the page scrolls above it: a rule
                // shows where the page ends, so a line cut there reads as
                // scrolled, not as lying under the footer.
                Rectangle {
                    objectName: "footerRule"
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: theme.colors.border
                    visible: footer.visible
                }
                RowLayout {
                    id: footer
                    objectName: "footer"
                    Layout.fillWidth: true
                    spacing: theme.spacing * 1.5
                    visible: sheet.pageHasAdvanced && sheet.page !== "about" && sheet.page !== "shortcuts"

                    Toggle {
                        objectName: "advancedToggle"
                        checked: sheet.showAdvanced
                        name: qsTr("Show advanced settings")
                        help: qsTr("Also show rarely needed settings.")
                        onToggled: (value) => sheet.showAdvanced = value
                    }
                    BodyText {
                        text: qsTr("Show advanced settings")
                        font.pixelSize: TextSize.title
                        muted: true
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
