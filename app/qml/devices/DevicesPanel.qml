import QtQuick
import QtQuick.Controls

// The FX view of the instrument screen: for the selected track, one row of
// cards (instrument, files, note effects, the master-bus tools, the groove
// and voice tools, a custom front panel) and then one card per effect of its
// chain, in the order the sound passes through them. An effect dropped
// anywhere on the panel goes to the end of the chain.
Item {
    id: panel
    objectName: "devicesPanel"

    property string trackId: ""
    property string selectedClip: ""   // the timeline's selected clip, for the voice card
    property bool cardsOpen: false
    property bool soundMenuOpen: false
    property bool demoMastering: false

    // Only the shown track's row is read: again when its track part
    // changes, and not while the panel is hidden, which reads it once shown
    // again.
    property var track: null
    property bool trackStale: true
    readonly property var rowModel: project.trackModel
    readonly property int trackRow: { rowRevision; return project.trackModel.indexOf(trackId) }
    property int rowRevision: 0
    function readTrack() {
        if (!visible) {
            trackStale = true
            return
        }
        trackStale = false
        const at = project.trackModel.indexOf(trackId)
        if (at < 0) {
            track = null
            return
        }
        const part = rowModel.trackPart(at)
        if (Kinds.showsSettings(part.instrument))
            part.instrumentConfig = rowModel.instrumentConfig(at)
        track = part
    }
    // The first clip of the shown track, for the voice card.
    property string firstClipId: ""
    function readFirstClip() {
        const clips = trackRow >= 0 ? rowModel.clipRows(trackRow) : null
        firstClipId = clips !== null && clips.count > 0 ? String(clips.get(0).id) : ""
    }
    onVisibleChanged: {
        if (visible && trackStale)
            readTrack()
        if (visible && lanesStale)
            readLanes()
    }
    onTrackChanged: readFirstClip()
    Connections {
        target: panel.rowModel
        function onDataChanged(from, to) {
            if (panel.trackRow >= from.row && panel.trackRow <= to.row)
                panel.readTrack()
        }
        function onRowsInserted() { panel.rowsMoved() }
        function onRowsRemoved() { panel.rowsMoved() }
        function onModelReset() { panel.rowsMoved() }
    }
    function rowsMoved() {
        rowRevision += 1
        readTrack()
    }
    // A clip added or removed on the shown track.
    Connections {
        target: panel.trackRow >= 0 ? panel.rowModel.clipRows(panel.trackRow) : null
        function onCountChanged() { panel.readFirstClip() }
    }
    readonly property var chain: track !== null ? (track.deviceList || []) : []
    readonly property string instrumentName: track !== null ? (track.instrument || "") : ""
    readonly property bool isFm: instrumentName !== ""
                                 && (instrument.patchCategories || ({}))[instrumentName] === "fm"
    readonly property bool hasInstrumentCard: track !== null
                                              && (instrumentName === Kinds.sampler || instrumentName === Kinds.drumRack
                                                  || instrumentName === Kinds.instrumentRack || isFm)
    readonly property bool isMidi: track !== null && track.kind === Kinds.midiTrack
    readonly property bool isCustom: track !== null && Kinds.isCustom(instrumentName)
    // The tallest card's need: the page scrolls down to it rather than cut it.
    // Hidden, the page lays nothing out: the cards' sizes are read once it
    // shows, not at every change of a card while another page is shown.
    readonly property var cardSlots: [samplerSlot, fmSlot, drumRackSlot, kitFilesSlot, rackSlot,
                                      rackFilesSlot, noteEffectsSlot, analyserSlot, referenceSlot,
                                      masteringSlot, pulsorSlot, cantoraSlot]
    readonly property real openCardHeight: {
        if (!visible)
            return 0
        let need = 0
        for (let i = 0; i < cardSlots.length; ++i) {
            const slot = cardSlots[i]
            if (slot.visible)
                need = Math.max(need, contentNeed(slot.item))
        }
        // An effect card spreads its knobs over as many columns as the row
        // needs; it asks only for the height of one row of them.
        for (let i = 0; i < effectCards.count; ++i) {
            const card = effectCards.itemAt(i)
            if (card !== null && card.visible)
                need = Math.max(need, card.minimumHeight)
        }
        return need
    }
    readonly property bool pageShown: chain.length > 0 || hasInstrumentCard || isMidi

    // A card fills the page's height, or more where its content needs it:
    // an open tool card taller than the page makes the page scroll down
    // without stretching every other card to its height.
    function cardHeight(card) {
        return Math.max(fxPage.height - 8, contentNeed(card))
    }

    // A hosted card's wanted height, 0 while it is hidden or not built.
    function fxPanelWanted(slot) {
        if (!slot.visible || slot.item === null || slot.item.wantedHeight === undefined)
            return 0
        return Number(slot.item.wantedHeight) || 0
    }

    // The height a card's content asks for: its own wanted height, else the
    // tallest child (the layout that fills it or hangs from its top) with its
    // margin above and below. Never the children's places: a child held to
    // the card's foot moves with the card's height.
    function contentNeed(card) {
        if (card === null || card === undefined)
            return 0
        if (card.wantedHeight !== undefined)
            return Number(card.wantedHeight) || 0
        if (card.minimumHeight !== undefined)
            return Number(card.minimumHeight) || 0
        let need = 0
        for (let i = 0; i < card.children.length; ++i) {
            const c = card.children[i]
            if (c.visible && c.implicitHeight > 0 && c.anchors !== undefined)
                need = Math.max(need, c.implicitHeight + 2 * c.anchors.topMargin)
        }
        return need
    }

    // ---- helpers of the effect cards ----

    // The text under a turned knob.
    function knobText(k, v) {
        return ValueText.effectKnobText(k, v)
    }

    // The keys of the shown track's devices: track names, or with `ids` track ids.
    function shownTrackKey(deviceId, ids) {
        const keys = (ids ? track.sidechainKeyIds : track.sidechainKeys) || ({})
        return keys[deviceId] !== undefined ? String(keys[deviceId]) : ""
    }
    function showsDevice(deviceId) {
        return track !== null && (track.deviceList || []).some(d => d.id === deviceId)
    }

    // The name of the track the device keys from, "" for none.
    function sidechainKeyOf(deviceId) {
        if (showsDevice(deviceId))
            return shownTrackKey(deviceId, false)
        return String(project.sidechainSource(deviceId).name || "")
    }

    // The id of the track the device keys from, "" for none: names need not
    // be unique, so the key menu marks and chooses by id.
    function sidechainKeyIdOf(deviceId) {
        if (showsDevice(deviceId))
            return shownTrackKey(deviceId, true)
        return String(project.sidechainSource(deviceId).id || "")
    }

    // The id of the first track shown under that name, "" for none.
    function trackIdOf(trackName) {
        const rows = project.trackModel
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.trackPart(i)
            if (((row.name || "") === "" ? "(unnamed track)" : row.name) === trackName)
                return row.id
        }
        return ""
    }

    // ---- custom instruments and demo switches ----

    // Raised when the node controller opens a track: its widget list is
    // announced only with graph changes.
    property int customRevision: 0

    function ensureCustomLoaded() {
        if (!isCustom)
            return
        node.openTrack(trackId)
        customRevision += 1
    }
    Connections {
        target: node
        ignoreUnknownSignals: true
        function onTrackChanged() { panel.customRevision += 1 }
    }
    onTrackIdChanged: {
        readTrack()
        readLanes()
        ensureCustomLoaded()
    }
    onIsCustomChanged: ensureCustomLoaded()

    // An effect just added to the shown track's chain (it goes to the end)
    // scrolls into view.
    property int seenChainLength: 0
    property string seenChainTrack: ""
    onChainChanged: {
        syncCards()
        const grew = trackId === seenChainTrack && chain.length > seenChainLength
        seenChainLength = chain.length
        seenChainTrack = trackId
        if (grew)
            Qt.callLater(scrollToLastEffect)
    }
    // One card per effect, kept by its id (the project's `effectCards`): an
    // effect added, moved or removed adds, moves or removes its own card, and
    // a card re-reads only what changed of its own effect (its effect, its
    // key, its automated knobs). A removed effect's card waits, hidden, for
    // the next effect of its kind; on another track a card takes the effect
    // of its kind in its place.
    readonly property var cardRows: project.effectCards
    function syncCards() {
        cardRows.sync(trackId, chain.map(d => cardStateOf(d, String(d.id))))
    }
    function cardStateOf(device, id) {
        return { device: device, keyName: shownTrackKey(id, false), keyId: shownTrackKey(id, true),
                 automatedKeys: laneKeys[id] !== undefined ? laneKeys[id] : "" }
    }
    // The automated knobs of the shown effects, "|key|key|" by effect id:
    // read after every edit while the panel is shown (an automation edit
    // changes no track row), once shown again after hidden edits.
    property var laneKeys: ({})
    property bool lanesStale: true
    function readLanes() {
        if (!visible) {
            lanesStale = true
            return
        }
        lanesStale = false
        const keys = ({})
        for (const lane of (trackId !== "" ? project.automationLanes(trackId) || [] : [])) {
            const id = String(lane.deviceId)
            keys[id] = (keys[id] !== undefined ? keys[id] : "|") + lane.key + "|"
        }
        const before = Object.keys(laneKeys)
        let same = before.length === Object.keys(keys).length
        for (const id of before)
            same = same && keys[id] === laneKeys[id]
        if (same)
            return
        laneKeys = keys
        syncCards()
    }
    Connections {
        target: project
        ignoreUnknownSignals: true
        function onRevisionChanged() { panel.readLanes() }
    }
    Component.onCompleted: {
        // The cards of an earlier panel go.
        cardRows.clear()
        readTrack()
        readLanes()
        syncCards()
    }

    // One wheel turn: sideways along the row, down the page when the row
    // fits across or with Shift. Over a card whose foot (or head) lies
    // beyond the page, a turn towards it first moves the page down (or up)
    // until the card shows whole: a tall card's lowest controls come with
    // the plain wheel. `x`, `y`: the pointer in the page. False when the
    // page cannot move that way.
    function scrollPage(delta, down, x, y) {
        const step = (delta.y !== 0 ? delta.y : delta.x) / 120 * 60
        const wide = fxPage.contentWidth > fxPage.width + 0.5
        const tall = fxPage.contentHeight > fxPage.height + 0.5
        const along = tall && !down && cardCutTowards(x, y, step)
        if (wide && !(down && tall) && !along) {
            const most = fxPage.contentWidth - fxPage.width
            fxPage.contentX = Math.max(0, Math.min(most, fxPage.contentX - step))
            return true
        }
        if (tall) {
            const most = fxPage.contentHeight - fxPage.height
            fxPage.contentY = Math.max(0, Math.min(most, fxPage.contentY - step))
            return true
        }
        return false
    }

    // Whether the card under (x, y) of the page runs on beyond the page's
    // foot (a turn down, `step` < 0) or its head (a turn up).
    function cardCutTowards(x, y, step) {
        if (x === undefined || y === undefined || step === 0)
            return false
        const card = fxRow.childAt(fxPage.contentX + x, fxPage.contentY + y)
        if (card === null)
            return false
        if (step < 0)
            return card.y + card.height > fxPage.contentY + fxPage.height + 0.5
        return card.y < fxPage.contentY - 0.5
    }

    // Whether the control that has the keyboard is a card's, under (x, y) of `item`.
    function focusedUnder(item, x, y) {
        const focused = panel.Window.activeFocusItem
        let inRow = false
        for (let up = focused; up !== null && !inRow; up = up.parent)
            inRow = up === fxRow
        return inRow && focused !== fxRow && focused.contains(focused.mapFromItem(item, x, y))
    }

    function scrollToLastEffect() {
        const card = effectCards.itemAt(chain.length - 1)
        if (card === null)
            return
        // The new card has its place once the row is laid out.
        fxRow.forceLayout()
        const maxX = Math.max(0, fxPage.contentWidth - fxPage.width)
        const right = card.x + card.width + theme.spacing
        if (right > fxPage.contentX + fxPage.width)
            fxPage.contentX = Math.min(maxX, right - fxPage.width)
        if (card.x < fxPage.contentX)
            fxPage.contentX = Math.max(0, card.x - theme.spacing)
    }

    function scrollToMastering() {
        if (!demoMastering || !masteringSlot.visible)
            return
        const maxX = fxPage.contentWidth - fxPage.width
        fxPage.contentX = Math.max(0, Math.min(maxX, masteringSlot.x - theme.spacing))
        if (masteringSlot.height > fxPage.height) {
            const maxY = fxPage.contentHeight - fxPage.height
            fxPage.contentY = Math.max(0, Math.min(maxY, masteringSlot.height - fxPage.height))
        }
    }
    function requestMasteringScroll() {
        if (demoMastering)
            Qt.callLater(scrollToMastering)
        if (cardsOpen)
            Qt.callLater(scrollToTools)
    }
    // With the groove and voice tools forced open, the row starts at them.
    function scrollToTools() {
        if (!cardsOpen || !pulsorSlot.visible)
            return
        fxRow.forceLayout()
        const maxX = fxPage.contentWidth - fxPage.width
        fxPage.contentX = Math.max(0, Math.min(maxX, pulsorSlot.x - theme.spacing))
    }
    onCardsOpenChanged: requestMasteringScroll()
    onDemoMasteringChanged: requestMasteringScroll()

    onSoundMenuOpenChanged: {
        if (soundMenuOpen && fmSlot.item !== null && typeof fmSlot.item.demoOpenSoundMenu === "function")
            fmSlot.item.demoOpenSoundMenu()
    }

    // ---- drop of effects ----

    DropArea {
        id: fxDrop
        objectName: "effectDrop"
        anchors.fill: parent
        keys: ["vireon/effect"]
        enabled: panel.trackId !== ""
        onDropped: (drop) => {
            const source = drop.source
            if (source === null || source.deviceId === undefined)
                return
            project.addDevice(panel.trackId, String(source.deviceId), String(source.presetName || ""))
            drop.accept()
        }

        Rectangle {
            objectName: "dropHighlight"
            anchors.fill: parent
            visible: fxDrop.containsDrag
            color: Qt.rgba(Qt.color(theme.colors.accent).r, Qt.color(theme.colors.accent).g, Qt.color(theme.colors.accent).b, 0.10)
            border.width: 2
            border.color: theme.colors.accent
        }
    }

    // ---- empty-panel hint ----

    Column {
        objectName: "emptyHint"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * theme.spacing, 560)
        spacing: theme.spacing
        visible: !panel.pageShown

        BodyText {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.track !== null ? qsTr("No effects on “%1” yet").arg(panel.track.name)
                                       : qsTr("No track selected")
            font.pixelSize: TextSize.heading
            font.weight: Font.DemiBold
        }
        BodyText {
            objectName: "emptyDetail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.track !== null
                  ? qsTr("Drag an effect from the browser's EFFECTS list onto this panel, or double-click one to add it.")
                  : qsTr("Click a track in the timeline to see and edit its effects.")
            muted: true
            font.pixelSize: TextSize.subheading
        }
    }

    // ---- the page of cards ----

    // One hosted card: built when first shown and kept, shown while `shown`;
    // `cardProps` are written into the card whenever they change (only those
    // it declares).
    component FxCardSlot: ViewSlot {
        property bool shown: false
        property bool everShown: false
        property var cardProps: ({})
        property int fixedWidth: 0
        property bool ownHeight: false

        wanted: shown || everShown
        onShownChanged: if (shown) everShown = true
        Component.onCompleted: if (shown) everShown = true

        visible: shown && item !== null
        height: {
            if (!ownHeight || item === null || item.wantedHeight === undefined)
                return panel.cardHeight(item)
            return Math.min(fxRow.height, Number(item.wantedHeight) || 0)
        }
        width: fixedWidth > 0 ? fixedWidth : (item !== null ? item.implicitWidth : 0)

        function applyCardProps() {
            if (item === null)
                return
            for (const name in cardProps)
                if (name in item)
                    item[name] = cardProps[name]
        }
        onItemChanged: applyCardProps()
        onCardPropsChanged: applyCardProps()
    }

    Flickable {
        id: fxPage
        objectName: "fxPage"
        anchors.fill: parent
        anchors.margins: theme.spacing
        visible: panel.pageShown
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        contentWidth: fxRow.width
        contentHeight: fxRow.height
        onWidthChanged: panel.requestMasteringScroll()
        onContentWidthChanged: panel.requestMasteringScroll()

        ScrollBar.horizontal: ScrollBar {
            objectName: "fxPageScrollX"
            policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: 5
            padding: 0
            background: null
            contentItem: Rectangle {
                implicitHeight: 5
                radius: 2
                color: theme.colors.border
            }
        }
        // The way down to a tall card's lower controls: a bar that shows
        // against the cards, on a track as long as the page.
        ScrollBar.vertical: ScrollBar {
            objectName: "fxPageScrollY"
            policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 8
            padding: 0
            background: Rectangle {
                radius: 4
                color: theme.colors.border
                opacity: 0.5
            }
            contentItem: Rectangle {
                implicitWidth: 8
                radius: 4
                color: theme.colors.textMuted
            }
        }

        // The plain wheel scrolls the row sideways wherever it turns, over
        // card backgrounds and knobs alike; a knob or list takes it only
        // while it has the keyboard, or with Ctrl held.
        MouseArea {
            objectName: "fxWheel"
            parent: fxPage
            anchors.fill: parent
            z: 10
            acceptedButtons: Qt.NoButton
            onWheel: (wheel) => {
                if ((wheel.modifiers & Qt.ControlModifier) || panel.focusedUnder(this, wheel.x, wheel.y)) {
                    wheel.accepted = false
                    return
                }
                wheel.accepted = panel.scrollPage(wheel.angleDelta, (wheel.modifiers & Qt.ShiftModifier) !== 0,
                                                  wheel.x, wheel.y)
            }
        }

        Row {
            id: fxRow
            objectName: "fxRow"
            spacing: theme.spacing
            height: Math.max(fxPage.height - 8, panel.openCardHeight + 8)

            FxCardSlot {
                id: samplerSlot
                objectName: "samplerSlot"
                sourceComponent: SamplerCard {}
                shown: panel.instrumentName === Kinds.sampler
                cardProps: ({ trackId: panel.trackId,
                              config: panel.track !== null ? (panel.track.instrumentConfig || ({})) : ({}) })
            }
            FxCardSlot {
                id: fmSlot
                objectName: "fmSlot"
                sourceComponent: FmCard {}
                shown: panel.isFm
                cardProps: ({ trackId: panel.trackId,
                              title: panel.track !== null ? panel.instrumentName : "",
                              values: panel.track !== null ? (panel.track.fmValues || ({})) : ({}) })
            }
            FxCardSlot {
                id: drumRackSlot
                objectName: "drumRackSlot"
                sourceComponent: DrumRackCard {}
                shown: panel.instrumentName === Kinds.drumRack
                cardProps: ({ trackId: panel.trackId,
                              config: panel.track !== null ? (panel.track.instrumentConfig || ({})) : ({}) })
            }
            FxCardSlot {
                id: kitFilesSlot
                objectName: "kitFilesSlot"
                sourceComponent: KitFilesCard {}
                shown: panel.instrumentName === Kinds.drumRack
                cardProps: ({ trackId: panel.trackId })
            }
            FxCardSlot {
                id: rackSlot
                objectName: "rackSlot"
                sourceComponent: RackCard {}
                shown: panel.instrumentName === Kinds.instrumentRack
                cardProps: ({ trackId: panel.trackId,
                              config: panel.track !== null ? (panel.track.instrumentConfig || ({})) : ({}) })
            }
            FxCardSlot {
                id: zanoSlot
                objectName: "zanoSlot"
                sourceComponent: ZanoPanel {}
                readonly property var widgets: {
                    panel.customRevision
                    return node.uiWidgets || []
                }
                shown: panel.isCustom && widgets.length > 0
                fixedWidth: 260
                cardProps: ({ widgets: zanoSlot.widgets })
            }

            Repeater {
                id: effectCards
                objectName: "effectCards"
                // By id, so that an edit of the chain keeps the cards.
                model: panel.cardRows

                EffectCard {
                    required property int index
                    required property var model
                    objectName: model.parked ? "" : "effectCard" + index
                    visible: !model.parked
                    devicesPanel: panel
                    trackId: panel.trackId
                    device: model.device
                    keyName: model.keyName
                    keyId: model.keyId
                    automatedKeys: model.automatedKeys
                    position: index
                    chainLength: panel.chain.length
                    height: panel.cardHeight(this)
                }
            }
            FxCardSlot {
                id: rackFilesSlot
                objectName: "rackFilesSlot"
                sourceComponent: RackFilesCard {}
                shown: panel.track !== null
                cardProps: ({ trackId: panel.trackId })
            }
            FxCardSlot {
                id: noteEffectsSlot
                objectName: "noteEffectsSlot"
                sourceComponent: NoteEffectsCard {}
                shown: panel.isMidi
                cardProps: ({ trackId: panel.trackId })
            }
            FxCardSlot {
                id: analyserSlot
                objectName: "analyserSlot"
                sourceComponent: AnalyserCard {}
                shown: panel.track !== null
            }
            FxCardSlot {
                id: referenceSlot
                objectName: "referenceSlot"
                sourceComponent: ReferenceCard {}
                shown: panel.track !== null
            }
            FxCardSlot {
                id: masteringSlot
                objectName: "masteringSlot"
                sourceComponent: MasteringCard {}
                shown: panel.track !== null
                ownHeight: true
                cardProps: ({ demoOpen: panel.demoMastering })
                onHeightChanged: panel.requestMasteringScroll()
            }
            FxCardSlot {
                id: pulsorSlot
                objectName: "pulsorSlot"
                sourceComponent: PulsorCard {}
                shown: panel.isMidi
                fixedWidth: 420
                ownHeight: true
                cardProps: ({ expanded: panel.cardsOpen, targetTrack: panel.trackId })
            }
            FxCardSlot {
                id: cantoraSlot
                objectName: "cantoraSlot"
                sourceComponent: CantoraCard {}
                shown: panel.isMidi
                fixedWidth: 420
                ownHeight: true
                cardProps: ({ expanded: panel.cardsOpen, trackId: panel.trackId,
                              clipId: panel.firstClipId, selectedClip: panel.selectedClip })
            }

        }
    }
}
