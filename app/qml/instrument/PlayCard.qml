import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "PatchDescriptions.js" as PatchDescriptions

// The INSTRUMENT tab: the live instrument with its switches, sentence and
// sound knobs on the left; piano keys, pads, step grid or effects on the
// right. The card holds the strip's keyboard focus so the computer keyboard
// plays the instrument.
FocusScope {
    id: card
    objectName: "playCard"

    property string view: "keys"
    property bool padMode: false
    property bool computerKeys: true
    property string dropTrackId: ""
    property string sequencerTrackId: ""
    property string sequencerClipId: ""
    property string fxTrackId: ""
    property bool fxCardsOpen: false
    property bool demoMastering: false
    property bool soundMenuOpen: false

    readonly property var descriptions: PatchDescriptions.table()
    readonly property string description: {
        const text = descriptions[instrument.patchName]
        return text === undefined ? "" : text
    }

    // Key code to semitone above the C of the keyboard octave.
    readonly property var keyMap: ({
        [Qt.Key_A]: 0, [Qt.Key_W]: 1, [Qt.Key_S]: 2, [Qt.Key_E]: 3, [Qt.Key_D]: 4,
        [Qt.Key_F]: 5, [Qt.Key_T]: 6, [Qt.Key_G]: 7, [Qt.Key_Y]: 8, [Qt.Key_H]: 9,
        [Qt.Key_U]: 10, [Qt.Key_J]: 11, [Qt.Key_K]: 12, [Qt.Key_O]: 13, [Qt.Key_L]: 14,
        [Qt.Key_P]: 15, [Qt.Key_Semicolon]: 16
    })
    readonly property bool keysHitPads: padMode && instrument.patchCategory === "drums"

    // Semitone -> "pad" or "key": the path that started each held key, so its
    // release ends that same note whatever changed while it was held.
    property var heldPaths: ({})

    signal openMidiSettings()
    signal clipCreated(string clipId)

    function keyPressed(semitone) {
        const path = keysHitPads ? "pad" : "key"
        const held = Object.assign({}, heldPaths)
        held[semitone] = path
        heldPaths = held
        if (path === "pad")
            instrument.padDown(36 + semitone)
        else
            instrument.keyDown(semitone)
    }

    function keyReleased(semitone) {
        let path = heldPaths[semitone]
        if (path === undefined)
            path = keysHitPads ? "pad" : "key"
        const held = Object.assign({}, heldPaths)
        delete held[semitone]
        heldPaths = held
        if (path === "pad")
            instrument.padUp(36 + semitone)
        else
            instrument.keyUp(semitone)
    }

    function isHeld(semitone) {
        return heldPaths[semitone] !== undefined
    }

    // Ends every key the computer keyboard still holds.
    function releaseHeldKeys() {
        for (const semitone of Object.keys(heldPaths))
            keyReleased(Number(semitone))
    }

    function modified(event) {
        return (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) !== 0
    }

    function takeFocus() {
        card.forceActiveFocus()
    }

    // The step grid's cells take the keys (arrows and Enter), while it shows.
    function focusSteps() {
        if (view === "grid" && stepSlot.item)
            stepSlot.item.takeKeys()
    }

    // Keys the card plays win over the window's shortcuts.
    // A sound knob waiting for a MIDI knob to move.
    readonly property bool learning: instrument.learning !== "" || String(midi.learningAction || "").startsWith("instrument:")
    function ownsKey(event) {
        if (modified(event))
            return false
        if (event.key === Qt.Key_Space)
            return true
        if (event.key === Qt.Key_Escape)
            return learning
        if (!computerKeys)
            return false
        return event.key === Qt.Key_Z || event.key === Qt.Key_X || keyMap[event.key] !== undefined
    }

    implicitHeight: 300
    focus: true

    // A key press; `event` is a key event or a stand-in with the same fields.
    function pressKey(event) {
        if (modified(event)) {
            event.accepted = false
            return
        }
        // Escape gives up the MIDI knob a sound knob was waiting for.
        if (event.key === Qt.Key_Escape) {
            event.accepted = learning
            if (instrument.learning !== "")
                instrument.cancelLearn()
            if (String(midi.learningAction || "").startsWith("instrument:"))
                midi.cancelLearn()
            return
        }
        if (event.key === Qt.Key_Z || event.key === Qt.Key_X) {
            if (!computerKeys) {
                event.accepted = false
                return
            }
            if (!event.isAutoRepeat)
                instrument.shiftOctave(event.key === Qt.Key_Z ? -1 : 1)
            event.accepted = true
            return
        }
        if (event.key === Qt.Key_Space) {
            if (!event.isAutoRepeat)
                transport.togglePlay()
            event.accepted = true
            return
        }
        const semitone = keyMap[event.key]
        if (semitone === undefined || !computerKeys) {
            event.accepted = false
            return
        }
        if (!event.isAutoRepeat && !isHeld(semitone))
            keyPressed(semitone)
        event.accepted = true
    }

    function releaseKey(event) {
        event.accepted = false
        if (event.isAutoRepeat)
            return
        const semitone = keyMap[event.key]
        if (semitone === undefined)
            return
        // A held key ends even when a modifier went down meanwhile.
        if (modified(event) && !isHeld(semitone))
            return
        keyReleased(semitone)
        event.accepted = true
    }

    Keys.onShortcutOverride: (event) => { event.accepted = ownsKey(event) }
    Keys.onPressed: (event) => pressKey(event)
    Keys.onReleased: (event) => releaseKey(event)

    onActiveFocusChanged: if (!activeFocus) releaseHeldKeys()
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: if (!windowActive) releaseHeldKeys()

    Connections {
        target: instrument
        function onPatchChanged() { card.padMode = instrument.patchCategory === "drums" }
    }

    // Effect drop: under everything, over the whole card.
    DropArea {
        id: effectDrop
        objectName: "effectDrop"
        anchors.fill: parent
        keys: ["vireon/effect"]
        enabled: card.fxTrackId !== ""
        onEntered: app.helpText = qsTr("Release to add this effect to the track's chain.")
        onExited: app.helpText = ""
        onDropped: (drop) => {
            app.helpText = ""
            const source = drop.source
            const deviceId = String(source.deviceId)
            project.addDevice(card.fxTrackId, deviceId, String(source.presetName || ""))
            const track = project.tracks.find(t => t.id === card.fxTrackId)
            const name = track ? track.name : qsTr("the selected track")
            app.noteStep(qsTr("Added %1 to “%2”'s effects").arg(deviceId).arg(name))
            card.takeFocus()
        }

        Rectangle {
            objectName: "effectDropHighlight"
            anchors.fill: parent
            visible: effectDrop.containsDrag
            color: Qt.rgba(Qt.color(theme.colors.accent).r, Qt.color(theme.colors.accent).g, Qt.color(theme.colors.accent).b, 0.10)
            border.width: 2
            border.color: theme.colors.accent
            radius: theme.radius
        }
    }

    // The least width each column can be read and used at; a narrower card
    // scrolls sideways instead of cutting the right column off.
    readonly property int leftMinimum: 360
    readonly property int rightMinimum: layoutView === "grid" ? 540 : layoutView === "fx" ? 390 : 320
    readonly property real contentMinimum: leftMinimum + 3 * theme.spacing + rightMinimum
    // The least height of the right column's view: the view buttons over
    // the keys' buttons, least keys and footer; over the grid's two header
    // rows, three rows, its velocity lane and the minimap; over the effects,
    // whose row scrolls down itself. The card scrolls down below it; the
    // left column scrolls its knobs itself, so the effects and the grid keep
    // their own scrolling in view on the shortest strip.
    // The patch's sentence shows where the column holds it above the knobs.
    readonly property bool descriptionFits:
        leftFlick.height >= patchHeader.implicitHeight + descriptionText.implicitHeight
                  + soundKnobs.implicitHeight + 3 * theme.spacing
    readonly property real rightTop: 28 + theme.spacing
    readonly property real gridLeast: {
        const grid = stepSlot.item
        if (!grid || grid.laneHeight === undefined)
            return 180
        return 2 * 32 + 30 + grid.laneHeight + 3 * grid.leastRow + 5 * grid.gridGap
    }
    // The card's height that shows the step grid with four whole rows.
    readonly property real gridWanted: {
        const grid = stepSlot.item
        return grid && grid.heightForRows !== undefined ? rightTop + grid.heightForRows(4) : 0
    }
    readonly property real heightMinimum: rightTop + (layoutView === "grid" ? gridLeast
                                                      : layoutView === "keys" ? keysPage.leastHeight : 90)

    Flickable {
        id: cardFlick
        objectName: "cardFlick"
        anchors.fill: parent
        readonly property bool scrolls: contentWidth > width + 0.5
        readonly property bool scrollsDown: contentHeight > height + 0.5
        contentWidth: Math.max(width, card.contentMinimum)
        contentHeight: Math.max(height - (scrolls ? 10 : 0), card.heightMinimum)
        // Moved by its bar and the wheel only: drags belong to the keys and the grid.
        interactive: false
        clip: scrolls || scrollsDown
        boundsBehavior: Flickable.StopAtBounds
        onScrollsChanged: if (!scrolls) contentX = 0
        onScrollsDownChanged: if (!scrollsDown) contentY = 0
        ScrollBar.horizontal: ScrollBar {
            objectName: "cardScrollBar"
            policy: cardFlick.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: 6
            padding: 0
            contentItem: Rectangle { implicitHeight: 6; radius: 3; color: theme.colors.textMuted }
            background: Item {}
        }
        ScrollBar.vertical: ScrollBar {
            objectName: "cardScrollBarDown"
            policy: cardFlick.scrollsDown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 6
            padding: 0
            contentItem: Rectangle { implicitWidth: 6; radius: 3; color: theme.colors.textMuted }
            background: Item {}
        }
    }

    RowLayout {
        id: columns
        // Lies in the scrolling area above.
        parent: cardFlick.contentItem
        width: cardFlick.contentWidth - (cardFlick.scrollsDown ? 10 : 0)
        height: cardFlick.contentHeight
        spacing: 3 * theme.spacing

        // ---- Left: the live instrument ----
        Item {
            objectName: "leftColumn"
            // Gives way (down to its minimum) so that the step grid's header
            // and its sixteen steps keep 520 px on a narrow window.
            // In the FX view the row of cards takes all the rest.
            Layout.preferredWidth: card.layoutView === "fx" ? card.leftMinimum
                                   : Math.max(card.leftMinimum, Math.min(500, card.width - 3 * theme.spacing - 520))
            Layout.maximumWidth: 520
            Layout.fillHeight: true
            // As high as the card shows, where a taller view beside it
            // scrolls the card: the knobs keep their place in sight.
            Layout.maximumHeight: cardFlick.height - (cardFlick.scrolls ? 10 : 0)
            Layout.alignment: Qt.AlignTop

            DropArea {
                id: instrumentDrop
                objectName: "instrumentDrop"
                anchors.fill: parent
                keys: ["vireon/instrument"]
                onDropped: (drop) => {
                    const name = String(drop.source.patchName)
                    instrument.selectPatch(name)
                    if (card.dropTrackId !== "")
                        putOnTrack(card.dropTrackId, name)
                    card.takeFocus()
                }

                // The user's own patch files go on a track as custom
                // instruments; the track refuses them by name.
                function putOnTrack(trackId, name) {
                    const file = instrument.userPatchFile(name)
                    if (file !== "")
                        project.loadPatchFileIntoTrack(trackId, file)
                    else
                        project.setTrackInstrument(trackId, name)
                }
            }

            // The knobs scroll here, with their own bar, when the strip is
            // shorter than the column.
            Flickable {
                id: leftFlick
                objectName: "leftFlick"
                anchors.fill: parent
                readonly property bool scrolls: contentHeight > height + 0.5
                contentWidth: width
                contentHeight: Math.max(height, leftContent.implicitHeight)
                interactive: false
                clip: scrolls
                boundsBehavior: Flickable.StopAtBounds
                onScrollsChanged: if (!scrolls) contentY = 0
                ScrollBar.vertical: ScrollBar {
                    objectName: "leftScrollBar"
                    policy: leftFlick.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    width: 6
                    padding: 0
                    contentItem: Rectangle { implicitWidth: 6; radius: 3; color: theme.colors.textMuted }
                    background: Item {}
                }
            }

            ColumnLayout {
                id: leftContent
                // Lies in the scrolling area above.
                parent: leftFlick.contentItem
                width: leftFlick.width - (leftFlick.scrolls ? 10 : 0)
                height: leftFlick.contentHeight
                spacing: theme.spacing

                // The switches go under the name where the column is narrow
                // (the FX view gives the row of cards the rest).
                GridLayout {
                    id: patchHeader
                    readonly property bool stacked: card.layoutView === "fx"
                    Layout.fillWidth: true
                    columns: stacked ? 2 : 3
                    columnSpacing: 1.5 * theme.spacing
                    rowSpacing: theme.spacing / 2

                    CategoryIcon {
                        objectName: "patchIcon"
                        category: instrument.patchCategory
                        size: 26
                        color: theme.colors.accent2
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 26
                    }
                    BodyText {
                        objectName: "patchName"
                        text: instrument.patchName
                        font.pixelSize: TextSize.banner
                        font.weight: Font.DemiBold
                        // A name a narrow column cannot hold at 22 px shows smaller, whole.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 13
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        objectName: "patchSwitches"
                        Layout.columnSpan: patchHeader.stacked ? 2 : 1
                        spacing: 1.5 * theme.spacing
                        Toggle {
                            objectName: "chordsSwitch"
                            name: qsTr("Chords")
                            help: qsTr("On: play up to eight notes at once. Off: one note at a time (the newest key wins), like a classic mono synth.")
                            checked: instrument.chords
                            onToggled: (value) => {
                                instrument.chords = value
                                card.takeFocus()
                            }
                        }
                        BodyText {
                            text: qsTr("Chords")
                            font.pixelSize: TextSize.subheading
                        }
                        Toggle {
                            objectName: "echoSwitch"
                            name: qsTr("Echo and room")
                            help: qsTr("Adds a stereo echo and a room reverb after the instrument.")
                            checked: instrument.effects
                            onToggled: (value) => {
                                instrument.effects = value
                                card.takeFocus()
                            }
                        }
                        BodyText {
                            text: qsTr("Echo")
                            font.pixelSize: TextSize.subheading
                        }
                    }
                }

                BodyText {
                    id: descriptionText
                    objectName: "description"
                    text: card.description
                    muted: true
                    lineHeight: 1.2
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    // The keys view tells it where the knobs keep their
                    // room; the FX view needs the height.
                    visible: card.layoutView !== "fx" && card.descriptionFits
                }

                Item {
                    visible: card.layoutView !== "fx"
                    Layout.fillHeight: true
                }

                SoundKnobs {
                    id: soundKnobs
                    objectName: "soundKnobs"
                    Layout.fillWidth: true
                    onFocusWanted: card.takeFocus()
                }
            }
        }

        // ---- Right: where the instrument is played ----
        ColumnLayout {
            id: rightColumn
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: theme.spacing

            RowLayout {
                Layout.fillWidth: true
                spacing: theme.spacing

                FlatButton {
                    objectName: "keysViewButton"
                    text: qsTr("Keys and pads")
                    iconName: "piano"
                    iconOnly: true
                    implicitWidth: 48
                    implicitHeight: 28
                    selected: card.view === "keys"
                    help: qsTr("Play the instrument on a piano keyboard (scroll and zoom with the wheel) or a 4 x 4 grid of pads.")
                    onClicked: {
                        card.view = "keys"
                        card.takeFocus()
                    }
                }
                FlatButton {
                    objectName: "gridViewButton"
                    text: qsTr("Step grid")
                    iconName: "grid"
                    iconOnly: true
                    implicitWidth: 48
                    implicitHeight: 28
                    selected: card.view === "grid"
                    help: qsTr("Build a pattern on this track's clip with the step sequencer: click squares to draw and erase notes, pick the step division and how many bars long the clip is. Opens a fresh one-bar clip to program if the track has none selected.")
                    onClicked: {
                        card.view = "grid"
                        if (stepSlot.item && stepSlot.item.ensureClip)
                            stepSlot.item.ensureClip()
                        card.takeFocus()
                    }
                }
                FlatButton {
                    objectName: "fxViewButton"
                    text: qsTr("FX")
                    implicitWidth: 48
                    implicitHeight: 28
                    selected: card.view === "fx"
                    help: qsTr("The effects on the selected track and the instrument card (e.g. the FM operators), in the order the sound passes through them.")
                    onClicked: {
                        card.view = "fx"
                        card.takeFocus()
                    }
                }
                Item { Layout.fillWidth: true }
                FlatButton {
                    objectName: "midiButton"
                    text: midi.connected ? qsTr("MIDI: connected") : qsTr("MIDI keyboard…")
                    implicitHeight: 28
                    selected: midi.connected
                    help: midi.connected ? qsTr("Your MIDI keyboard is playing the instrument. Click to change it.")
                                         : qsTr("Choose a MIDI keyboard or controller to play this instrument.")
                    onClicked: card.openMidiSettings()
                }
            }

            // The keys, the step grid and the effects share one place, each
            // sized with it whether shown or not: a view shown in the same
            // turn as the card's height changes (the strip opened short)
            // finds its size there, where a layout that both hid one and
            // showed another would only size it when it next ran.
            Item {
                id: viewPlace
                objectName: "viewPlace"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: card.layoutView === "keys" ? keysPage.leastHeight
                                      : card.layoutView === "grid" ? 90 : 0

                ColumnLayout {
                    id: keysPage
                    objectName: "keysPage"
                    anchors.fill: parent
                    visible: card.slotView === "keys"
                    spacing: theme.spacing
                    // The buttons, the keys or pads at their least, the footer.
                    readonly property real leastHeight: keysRow.implicitHeight + 90 + footer.implicitHeight + 2 * spacing

                    RowLayout {
                        id: keysRow
                        objectName: "keysRow"
                        Layout.fillWidth: true
                        spacing: theme.spacing

                        FlatButton {
                            objectName: "keysButton"
                            text: qsTr("Keys")
                            implicitWidth: 64
                            implicitHeight: 28
                            selected: !card.padMode
                            help: qsTr("Play on a scrollable, zoomable piano keyboard.")
                            onClicked: {
                                card.padMode = false
                                card.takeFocus()
                            }
                        }
                        FlatButton {
                            objectName: "padsButton"
                            text: qsTr("Pads")
                            implicitWidth: 64
                            implicitHeight: 28
                            selected: card.padMode
                            help: qsTr("Play on a 4 x 4 grid of pads: drums with a drum kit, 16 notes in a row with any other instrument.")
                            onClicked: {
                                card.padMode = true
                                card.takeFocus()
                            }
                        }
                        FlatButton {
                            objectName: "octaveDownButton"
                            text: qsTr("Octave down")
                            iconName: "octdown"
                            iconOnly: true
                            implicitWidth: 32
                            implicitHeight: 28
                            help: qsTr("Jump the keys an octave lower. Shortcut: Z")
                            Layout.leftMargin: theme.spacing
                            onClicked: {
                                instrument.shiftOctave(-1)
                                card.takeFocus()
                            }
                        }
                        FlatButton {
                            objectName: "octaveUpButton"
                            text: qsTr("Octave up")
                            iconName: "octup"
                            iconOnly: true
                            implicitWidth: 32
                            implicitHeight: 28
                            help: qsTr("Jump the keys an octave higher. Shortcut: X")
                            onClicked: {
                                instrument.shiftOctave(1)
                                card.takeFocus()
                            }
                        }
                        BodyText {
                            objectName: "octaveText"
                            text: qsTr("C%1").arg(instrument.octave)
                            muted: true
                            font.pixelSize: TextSize.subheading
                        }
                        FlatButton {
                            objectName: "computerKeysButton"
                            text: qsTr("Computer-keyboard piano")
                            iconName: "piano"
                            iconOnly: true
                            checkable: true
                            checked: card.computerKeys
                            implicitWidth: 32
                            implicitHeight: 28
                            help: qsTr("Computer-keyboard piano on/off. When on, the letter keys A W S E D F T G Y H U J K play notes, and Z/X move the octave. Turn it off while you type in the app, so letters don't trigger notes.")
                            Layout.leftMargin: theme.spacing
                            onClicked: {
                                card.computerKeys = !card.computerKeys
                                checked = Qt.binding(() => card.computerKeys)
                                card.takeFocus()
                            }
                        }
                        // Takes the free width; on a card too narrow for it, it does not show.
                        BodyText {
                            objectName: "wheelHint"
                            opacity: truncated ? 0 : 1
                            text: qsTr("wheel: scroll · Ctrl + wheel: zoom")
                            muted: true
                            font.pixelSize: TextSize.label
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                        }
                    }

                    PianoKeys {
                        id: piano
                        objectName: "pianoKeys"
                        visible: !card.padMode
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: 90
                        onWantsFocus: card.takeFocus()
                    }

                    PadGrid {
                        id: pads
                        objectName: "padGrid"
                        visible: card.padMode
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: 90
                    }

                    BodyText {
                        id: footer
                        objectName: "footer"
                        text: instrument.problem ? instrument.message
                                                 : qsTr("Computer keyboard: A W S E D F T G Y H U J K play notes, Z and X change the octave. The sound card opens when you play.")
                        color: instrument.problem ? theme.colors.error : theme.colors.textMuted
                        // Whole, on a second line where the card is narrow.
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }

                // The step grid and the effects take the place's size as
                // they are shown and keep it while hidden: a hidden view
                // that followed the place through another view's width would
                // lay out its cells or cards for nothing, and again when shown.
                ViewSlot {
                    id: stepSlot
                    objectName: "stepSlot"
                    sourceComponent: StepSequencer {}
                    visible: card.slotView === "grid"
                }
                Binding { target: stepSlot; property: "width"; value: viewPlace.width; when: stepSlot.visible; restoreMode: Binding.RestoreNone }
                Binding { target: stepSlot; property: "height"; value: viewPlace.height; when: stepSlot.visible; restoreMode: Binding.RestoreNone }

                ViewSlot {
                    id: devicesSlot
                    objectName: "devicesSlot"
                    sourceComponent: DevicesPanel {}
                    visible: card.slotView === "fx"
                }
                Binding { target: devicesSlot; property: "width"; value: viewPlace.width; when: devicesSlot.visible; restoreMode: Binding.RestoreNone }
                Binding { target: devicesSlot; property: "height"; value: viewPlace.height; when: devicesSlot.visible; restoreMode: Binding.RestoreNone }
            }
        }
    }

    Binding { target: stepSlot.item; when: stepSlot.item !== null; property: "trackId"; value: card.sequencerTrackId }
    Binding { target: stepSlot.item; when: stepSlot.item !== null; property: "clipId"; value: card.sequencerClipId }
    Connections {
        target: stepSlot.item
        ignoreUnknownSignals: true
        function onClipCreated(clipId) { card.clipCreated(clipId) }
    }
    // The effects view's track. Hidden, the view keeps its track and takes
    // the current one when shown: a track chosen meanwhile makes none of its
    // cards. Shown, it takes a newly chosen track a turn after the host's
    // own turn (the host switches the view one turn after a selection, to
    // the step grid for a clip), so a click that leaves the effects makes
    // none of the new track's cards either.
    property string fxShownTrackId: fxTrackId
    // A new view is taken in steps: the last view hides, the columns take
    // their widths for the new one (the left column is narrower beside the
    // effects) and are laid out at once, and then the new view shows. So
    // neither view is laid out at the other's width on the way.
    property string layoutView: ""
    property string slotView: ""
    Component.onCompleted: {
        layoutView = view
        slotView = view
    }
    onViewChanged: {
        if (view === "fx")
            fxShownTrackId = fxTrackId
        slotView = ""
        layoutView = view
        columns.ensurePolished()
        rightColumn.ensurePolished()
        slotView = view
    }
    onFxTrackIdChanged: Qt.callLater(card.takeFxTrackLater)
    function takeFxTrackLater() { Qt.callLater(card.takeFxTrack, fxTrackId) }
    function takeFxTrack(id) {
        if (view === "fx" && id === fxTrackId)
            fxShownTrackId = id
    }
    Binding { target: devicesSlot.item; when: devicesSlot.item !== null && card.view === "fx"; property: "trackId"; value: card.fxShownTrackId; restoreMode: Binding.RestoreNone }
    Binding { target: devicesSlot.item; when: devicesSlot.item !== null; property: "selectedClip"; value: card.sequencerClipId }
    Binding { target: devicesSlot.item; when: devicesSlot.item !== null; property: "cardsOpen"; value: card.fxCardsOpen }
    Binding { target: devicesSlot.item; when: devicesSlot.item !== null; property: "demoMastering"; value: card.demoMastering }
    Binding { target: devicesSlot.item; when: devicesSlot.item !== null; property: "soundMenuOpen"; value: card.soundMenuOpen }
}
