import QtQuick
import QtQuick.Layouts

// The groove tool of a MIDI track: takes the rhythm of a clip (or a named
// feel) and writes a fresh clip of it onto a MIDI track, or previews it first
// through the target track's instrument. Folded to its header by default.
FoldingPanel {
    id: card

    property string targetTrack: ""

    signal grooveGenerated(string targetClipId)

    property var clips: []
    property var midiTracks: []
    property var templs: []
    property string sourceId: ""
    property string generator: "copy"
    property string templateId: "dance"
    property int bars: 1
    property int seed: 0
    property string status: ""
    property bool auditioning: false
    property var auditionEvents: []
    property int auditionNext: 0
    property var auditionActive: ({})
    property int auditionTick: 0
    property int auditionTotalTicks: 0
    property real auditionMsPerBeat: 500
    // False: the preview's ticks come from outside (tests call auditionStep).
    property bool autoClock: true
    // Each menu makes its items when first opened: a song has hundreds of clips.
    property bool sourceMenuMade: false
    property bool templateMenuMade: false
    property bool targetMenuMade: false

    readonly property int pulsorTickMs: 20
    readonly property var feels: [
        { value: "copy", label: qsTr("Copy") }, { value: "humanize", label: qsTr("Humanize") },
        { value: "shuffle", label: qsTr("Shuffle") }, { value: "auto", label: qsTr("Auto") },
        { value: "template", label: qsTr("Template") }
    ]

    // The controller's count of list changes when the lists were last read.
    property int listsSeen: -1

    function refresh() {
        // The lists are read only when the controller says they changed, and
        // replaced only when they differ: each replacement rebuilds its menu.
        const revision = pulsor.listsRevision()
        if (revision !== listsSeen) {
            listsSeen = revision
            const sameList = (a, b) => JSON.stringify(a) === JSON.stringify(b)
            const newClips = pulsor.sourceClips() || []
            if (!sameList(newClips, clips))
                clips = newClips
            const newTracks = pulsor.midiTracks() || []
            if (!sameList(newTracks, midiTracks))
                midiTracks = newTracks
            const newTempls = pulsor.templates() || []
            if (!sameList(newTempls, templs))
                templs = newTempls
        }
        if (clips.length > 0 && (sourceId === "" || !clips.some(c => c.id === sourceId)))
            sourceId = clips[0].id
        if (templs.length > 0 && (templateId === "" || !templs.some(t => t.id === templateId)))
            templateId = templs[0].id
        status = targetTrack === "" ? qsTr("Pick a target MIDI track, then Generate.") : ""
    }

    // Clips are named after their kind ("Pattern"): the track tells them apart.
    function clipName(c) {
        return c.trackName ? qsTr("%1 — %2").arg(c.trackName).arg(c.name) : c.name
    }
    function clipLabel() {
        const c = clips.find(x => x.id === sourceId)
        if (!c)
            return qsTr("Pick a source clip…")
        return c.kind === "audio" ? clipName(c) + " (audio)" : clipName(c)
    }
    function templateLabel() {
        const t = templs.find(x => x.id === templateId)
        return t ? t.label : qsTr("Pick a feel…")
    }
    function targetLabel() {
        const t = midiTracks.find(x => x.id === targetTrack)
        return t ? t.name : qsTr("Pick a MIDI track…")
    }
    function targetInstrumentName() {
        const at = project.trackModel.indexOf(targetTrack)
        const t = at >= 0 ? project.trackModel.get(at) : null
        return t && t.instrument ? t.instrument : ""
    }

    function pulsorArgs() {
        return [sourceId, targetTrack, generator, templateId, bars, seed, keyScale.scaleId, keyScale.scaleRoot]
    }

    function doGenerate() {
        const a = pulsorArgs()
        const result = pulsor.generate(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7])
        status = result && result.message ? result.message : qsTr("Pick a target MIDI track, then Generate.")
        if (result && result.ok) {
            seed = 0
            grooveGenerated("")
        }
    }

    function startAudition() {
        if (auditioning) {
            stopAudition()
            return
        }
        if (targetTrack === "") {
            status = qsTr("Pick a target MIDI track, then Listen.")
            return
        }
        const a = pulsorArgs()
        const result = pulsor.audition(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7])
        if (!result || !result.ok) {
            status = result && result.message ? result.message : qsTr("Nothing to audition.")
            return
        }
        const events = result.events || []
        if (events.length === 0) {
            status = qsTr("No hits to play — pick a source or a feel first.")
            return
        }
        auditionEvents = events
        const wanted = targetInstrumentName()
        if (wanted !== "" && wanted !== instrument.patchName)
            instrument.selectPatch(wanted)
        const bpm = Math.max(40, project.tempo)
        auditionMsPerBeat = 60000 / bpm
        const lengthMs = bars * 4 * auditionMsPerBeat
        auditionTotalTicks = Math.max(1, Math.ceil(lengthMs / pulsorTickMs))
        auditionTick = 0
        auditionNext = 0
        auditionActive = {}
        auditioning = true
        status = qsTr("Listening…")
    }

    // One tick of the preview clock.
    function auditionStep() {
        if (!auditioning)
            return
        auditionTick += 1
        const elapsed = auditionTick * pulsorTickMs
        const active = Object.assign({}, auditionActive)
        for (const pitch in active) {
            if (active[pitch] <= elapsed) {
                instrument.padUp(Number(pitch))
                delete active[pitch]
            }
        }
        let next = auditionNext
        while (next < auditionEvents.length) {
            const hit = auditionEvents[next]
            if (hit.startBeats * auditionMsPerBeat > elapsed)
                break
            instrument.padDown(hit.pitch)
            active[hit.pitch] = (hit.startBeats + hit.lengthBeats) * auditionMsPerBeat
            next += 1
        }
        auditionNext = next
        auditionActive = active
        if (auditionTick >= auditionTotalTicks)
            stopAudition()
    }

    function stopAudition() {
        auditioning = false
        instrument.releaseAll()
        auditionActive = {}
        if (status === qsTr("Listening…"))
            status = ""
    }

    // A preview never outlives its card: hidden or destroyed, it stops and
    // lifts every note.
    onVisibleChanged: {
        if (visible)
            refresh()
        else if (auditioning)
            stopAudition()
    }
    Component.onCompleted: refresh()
    Component.onDestruction: if (auditioning) stopAudition()

    Connections {
        target: project
        // Hidden, it reads the lists once shown again.
        function onProjectChanged() {
            if (card.visible)
                card.refresh()
        }
    }

    Timer {
        objectName: "previewClock"
        interval: card.pulsorTickMs
        repeat: true
        running: card.auditioning && card.autoClock
        onTriggered: card.auditionStep()
    }

    title: qsTr("PULSOR")
    subtitle: qsTr("steal a groove from a clip, or generate one")
    headerName: qsTr("Pulsor, %1")
    headerHelp: qsTr("Pulsor — steal a groove from a clip or generate a ready-made feel. Click to %1.")
    WrapRow {
        Layout.fillWidth: true
        PulsorLabel { text: qsTr("Source") }
        FlatButton {
            id: sourceButton
            objectName: "sourceButton"
            implicitHeight: 30
            width: Math.min(card.width - 70, Math.max(160, implicitWidth))
            text: card.clipLabel()
            help: qsTr("The clip whose rhythm Pulsor turns into a matching pattern (optional for the Template feel).")
            onClicked: {
                card.sourceMenuMade = true
                sourceMenu.popup()
            }
        }
    }
    WrapRow {
        Layout.fillWidth: true
        PulsorLabel { text: qsTr("Feel"); height: 32 }
        Segmented {
            objectName: "feel"
            width: Math.min(naturalWidth, card.bodyWidth)
            options: card.feels
            current: card.generator
            help: qsTr("How Pulsor shapes the groove: Copy keeps the source rhythm, Humanize adds a natural feel, Shuffle swings the off-beats, Auto invents a starter when the source is spare, Template uses a ready-made named feel instead.")
            onPicked: (value) => card.generator = value
        }
    }
    WrapRow {
        objectName: "tempoFeelRow"
        Layout.fillWidth: true
        visible: card.generator === "template"
        PulsorLabel { text: qsTr("Tempo feel") }
        FlatButton {
            objectName: "templateButton"
            implicitHeight: 30
            width: Math.min(card.width - 90, Math.max(160, implicitWidth))
            text: card.templateLabel()
            help: qsTr("Which ready-made groove to use: a short named feel such as Dance, Swing, Ballad or Trap.")
            onClicked: {
                card.templateMenuMade = true
                templateMenu.popup()
            }
        }
    }
    WrapRow {
        Layout.fillWidth: true
        PulsorLabel { text: qsTr("Bars") }
        FlatButton {
            objectName: "barsLess"
            implicitHeight: 30
            text: "−"
            help: qsTr("Shorten the groove.")
            onClicked: card.bars = Math.max(1, card.bars - 1)
        }
        BodyText {
            objectName: "barsText"
            height: 30
            verticalAlignment: Text.AlignVCenter
            text: String(card.bars)
            font.pixelSize: TextSize.heading
            font.weight: Font.DemiBold
        }
        FlatButton {
            objectName: "barsMore"
            implicitHeight: 30
            text: "+"
            help: qsTr("Lengthen the groove.")
            onClicked: card.bars = Math.min(16, card.bars + 1)
        }
    }
    WrapRow {
        Layout.fillWidth: true
        PulsorLabel { text: qsTr("Into") }
        FlatButton {
            objectName: "targetButton"
            implicitHeight: 30
            width: Math.min(card.width - 60, Math.max(160, implicitWidth))
            text: card.targetLabel()
            help: qsTr("Which MIDI track the generated groove is written to as a new clip.")
            onClicked: {
                card.targetMenuMade = true
                targetMenu.popup()
            }
        }
    }
    WrapRow {
        Layout.fillWidth: true
        FlatButton {
            objectName: "listenButton"
            implicitHeight: 34
            text: qsTr("Listen")
            selected: card.auditioning
            help: qsTr("Preview the groove through the target instrument before you commit it — click again to stop.")
            onClicked: card.startAudition()
        }
        FlatButton {
            objectName: "randomButton"
            implicitHeight: 34
            text: qsTr("Random")
            help: qsTr("Generate with a fresh random seed for a different feel.")
            onClicked: {
                card.seed = Math.floor(Math.random() * 1000000)
                card.doGenerate()
            }
        }
        FlatButton {
            objectName: "generateButton"
            implicitHeight: 34
            primary: true
            text: qsTr("Generate")
            help: qsTr("Write the groove as a new clip on the target track.")
            onClicked: card.doGenerate()
        }
    }
    BodyText {
        objectName: "statusLine"
        Layout.fillWidth: true
        visible: card.status !== ""
        text: card.status
        wrapMode: Text.WordWrap
        font.pixelSize: TextSize.subheading
        muted: true
    }

    component PulsorLabel: BodyText {
        height: 30
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: TextSize.subheading
        muted: true
    }

    FlatMenu {
        id: sourceMenu
        objectName: "sourceMenu"
        preferredWidth: 240
        Instantiator {
            active: card.sourceMenuMade
            model: card.clips
            delegate: FlatMenuItem {
                required property var modelData
                text: modelData.kind === "audio" ? card.clipName(modelData) + "  (audio…)"
                                                 : card.clipName(modelData)
                checkable: true
                checked: modelData.id === card.sourceId
                help: qsTr("Use this clip's rhythm as the groove source.")
                onTriggered: {
                    card.sourceId = modelData.id
                    card.status = ""
                }
            }
            onObjectAdded: (index, object) => sourceMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => sourceMenu.removeItem(object)
        }
    }
    FlatMenu {
        id: templateMenu
        objectName: "templateMenu"
        preferredWidth: 200
        Instantiator {
            active: card.templateMenuMade
            model: card.templs
            delegate: FlatMenuItem {
                required property var modelData
                text: modelData.label
                checkable: true
                checked: modelData.id === card.templateId
                help: qsTr("Use this ready-made feel.")
                onTriggered: card.templateId = modelData.id
            }
            onObjectAdded: (index, object) => templateMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => templateMenu.removeItem(object)
        }
    }
    FlatMenu {
        id: targetMenu
        objectName: "targetMenu"
        preferredWidth: 240
        Instantiator {
            active: card.targetMenuMade
            model: card.midiTracks
            delegate: FlatMenuItem {
                required property var modelData
                text: modelData.name
                checkable: true
                checked: modelData.id === card.targetTrack
                help: qsTr("Write the groove here.")
                onTriggered: card.targetTrack = modelData.id
            }
            onObjectAdded: (index, object) => targetMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => targetMenu.removeItem(object)
        }
    }
}
