import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The browser: the project's name and status, one search box and four tabs
// of things to put on tracks. It never edits a track itself: each request
// goes to the host window through a signal.
Panel {
    id: panel
    objectName: "browserPanel"

    property string selectedTrack: ""
    property string bankMessage: ""
    property bool saveBankOpen: false
    property int tab: 0

    // The search as the lists apply it: trimmed, lower case, and settled
    // for `searchDelay` ms, so typing never waits for a rebuild.
    property string query: ""
    property int searchDelay: 150
    readonly property string searchText: search.text
    readonly property var lists: [instrumentTab, effectList, sampleList, contentList]

    signal loadInstrument(string patchName)
    signal loadInstrumentPreset(string patchName, string presetName)
    signal loadBankPreset(string bankSource, string patchName, string presetName)
    signal loadEffect(string deviceId, string presetName)
    signal loadSample(string fileName)
    signal openContentDemo(string key)
    signal setContentPreset(string key)
    signal loadContentSample(string key)
    signal loadContentKit(string key)

    function openBankSave() {
        saveBankOpen = true
        // The field empties itself on opening; an open field is emptied too.
        instrumentTab.clearBankName()
    }

    // Applies the typed search now instead of after the pause.
    function flushSearch() {
        searchTimer.stop()
        query = search.text.trim().toLowerCase()
    }

    clip: true

    onTabChanged: if (tab === 2) project.refreshSamples()

    Timer {
        id: searchTimer
        objectName: "searchTimer"
        interval: panel.searchDelay
        onTriggered: panel.flushSearch()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1.5 * theme.spacing
        spacing: theme.spacing

        RowLayout {
            Layout.fillWidth: true
            BodyText {
                text: qsTr("PROJECT")
                color: theme.colors.accent2
                font.pixelSize: TextSize.label
                font.weight: Font.DemiBold
                font.letterSpacing: 1.6
            }
            Item { Layout.fillWidth: true }
            BodyText {
                objectName: "unsavedText"
                visible: project.dirty
                // Stays while auto-save cannot write its copy; the status
                // line below says why.
                text: project.autoSaveFailed ? qsTr("● unsaved, not auto-saved") : qsTr("● unsaved")
                color: theme.colors.warning
                font.pixelSize: TextSize.label
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing

            FlatTextField {
                objectName: "nameField"
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                implicitHeight: 28
                text: project.name
                placeholderText: qsTr("Project name")
                help: qsTr("The name of your song. Press Enter to keep the change (it can be undone).")
                onEdited: (finalText) => project.renameProject(finalText)
            }
            BodyText {
                objectName: "unsavedMark"
                visible: project.dirty
                Layout.preferredHeight: 28
                verticalAlignment: Text.AlignVCenter
                text: "*"
                color: theme.colors.warning
                font.pixelSize: TextSize.display
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("unsaved changes")
            }
        }

        BodyText {
            objectName: "statusLine"
            visible: project.message !== ""
            Layout.fillWidth: true
            text: project.message
            color: project.problem ? theme.colors.warning : theme.colors.textMuted
            font.pixelSize: TextSize.label
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            implicitHeight: 1
            color: theme.colors.border
        }

        FlatTextField {
            id: search
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.minimumWidth: 40
            implicitHeight: 30
            placeholderText: panel.tab === 0 ? qsTr("Search instruments")
                             : panel.tab === 1 ? qsTr("Search effects and presets")
                             : qsTr("Search samples")
            help: qsTr("Type part of a name or a kind (synth, bass, pad, drums, delay, reverb...) to filter the list.")
            onTextChanged: searchTimer.restart()
        }

        // The tabs keep their full look (label plus 16 px, letter spacing)
        // where the column has room; in a narrower column they close up to
        // at least 8 px of padding each, and where even that does not fit the
        // row scrolls sideways, the chosen tab kept in view. No label is cut.
        Flickable {
            id: tabStrip
            objectName: "tabStrip"
            Layout.fillWidth: true
            implicitHeight: 24
            clip: true
            contentWidth: tabRow.width
            contentHeight: height
            interactive: contentWidth > width + 0.5
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            boundsMovement: Flickable.StopAtBounds

            function showCurrent() {
                const tab = tabs.itemAt(panel.tab)
                if (!tab)
                    return
                const most = Math.max(0, contentWidth - width)
                if (tab.x < contentX)
                    contentX = tab.x
                else if (tab.x + tab.width > contentX + width)
                    contentX = Math.min(most, tab.x + tab.width - width)
                contentX = Math.max(0, Math.min(most, contentX))
            }
            onWidthChanged: showCurrent()
            onContentWidthChanged: showCurrent()
            Connections {
                target: panel
                function onTabChanged() { tabStrip.showCurrent() }
            }

            ScrollBar.horizontal: ScrollBar {
                objectName: "tabScrollBar"
                policy: tabStrip.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                height: 4
                padding: 0
                background: null
                contentItem: Rectangle {
                    implicitHeight: 4
                    radius: 2
                    color: theme.colors.border
                }
            }

            Row {
                id: tabRow
                objectName: "tabRow"

                property real fullWidth: 0
                property real tightLabels: 0
                readonly property bool tight: fullWidth > tabStrip.width
                readonly property real tightPadding: Math.max(8, Math.min(16, (tabStrip.width - tightLabels) / 4))

                function measure() {
                    let full = 0
                    let labels = 0
                    for (let i = 0; i < tabs.count; ++i) {
                        const tab = tabs.itemAt(i)
                        if (!tab)
                            continue
                        full += tab.fullWidth
                        labels += tab.tightLabel
                    }
                    fullWidth = full
                    tightLabels = labels
                }

                Repeater {
                    id: tabs
                    model: [
                        { label: qsTr("INSTRUMENTS"), help: qsTr("Instruments to play and to put on MIDI tracks, listed by kind.") },
                        { label: qsTr("EFFECTS"), help: qsTr("Effects (with presets) to put on any track.") },
                        { label: qsTr("SAMPLES"), help: qsTr("Sound files (.wav) from your samples folder, to drop on an audio track.") },
                        { label: qsTr("LIBRARY"), help: qsTr("The Content Library: the official presets, kits, and demo projects (from a content folder), if one is set up. Double-click a demo project to open it.") },
                    ]

                    Item {
                        id: tabItem
                        required property var modelData
                        required property int index
                        objectName: "tab_" + index
                        readonly property bool current: panel.tab === index
                        readonly property real fullWidth: full.advanceWidth + 16
                        readonly property real tightLabel: tightMetrics.advanceWidth
                        width: tabRow.tight ? tightLabel + tabRow.tightPadding : fullWidth
                        height: 24
                        onFullWidthChanged: tabRow.measure()
                        onTightLabelChanged: tabRow.measure()
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.label

                        TextMetrics {
                            id: full
                            text: tabItem.modelData.label
                            font.family: theme.fontFamily
                            font.pixelSize: TextSize.small
                            font.weight: Font.DemiBold
                            font.letterSpacing: 1.0
                        }
                        TextMetrics {
                            id: tightMetrics
                            text: tabItem.modelData.label
                            font.family: theme.fontFamily
                            font.pixelSize: TextSize.small
                            font.weight: Font.DemiBold
                        }
                        BodyText {
                            id: tabLabel
                            objectName: "tabLabel"
                            anchors.centerIn: parent
                            text: tabItem.modelData.label
                            color: parent.current ? theme.colors.accent2 : theme.colors.textMuted
                            font.pixelSize: TextSize.small
                            font.weight: Font.DemiBold
                            font.letterSpacing: tabRow.tight ? 0 : 1.0
                        }
                        Rectangle {
                            visible: parent.current
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            color: theme.colors.accent2
                        }
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onEntered: app.helpText = modelData.help
                            onExited: if (app.helpText === modelData.help) app.helpText = ""
                            onClicked: panel.tab = index
                        }
                    }
                }
            }
        }

        InstrumentList {
            id: instrumentTab
            objectName: "instrumentTab"
            panel: panel
            query: panel.query
            visible: panel.tab === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        EffectList {
            id: effectList
            objectName: "effectList"
            panel: panel
            query: panel.query
            visible: panel.tab === 1
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 1
            Layout.minimumHeight: 60
        }

        SampleList {
            id: sampleList
            objectName: "sampleList"
            panel: panel
            query: panel.query
            visible: panel.tab === 2
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 1
            Layout.minimumHeight: 60
        }

        ContentList {
            id: contentList
            objectName: "contentList"
            panel: panel
            query: panel.query
            visible: panel.tab === 3
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 1
            Layout.minimumHeight: 60
        }
    }
}
