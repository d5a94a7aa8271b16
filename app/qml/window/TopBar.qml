import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The window's top bar: product name and version, the MIDI map menu, the
// view switcher and the split Export button. `host` is the main window.
Rectangle {
    id: bar

    required property var host

    // The MIDI map menu's actions: label, MIDI action id, help sentence.
    readonly property var midiMenuActions: [
        [QT_TR_NOOP("Play / Stop"), "transport.play_stop", QT_TR_NOOP("Bind a control to start and stop the song clock (Space).")],
        [QT_TR_NOOP("Record"), "transport.record", QT_TR_NOOP("Bind a control to the Record button.")],
        [QT_TR_NOOP("Metronome"), "transport.metronome", QT_TR_NOOP("Bind a control to the metronome click on/off.")],
        [QT_TR_NOOP("Loop"), "transport.loop", QT_TR_NOOP("Bind a control to the loop on/off.")],
        [QT_TR_NOOP("Undo"), "project.undo", QT_TR_NOOP("Bind a control to Undo.")],
        [QT_TR_NOOP("Redo"), "project.redo", QT_TR_NOOP("Bind a control to Redo.")],
        [QT_TR_NOOP("Save"), "project.save", QT_TR_NOOP("Bind a control to Save the project.")],
        [QT_TR_NOOP("Next view"), "view.next", QT_TR_NOOP("Bind a control to cycle Timeline → Session → Mixer.")],
        [QT_TR_NOOP("Timeline view"), "view.timeline", QT_TR_NOOP("Bind a control to show the Timeline.")],
        [QT_TR_NOOP("Session view"), "view.session", QT_TR_NOOP("Bind a control to show the Session grid.")],
        [QT_TR_NOOP("Mixer view"), "view.mixer", QT_TR_NOOP("Bind a control to show the Mixer.")],
        [QT_TR_NOOP("Add track"), "track.add", QT_TR_NOOP("Bind a control to add a MIDI track.")]
    ]

    function ccLabel(actionId) {
        return midi ? midi.ccForTarget("action:" + actionId) : ""
    }

    height: 46
    color: "transparent"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: theme.colors.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.host.pad
        anchors.rightMargin: bar.host.pad
        spacing: theme.spacing * 1.5

        Image {
            source: "qrc:/icons/vireon-64.png"
            sourceSize.width: 28
            sourceSize.height: 28
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            smooth: true
            Accessible.ignored: true
        }
        BodyText {
            text: qsTr("Vireon")
            font.pixelSize: TextSize.brand
            font.weight: Font.DemiBold
        }
        BodyText {
            text: qsTr("Sound System")
            font.pixelSize: TextSize.brand
            font.weight: Font.Light
            muted: true
        }
        Rectangle {
            objectName: "versionPill"
            Layout.leftMargin: theme.spacing
            Layout.preferredHeight: 22
            Layout.preferredWidth: versionText.implicitWidth + 20
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: theme.colors.border
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Version") + " " + app.versionString

            BodyText {
                id: versionText
                anchors.centerIn: parent
                text: app.channel.toUpperCase() + "  ·  " + app.versionString
                font.letterSpacing: 0.6
                muted: true
            }
        }
        Item { Layout.fillWidth: true }

        FlatButton {
            id: midiMapButton
            objectName: "midiMapButton"
            visible: midi !== null
            Layout.preferredWidth: 104
            Layout.preferredHeight: 28
            readonly property bool learning: midi !== null && midi.learningAction !== ""
            readonly property bool mapping: midi !== null && midi.mapMode
            text: learning ? qsTr("Listening…") : mapping ? qsTr("Map mode") : qsTr("Map MIDI")
            selected: mapping || learning
            help: mapping || learning
                  ? qsTr("Map mode is on: click a control (an action in this menu, an effect knob, or an instrument knob) then move a knob/fader/button on your MIDI controller to bind it. Turn it off again to play.")
                  : qsTr("Map a MIDI controller to a control: turn Map mode on, then click the control you want (an action here, or an effect/instrument knob elsewhere) and move a knob, fader or button on your MIDI keyboard.")
            onClicked: {
                if (!midi.mapMode)
                    midi.setMapMode(true)
                midiMenu.popup()
            }

            FlatMenu {
                id: midiMenu
                objectName: "midiMenu"
                preferredWidth: 300
                // Escape backs out of mapping altogether: map mode off,
                // nothing left waiting for a controller.
                closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnPressOutsideParent
                Shortcut {
                    sequence: StandardKey.Cancel
                    enabled: midiMenu.opened
                    context: Qt.ApplicationShortcut
                    onActivated: {
                        if (midi.learningAction !== "")
                            midi.cancelLearn()
                        midi.setMapMode(false)
                        midiMenu.close()
                    }
                }
                FlatMenuItem {
                    text: qsTr("Finish mapping (turn map mode off)")
                    help: qsTr("Leave Map mode; mapped controllers start working again.")
                    visible: midi !== null && midi.mapMode
                    height: visible ? implicitHeight : 0
                    onTriggered: midi.setMapMode(false)
                }
                Repeater {
                    model: bar.midiMenuActions.slice(0, 4)
                    FlatMenuItem {
                        required property var modelData
                        text: qsTranslate("TopBar", modelData[0]) + bar.ccLabel(modelData[1])
                        help: qsTranslate("TopBar", modelData[2])
                        onTriggered: midi.armTarget("action:" + modelData[1])
                    }
                }
                FlatMenuSeparator {}
                Repeater {
                    model: bar.midiMenuActions.slice(4, 7)
                    FlatMenuItem {
                        required property var modelData
                        text: qsTranslate("TopBar", modelData[0]) + bar.ccLabel(modelData[1])
                        help: qsTranslate("TopBar", modelData[2])
                        onTriggered: midi.armTarget("action:" + modelData[1])
                    }
                }
                FlatMenuSeparator {}
                Repeater {
                    model: bar.midiMenuActions.slice(7, 11)
                    FlatMenuItem {
                        required property var modelData
                        text: qsTranslate("TopBar", modelData[0]) + bar.ccLabel(modelData[1])
                        help: qsTranslate("TopBar", modelData[2])
                        onTriggered: midi.armTarget("action:" + modelData[1])
                    }
                }
                FlatMenuSeparator {}
                Repeater {
                    model: bar.midiMenuActions.slice(11)
                    FlatMenuItem {
                        required property var modelData
                        text: qsTranslate("TopBar", modelData[0]) + bar.ccLabel(modelData[1])
                        help: qsTranslate("TopBar", modelData[2])
                        onTriggered: midi.armTarget("action:" + modelData[1])
                    }
                }
                FlatMenuItem {
                    text: qsTr("Cancel mapping")
                    help: qsTr("Stop waiting for a controller.")
                    enabled: midi !== null && midi.learningAction !== ""
                    onTriggered: midi.cancelLearn()
                }
            }
        }

        // View switcher
        Item {
            id: viewSwitcher
            objectName: "viewSwitcher"
            Layout.preferredHeight: 28
            Layout.preferredWidth: switcherRow.implicitWidth + 18
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("View") + " " + bar.host.viewLabels[bar.host.currentView()]
                             + qsTr(", click or double-click to switch")

            Row {
                id: switcherRow
                anchors.centerIn: parent
                spacing: 6
                BodyText {
                    text: "▸"
                    anchors.verticalCenter: parent.verticalCenter
                    color: switcherArea.containsMouse ? theme.colors.accent2 : theme.colors.textMuted
                }
                BodyText {
                    id: viewLabel
                    objectName: "viewLabel"
                    text: bar.host.viewLabels[bar.host.currentView()]
                    font.pixelSize: TextSize.subheading
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                    color: switcherArea.containsMouse ? theme.colors.accent2 : theme.colors.text
                    Behavior on color {
                        enabled: !settings.reduceMotion
                        ColorAnimation { duration: 120 }
                    }
                }
            }
            MouseArea {
                id: switcherArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                readonly property string help: qsTr("The middle area: %1 is showing. Click or double-click (or press Tab) to switch to the next view — Timeline, Session, Mixer, then Node.").arg(viewLabel.text)
                onEntered: app.helpText = help
                onExited: app.helpText = ""
                // The sentence follows the view while the pointer stays.
                onHelpChanged: if (containsMouse) app.helpText = help
                onClicked: bar.host.cycleView()
                onDoubleClicked: bar.host.cycleView()
            }
        }

        BodyText {
            objectName: "exportProgress"
            visible: project.exporting
            text: qsTr("Exporting %1/%2…").arg(project.exportDone).arg(project.exportTotal)
            color: theme.colors.accent2
        }

        // Export split button
        Rectangle {
            id: exportButton
            objectName: "exportButton"
            readonly property bool pointed: exportBody.containsMouse || exportCaret.containsMouse
            Layout.preferredHeight: 28
            Layout.preferredWidth: exportBodyLabel.implicitWidth + 24 + 26
            radius: theme.radius
            border.width: 1
            border.color: pointed ? theme.colors.accent : theme.colors.border
            color: pointed ? theme.colors.surfaceRaised : "transparent"
            Behavior on color {
                enabled: !settings.reduceMotion
                ColorAnimation { duration: 120 }
            }
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Export") + qsTr(", click the caret for choices")

            BodyText {
                id: exportBodyLabel
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Export")
                font.pixelSize: TextSize.subheading
                font.weight: Font.Medium
            }
            MouseArea {
                id: exportBody
                width: exportBodyLabel.implicitWidth + 24
                height: parent.height
                hoverEnabled: true
                onEntered: app.helpText = project.exporting
                           ? qsTr("Exporting in the background (see the message strip). Click to start a Default export again.")
                           : qsTr("Quick export: write the whole project to the default format in the exports folder. The ▾ at the right offers Default / Bulk / Custom.")
                onExited: if (exportCaret.containsMouse) app.helpText = ""
                onClicked: project.exportIds(project.defaultExportVariantId())
            }
            MouseArea {
                id: exportCaret
                anchors.right: parent.right
                width: 26
                height: parent.height
                hoverEnabled: true
                onEntered: app.helpText = qsTr("Quick export choices: Default (one file in the default format), Bulk (every export variant you ticked in Settings > Export), Custom (a set you configure).")
                onExited: if (exportBody.containsMouse) app.helpText = ""
                // Under the caret, moved left as far as the window's edge needs.
                onClicked: exportMenu.popup(exportCaret,
                                            Math.min(0, bar.host.width - 4 - exportMenu.width
                                                        - exportCaret.mapToItem(null, 0, 0).x),
                                            exportButton.height + 2)
                BodyText {
                    anchors.centerIn: parent
                    text: "▾"
                    font.pixelSize: TextSize.label
                    color: exportCaret.containsMouse ? theme.colors.accent2 : theme.colors.textMuted
                }
            }
            FlatMenu {
                id: exportMenu
                FlatMenuItem {
                    text: qsTr("Default")
                    help: qsTr("Quick export: one file in the default format set in Settings > Export.")
                    onTriggered: project.exportIds(project.defaultExportVariantId())
                }
                FlatMenuItem {
                    text: qsTr("Bulk")
                    help: qsTr("Quick export: one file for every variant you ticked in Settings > Export, queued one after another.")
                    onTriggered: project.exportIds(settings.value("export.enabled_variants"))
                }
                FlatMenuItem {
                    text: qsTr("Custom…")
                    help: qsTr("Your own export set. Open Settings > Export to tick which variants it writes, then choose Custom here.")
                    onTriggered: bar.host.openSettings("export")
                }
            }
        }
    }
}
