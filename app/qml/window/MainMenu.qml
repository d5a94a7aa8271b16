import QtQuick
import QtQuick.Controls

// The menu bar: File, Edit, View, Options and Help, the home of the one-off
// commands. Every item calls what the window's buttons, the palette and the
// shortcuts already call: an item that names an action runs it through the
// window's runAction (or, for a clip, the timeline's own command) and shows
// the action registry's words for the menu bar; the keys written beside the
// items are labels only. F10 puts the keyboard on "File".
MenuBar {
    id: bar

    required property var host

    readonly property var timeline: host ? host.timelineView : null
    readonly property bool hasClip: timeline !== null && timeline !== undefined && timeline.selectedClip !== ""

    function showDetailOn(view, tab) {
        host.showDetail = true
        if (!host.detailView)
            return
        if (view !== "")
            host.detailView.showInstrumentView(view)
        host.detailView.tab = tab
    }

    // Puts the keyboard on the first title, from where the arrows walk the bar.
    function focusFirst() {
        const first = itemAt(0)
        if (first)
            first.forceActiveFocus(Qt.MenuBarFocusReason)
    }

    // Qt 6.4's bar still counts a menu closed with Escape as open while the
    // pointer rests on its title, so the next click on the title would only
    // close it again. Once such a menu has closed, the title's own trigger
    // tells the bar so (it opens nothing); the keyboard stays where it was.
    function releaseTitle(menu) {
        for (let i = 0; i < count; ++i) {
            const title = itemAt(i)
            if (menuAt(i) !== menu || !title || !title.hovered || !title.highlighted
                    || title.activeFocus || menu.visible)
                continue
            const holder = Window.activeFocusItem
            title.triggered()
            if (menu.visible)
                menu.close()
            if (holder)
                holder.forceActiveFocus()
        }
    }

    implicitHeight: 30

    Shortcut {
        sequence: "F10"
        context: Qt.WindowShortcut
        enabled: !(bar.host && bar.host.typing === true)
        onActivated: bar.focusFirst()
    }

    background: Rectangle {
        implicitHeight: 30
        color: theme.colors.surface
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: theme.colors.border
        }
    }

    delegate: MenuBarItem {
        id: title
        implicitHeight: 30
        leftPadding: 12
        rightPadding: 12
        focusPolicy: Qt.TabFocus
        Accessible.name: text
        contentItem: BodyText {
            text: title.text
            font.pixelSize: TextSize.subheading
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: title.highlighted || title.activeFocus ? theme.colors.surfaceRaised : "transparent"
        }
    }

    FlatMenu {
        id: fileMenu
        objectName: "fileMenu"
        onClosed: bar.releaseTitle(fileMenu)
        title: qsTr("File")
        actionMenu: "menu_bar"

        FlatMenuItem {
            objectName: "newProject"
            actionId: "project.new"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenu {
            id: openMenu
            objectName: "openMenu"
            title: qsTr("Open project")
            onAboutToShow: project.refreshProjects()

            Instantiator {
                model: project.projectFiles
                delegate: FlatMenuItem {
                    required property string modelData
                    text: modelData.replace(".virproj", "")
                    help: qsTr("Open %1").arg(modelData)
                    onTriggered: project.openProject(modelData)
                }
                onObjectAdded: (index, object) => openMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => openMenu.removeItem(object)
            }
            FlatMenuItem {
                objectName: "noProjects"
                text: qsTr("No saved projects yet")
                enabled: false
                visible: project.projectFiles.length === 0
                height: visible ? implicitHeight : 0
            }
        }
        FlatMenuItem {
            objectName: "save"
            actionId: "project.save"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            actionId: "project.save_as"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuSeparator {}
        FlatMenu {
            objectName: "exportMenu"
            title: qsTr("Export")
            FlatMenuItem {
                text: qsTr("Default")
                help: qsTr("One file in the default format set in Settings > Export.")
                onTriggered: project.exportIds(project.defaultExportVariantId())
            }
            FlatMenuItem {
                text: qsTr("Bulk")
                help: qsTr("One file for every variant you ticked in Settings > Export, queued one after another.")
                onTriggered: project.exportIds(settings.value("export.enabled_variants"))
            }
            FlatMenuItem {
                text: qsTr("MIDI file")
                help: qsTr("Write the song's notes as a .mid file, so another program can open the music. A MIDI file holds the notes, not the sound: it plays with the other program's own instruments.")
                onTriggered: project.exportMidi()
            }
            FlatMenuItem {
                text: qsTr("Custom…")
                help: qsTr("Your own export set. Open Settings > Export to tick which variants it writes, then choose Custom here.")
                onTriggered: bar.host.openSettings("export")
            }
        }
        FlatMenuItem {
            text: qsTr("Open exports folder")
            help: qsTr("Open the folder where rendered files are saved.")
            onTriggered: project.openExportsFolder()
        }
        FlatMenuItem {
            text: qsTr("Show samples folder")
            help: qsTr("Open the folder for your sound files: copy .wav files into it and they appear in the browser's SAMPLES list.")
            onTriggered: project.openSamplesFolder()
        }
        FlatMenuItem {
            text: qsTr("Show projects folder")
            help: qsTr("Open the folder that holds your saved projects.")
            onTriggered: project.openProjectsFolder()
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "quit"
            actionId: "app.quit"
            onTriggered: bar.host.runAction(actionId)
        }
    }

    FlatMenu {
        id: editMenu
        objectName: "editMenu"
        onClosed: bar.releaseTitle(editMenu)
        title: qsTr("Edit")
        actionMenu: "menu_bar"

        FlatMenuItem {
            objectName: "undo"
            text: project.canUndo ? qsTr("Undo %1").arg(project.undoText) : actionEntry.text
            actionId: "edit.undo"
            enabled: project.canUndo
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "redo"
            text: project.canRedo ? qsTr("Redo %1").arg(project.redoText) : actionEntry.text
            actionId: "edit.redo"
            enabled: project.canRedo
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "split"
            actionId: "edit.split_at_cursor"
            enabled: bar.hasClip
            onTriggered: bar.timeline.splitAtPlayhead()
        }
        FlatMenuItem {
            objectName: "duplicate"
            actionId: "edit.duplicate"
            enabled: bar.hasClip
            onTriggered: bar.timeline.duplicateSelectedClip()
        }
        FlatMenuItem {
            objectName: "deleteClip"
            actionId: "edit.delete"
            enabled: bar.hasClip
            onTriggered: bar.timeline.deleteSelectedClip()
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "addMidi"
            actionId: "tracks.new_midi"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "addAudio"
            actionId: "tracks.new_audio"
            onTriggered: bar.host.runAction(actionId)
        }
    }

    FlatMenu {
        id: viewMenu
        objectName: "viewMenu"
        onClosed: bar.releaseTitle(viewMenu)
        title: qsTr("View")
        actionMenu: "menu_bar"

        FlatMenuItem {
            objectName: "browser"
            actionId: "view.toggle_browser"
            checkable: true
            checked: bar.host.showBrowser
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "detail"
            actionId: "view.toggle_detail"
            checkable: true
            checked: bar.host.showDetail
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "timelineView"
            text: qsTr("Timeline view")
            keys: "Tab"
            checkable: true
            checked: bar.host.currentView() === "timeline"
            help: qsTr("The arrangement: clips along a ruler on each track.")
            onTriggered: bar.host.setView("timeline")
        }
        FlatMenuItem {
            objectName: "sessionView"
            actionId: "view.switch_clip_launcher_timeline"
            checkable: true
            checked: bar.host.currentView() === "session"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "mixerView"
            actionId: "view.toggle_mixer"
            checkable: true
            checked: bar.host.currentView() === "mixer"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "nodeView"
            actionId: "view.toggle_node"
            checkable: true
            checked: bar.host.currentView() === "node"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "helpStrip"
            text: qsTr("Help strip")
            checkable: true
            checked: settings.showHelpStrip
            help: qsTr("Show or hide the line at the bottom that explains whatever you point at.")
            onTriggered: settings.setValue("appearance.show_help_strip", !settings.showHelpStrip)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "instrumentTab"
            text: qsTr("Instrument tab")
            help: qsTr("Play the instrument on keys or pads, shape its sound, grid or effects.")
            onTriggered: bar.showDetailOn("", 0)
        }
        FlatMenuItem {
            objectName: "stepGrid"
            text: qsTr("Step grid")
            help: qsTr("Program a pattern by clicking squares on the instrument's grid (the piano roll).")
            onTriggered: bar.showDetailOn("grid", 0)
        }
        FlatMenuItem {
            objectName: "effects"
            text: qsTr("Effects (FX)")
            help: qsTr("See and edit the effects on the selected track.")
            onTriggered: bar.showDetailOn("fx", 0)
        }
        FlatMenuItem {
            objectName: "logTab"
            text: qsTr("Log tab")
            help: qsTr("The flight recorder: what the app has been doing.")
            onTriggered: bar.showDetailOn("", 1)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "zoomIn"
            actionId: "view.zoom_in"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            objectName: "zoomOut"
            actionId: "view.zoom_out"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "openPalette"
            actionId: "app.command_palette"
            onTriggered: bar.host.runAction(actionId)
        }
    }

    FlatMenu {
        id: optionsMenu
        objectName: "optionsMenu"
        onClosed: bar.releaseTitle(optionsMenu)
        title: qsTr("Options")
        actionMenu: "menu_bar"

        FlatMenuItem {
            objectName: "settings"
            actionId: "app.settings"
            onTriggered: bar.host.runAction(actionId)
        }
        FlatMenuItem {
            text: qsTr("Audio device…")
            help: qsTr("Choose the sound card, sample rate and buffer size.")
            onTriggered: bar.host.openSettings("audio")
        }
        FlatMenuItem {
            text: qsTr("MIDI keyboard…")
            help: qsTr("Choose a MIDI keyboard or controller.")
            onTriggered: bar.host.openSettings("midi")
        }
        FlatMenuSeparator {}
        FlatMenu {
            id: themeMenu
            objectName: "themeMenu"
            title: qsTr("Theme")

            Instantiator {
                model: theme.themeIds
                delegate: FlatMenuItem {
                    required property string modelData
                    objectName: "theme-" + modelData
                    text: theme.nameForId(modelData)
                    checkable: true
                    checked: theme.currentId === modelData
                    help: qsTr("Switch the look of the whole app to “%1”. Colours come from a theme file, so you can add your own.").arg(theme.nameForId(modelData))
                    onTriggered: bar.host.pickTheme(modelData)
                }
                onObjectAdded: (index, object) => themeMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => themeMenu.removeItem(object)
            }
        }
        FlatMenuSeparator {}
        FlatMenuItem {
            objectName: "metronome"
            text: qsTr("Metronome")
            checkable: true
            checked: transport.metronome
            help: qsTr("A click on every beat while the clock runs.")
            onTriggered: transport.setMetronome(!transport.metronome)
        }
        FlatMenuItem {
            objectName: "loop"
            actionId: "transport.loop_toggle"
            checkable: true
            checked: transport.loopEnabled
            onTriggered: bar.host.runAction(actionId)
        }
    }

    FlatMenu {
        id: helpMenu
        objectName: "helpMenu"
        onClosed: bar.releaseTitle(helpMenu)
        title: qsTr("Help")
        actionMenu: "menu_bar"

        FlatMenuItem {
            text: qsTr("About Vireon")
            help: qsTr("The version, licence and credits.")
            onTriggered: bar.host.openSettings("about")
        }
        FlatMenuItem {
            text: qsTr("Report a Bug…")
            help: qsTr("Send a bug report to the Vireon bug-tracker, with a description and any files that help (a project, a screenshot, the log).")
            onTriggered: bar.host.openReportBug()
        }
        FlatMenuItem {
            text: qsTr("Open log folder")
            help: qsTr("Open the folder that holds vireon.log, the file you would attach to a bug report.")
            onTriggered: app.openLogFolder()
        }
        FlatMenuItem {
            text: qsTr("Write test error")
            help: qsTr("Creates a harmless error on purpose so you can see how the flight recorder reports it.")
            onTriggered: app.writeTestError()
        }
    }
}
