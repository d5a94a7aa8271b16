import QtQuick
import QtQuick.Layouts

// The voice-to-notes and harmony tool of a MIDI track: sing into the
// microphone, write the notes to a clip, name the chord they make, write
// chords at a progression cursor, and switch the live-play modes of the
// instrument (chord mode, scale lock, hold, strum, live humanize).
FoldingPanel {
    id: card

    property string trackId: ""
    // The track's first clip, from the host.
    property string clipId: ""
    // The clip selected in the timeline; used when it belongs to the track.
    property string selectedClip: ""

    readonly property int gathered: (cantora.notes || []).length
    // The clip notes and chords go into.
    readonly property string writeClip: {
        project.revision
        if (selectedClip !== "" && trackId !== "") {
            const at = project.trackModel.indexOf(trackId)
            // The track's clip rows alone.
            if (at >= 0 && project.trackModel.clipRows(at).indexOf(selectedClip) >= 0)
                return selectedClip
        }
        return clipId
    }

    property string status: ""
    property string chordName: ""
    property int namedRoot: -1
    property string namedQuality: ""
    property real writeBeat: 0
    property string voicing: "block"
    property string inversion: "0"
    property bool humanize: false
    property var nextList: []
    property string nextNames: ""
    property string explainText: ""
    property string strumSpeed: "fast"

    readonly property var voicings: [
        { value: "block", label: qsTr("Block") }, { value: "strum", label: qsTr("Strum") },
        { value: "arpup", label: qsTr("Arp up") }, { value: "arpdown", label: qsTr("Arp down") }
    ]
    readonly property var inversions: [
        { value: "0", label: qsTr("Root") }, { value: "1", label: qsTr("1st") }, { value: "2", label: qsTr("2nd") }
    ]
    readonly property var strumSpeeds: [
        { value: "fast", label: qsTr("Fast") }, { value: "tempo", label: qsTr("At tempo") }
    ]

    // A new clip starts its progression at its beginning.
    onWriteClipChanged: writeBeat = 0

    function noteName(pitch) {
        if (pitch === undefined || pitch === null || pitch < 0)
            return ""
        return ValueText.noteName(pitch)
    }
    function keyRootName() {
        const n = noteName(keyScale.scaleRoot + 12)
        return n.substring(0, n.length - 1)
    }

    function stopMicrophone() {
        cantora.stopListening()
        const n = (cantora.notes || []).length
        status = n > 0 ? qsTr("%1 notes gathered — press Write to clip.").arg(n) : ""
    }

    function doListen() {
        if (cantora.listening) {
            stopMicrophone()
            return
        }
        status = qsTr("Sing into the microphone…")
        cantora.record = true
        if (!cantora.startListening())
            status = qsTr("Could not open the microphone — check Settings > Audio.")
    }

    function doWrite() {
        if ((cantora.notes || []).length === 0) {
            status = qsTr("Nothing sung yet — press Listen and sing first.")
            return
        }
        const result = cantora.commitToClip(trackId, writeClip, keyScale.scaleId, keyScale.scaleRoot)
        status = result && result.message ? result.message : qsTr("Could not write the notes.")
    }

    function doNameChord() {
        const notes = cantora.notes || []
        if (notes.length === 0) {
            status = qsTr("Nothing sung yet — sing a chord (a few notes), then Name chord.")
            return
        }
        const chord = cantora.chordFromPitches(notes.map(n => n.pitch))
        chordName = chord.name
        namedRoot = chord.root
        namedQuality = chord.quality
        nextList = cantora.nextChords(keyScale.scaleRoot, keyScale.scaleId, chord.root, chord.quality) || []
        nextNames = nextList.map(e => e.degree ? e.name + " (" + e.degree + ")" : e.name).join("  →  ")
        const explained = cantora.explainChord(chord.root, chord.quality, keyScale.scaleRoot, keyScale.scaleId)
        explainText = explained && explained.ok ? explained.explanation : ""
        status = qsTr("Heard %1; next in %2 %3: %4").arg(chordName).arg(keyRootName())
                                                     .arg(keyScale.scaleId).arg(nextNames)
    }

    function pickNext(entry) {
        chordName = entry.name
        namedRoot = entry.root
        namedQuality = entry.quality
        explainText = entry.explanation || ""
        status = qsTr("Chose %1 — Write chord puts it on the clip.").arg(entry.name)
    }

    function doWriteChord() {
        if (namedRoot < 0) {
            status = qsTr("Name a chord first, then Write chord.")
            return
        }
        if (writeClip === "") {
            status = qsTr("Pick a MIDI clip to write the chord into first.")
            return
        }
        const at = writeBeat
        const result = cantora.addChordToClip(trackId, writeClip, namedRoot, namedQuality, at, 4.0, 60,
                                              voicing, parseInt(inversion), humanize)
        if (result && result.ok) {
            writeBeat = at + 4
            status = qsTr("%1 at beat %2.").arg(chordName).arg(at)
        } else {
            status = result && result.message ? result.message : qsTr("Could not write the chord.")
        }
    }

    function doWhatKey() {
        if (writeClip === "") {
            status = qsTr("Pick a MIDI clip to read a key from first.")
            return
        }
        const result = cantora.keyOfClip(trackId, writeClip)
        if (result && result.ok)
            status = qsTr("This clip is in %1 — %2 of %3 notes in key.").arg(result.name).arg(result.inScale)
                                                                         .arg(result.total)
        else
            status = result && result.message ? result.message : qsTr("Could not read a key.")
    }

    function doPickInversion(value) {
        inversion = value
        const n = parseInt(value)
        instrument.setChordInversion(n)
        status = n === 0 ? qsTr("Root position — the chord's own note is the bass.")
                         : qsTr("Inversion %1 — the %2 is on the bottom.").arg(n)
                                                                       .arg(n === 1 ? qsTr("third") : qsTr("fifth"))
    }

    // ---- live-play modes ----
    function keyLabel() {
        if (keyScale.scaleId === "")
            return ""
        return keyRootName() + " " + keyScale.scaleId
    }
    function inversionLabel() {
        const n = parseInt(inversion)
        return n === 1 ? qsTr(" (1st inversion)") : n === 2 ? qsTr(" (2nd inversion)") : ""
    }
    function perfText() {
        let text = instrument.chordQuality !== ""
            ? qsTr("one key = a %1 chord%2").arg(instrument.chordQuality).arg(inversionLabel())
            : qsTr("one key = one note")
        if (instrument.scaleLock)
            text += qsTr(" · locked to %1").arg(keyLabel())
        if (instrument.hold)
            text += qsTr(" · notes ring on")
        if (instrument.strum)
            text += qsTr(" · strummed (%1)").arg(strumSpeed === "tempo" ? qsTr("at tempo") : qsTr("fast"))
        if (instrument.humanizeLive)
            text += qsTr(" · humanized")
        return text
    }
    function doToggleChords() {
        if (instrument.chordQuality !== "") {
            instrument.setChordQuality("")
            status = qsTr("Chord mode off — one note per key.")
            return
        }
        const quality = namedQuality !== "" ? namedQuality : "major"
        instrument.setChordQuality(quality)
        status = qsTr("Chord mode on: one key plays a %1 chord.").arg(quality)
    }
    function doToggleScaleLock() {
        if (instrument.scaleLock) {
            instrument.setScaleLock(false, keyScale.scaleRoot, keyScale.scaleId)
            status = qsTr("Scale lock off — the keys play exactly what you press.")
            return
        }
        if (keyScale.scaleId === "") {
            status = qsTr("Pick a key and scale on the step grid first, then scale lock knows what to snap to.")
            return
        }
        instrument.setScaleLock(true, keyScale.scaleRoot, keyScale.scaleId)
        status = qsTr("Scale lock on: every note you play snaps into %1.").arg(keyLabel())
    }
    function doToggleHold() {
        instrument.setHold(!instrument.hold)
        status = instrument.hold
            ? qsTr("Hold on: let go of the keys and the chord keeps ringing — the next chord you play lets it go.")
            : qsTr("Hold off — notes stop when you let go.")
    }
    function doToggleStrum() {
        instrument.setStrum(!instrument.strum)
        status = instrument.strum ? qsTr("Strum on: a played chord rolls in, note by note.")
                                  : qsTr("Strum off — a played chord starts all together.")
    }
    function doToggleHumanizeLive() {
        instrument.setHumanizeLive(!instrument.humanizeLive)
        status = instrument.humanizeLive
            ? qsTr("Live humanize on: what you play is nudged a hair — a played chord's upper notes arrive slightly apart and no two notes hit at the same strength.")
            : qsTr("Live humanize off — every note you play sounds exactly as you played it.")
    }
    function strumStepMs() {
        if (strumSpeed !== "tempo")
            return 25
        const bpm = transport.tempo > 1.0 ? transport.tempo : 120.0
        return Math.floor(60000 / bpm / 8 + 0.5)
    }
    function applyStrumSpeed() {
        instrument.setStrumStepMs(strumStepMs())
        // The instrument keeps the step within its limits; report the step it uses.
        const used = instrument.strumStepMs
        status = strumSpeed === "tempo"
            ? qsTr("Strum at the tempo: the tones arrive a thirty-second note apart (%1 ms at %2 bpm).")
                  .arg(used).arg(Math.round(transport.tempo))
            : qsTr("Strum speed: Fast — the tones arrive %1 ms apart, whatever the tempo.").arg(used)
    }

    // The microphone is open only while the card can be seen: folding,
    // hiding or destroying the card stops listening.
    onVisibleChanged: if (!visible && cantora.listening) stopMicrophone()
    onExpandedChanged: if (!expanded && cantora.listening) stopMicrophone()
    Component.onDestruction: if (cantora.listening) cantora.stopListening()

    Connections {
        target: transport
        function onTempoChanged() {
            if (card.strumSpeed === "tempo")
                instrument.setStrumStepMs(card.strumStepMs())
        }
    }

    title: qsTr("CANTORA · voice to MIDI")
    subtitle: qsTr("sing a melody, write it as notes")
    headerName: qsTr("Cantora voice to MIDI, %1")
    headerHelp: qsTr("Cantora — sing a melody and Vireon turns it into notes. Click to %1.")
    CantoraText {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: qsTr("Sing a melody and Vireon turns it into notes. The note you're holding shows live; Write to clip puts the gathered notes on the clip.")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        Layout.fillWidth: true
        FlatButton {
            objectName: "listenButton"
            implicitHeight: 34
            text: cantora.listening ? qsTr("Stop") : qsTr("Listen")
            selected: cantora.listening
            help: qsTr("Start/stop listening to the microphone and turning your voice into notes (an undoable edit when you write them).")
            onClicked: card.doListen()
        }
        Item { Layout.fillWidth: true }
        CantoraText {
            objectName: "nowText"
            text: qsTr("Now: %1").arg(card.noteName(cantora.livePitch))
            color: theme.colors.accent2
            font.pixelSize: TextSize.heading
            font.weight: Font.DemiBold
        }
    }
    RowLayout {
        Layout.fillWidth: true
        CantoraText {
            objectName: "notesText"
            text: qsTr("Notes: %1").arg(card.gathered)
            color: theme.colors.text
        }
        Item { Layout.fillWidth: true }
        FlatButton {
            objectName: "writeButton"
            implicitHeight: 34
            primary: true
            text: qsTr("Write to clip")
            help: qsTr("Write the gathered notes into the selected clip on this track (undoable). When a key/scale is picked on the step grid, the notes snap into that key first.")
            onClicked: card.doWrite()
        }
    }
    WrapRow {
        Layout.fillWidth: true
        CantoraText { text: qsTr("Voicing"); height: 34; verticalAlignment: Text.AlignVCenter }
        Segmented {
            objectName: "voicing"
            width: Math.min(naturalWidth, card.bodyWidth)
            options: card.voicings
            current: card.voicing
            help: qsTr("How a written chord sounds: Block plays the notes together; Strum rolls them in quick succession so the chord rings; the Arp options spread them as a rising or falling arpeggio.")
            onPicked: (value) => card.voicing = value
        }
        FlatButton {
            objectName: "whatKeyButton"
            implicitHeight: 34
            text: qsTr("What key?")
            help: qsTr("Work out the key the selected clip is in (from its notes), using the same key/scale engine as the picker.")
            onClicked: card.doWhatKey()
        }
    }
    WrapRow {
        Layout.fillWidth: true
        CantoraText { text: qsTr("Inversion"); height: 34; verticalAlignment: Text.AlignVCenter }
        Segmented {
            objectName: "inversion"
            width: Math.min(naturalWidth, card.bodyWidth)
            options: card.inversions
            current: card.inversion
            help: qsTr("Which of the chord's notes sits on the bottom — the same choice for the chords you play and the ones you write. Root is the chord's own note; 1st puts the third in the bass (C/E); 2nd puts the fifth there (C/G), which is how a progression moves smoothly between chords.")
            onPicked: (value) => card.doPickInversion(value)
        }
    }
    WrapRow {
        Layout.fillWidth: true
        FlatButton {
            objectName: "humanizeButton"
            implicitHeight: 34
            text: qsTr("Humanize")
            selected: card.humanize
            help: qsTr("Nudge each note of a written chord a hair earlier or later and a little softer or louder, so it does not sound stamped out by a machine. The nudge is fixed for a given chord in a given place, so reloading the project does not change the take.")
            onClicked: card.humanize = !card.humanize
        }
        CantoraText {
            objectName: "humanizeText"
            height: 34
            width: Math.min(implicitWidth, card.width - 120)
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: card.humanize ? qsTr("a hair early/late, a little softer/louder") : qsTr("every note exactly on the beat")
        }
    }
    WrapRow {
        Layout.fillWidth: true
        FlatButton {
            objectName: "chordsButton"
            implicitHeight: 34
            text: qsTr("Play chords")
            selected: instrument.chordQuality !== ""
            help: qsTr("Performance mode: when on, one key or pad plays the whole chord (the named chord's quality, in the chosen inversion) instead of a single note.")
            onClicked: card.doToggleChords()
        }
        FlatButton {
            objectName: "scaleLockButton"
            implicitHeight: 34
            text: qsTr("Scale lock")
            selected: instrument.scaleLock
            help: qsTr("Performance mode: when on, every note you play is moved into the key picked on the step grid, so you cannot play a wrong note — on the on-screen keys, the computer keyboard and a MIDI keyboard alike.")
            onClicked: card.doToggleScaleLock()
        }
        FlatButton {
            objectName: "holdButton"
            implicitHeight: 34
            text: qsTr("Hold")
            selected: instrument.hold
            help: qsTr("Performance mode: when on, the notes keep sounding after you let the keys go, so you can take your hands off and the chord rings on. The next chord you play lets the previous one go; turning Hold off (or the window losing focus) lets everything go.")
            onClicked: card.doToggleHold()
        }
    }
    WrapRow {
        Layout.fillWidth: true
        FlatButton {
            objectName: "strumButton"
            implicitHeight: 34
            text: qsTr("Strum")
            selected: instrument.strum
            help: qsTr("Performance mode: when on, a chord you play from one key rolls in note by note instead of all starting together — the way a hand rolls across the strings. Needs Play chords on. Letting the key go before the roll finishes simply drops the notes that had not arrived.")
            onClicked: card.doToggleStrum()
        }
        Segmented {
            objectName: "strumSpeed"
            width: Math.min(naturalWidth, card.bodyWidth)
            options: card.strumSpeeds
            current: card.strumSpeed
            help: qsTr("How fast a strummed chord rolls in: Fast is the fixed 'hand across the strings' feel (25 ms between tones, whatever the tempo); At tempo spreads the tones a thirty-second note apart, so a fast song rolls faster and a slow one slower. Either way the gap stays inside the range that still sounds like a strum.")
            onPicked: (value) => {
                card.strumSpeed = value
                card.applyStrumSpeed()
            }
        }
        FlatButton {
            objectName: "humanizeLiveButton"
            implicitHeight: 34
            text: qsTr("Humanize live")
            selected: instrument.humanizeLive
            help: qsTr("Performance mode: when on, what you play is nudged a hair — a played chord's upper notes arrive a few milliseconds apart instead of exactly together, and no two notes hit at the same strength. The nudge is deterministic, so the same take sounds the same every time, and it never changes what gets recorded. A single note always sounds immediately.")
            onClicked: card.doToggleHumanizeLive()
        }
    }
    CantoraText {
        objectName: "strumLine"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: instrument.strum ? qsTr("a played chord rolls in, note by note") : qsTr("a played chord starts all together")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    CantoraText {
        objectName: "perfLine"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: {
            keyScale.scaleId
            keyScale.scaleRoot
            card.inversion
            card.strumSpeed
            return card.perfText()
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: theme.spacing
        FlatButton {
            objectName: "nameChordButton"
            implicitHeight: 34
            text: qsTr("Name chord")
            help: qsTr("Work out the chord the gathered notes make (e.g. C major), explain it in plain English, and show the likeliest next chords in the current key/scale.")
            onClicked: card.doNameChord()
        }
        FlatButton {
            objectName: "writeChordButton"
            implicitHeight: 34
            text: qsTr("Write chord")
            help: qsTr("Write the named chord into the selected clip at the progression cursor (4 beats), then step on — build a progression chord by chord.")
            onClicked: card.doWriteChord()
        }
        CantoraText {
            objectName: "chordText"
            Layout.fillWidth: true
            text: card.chordName !== "" ? card.chordName : "—"
            color: card.chordName !== "" ? theme.colors.accent2 : theme.colors.textMuted
            font.pixelSize: TextSize.subheading
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
    }
    CantoraText {
        objectName: "explainText"
        Layout.fillWidth: true
        visible: card.explainText !== ""
        wrapMode: Text.WordWrap
        text: card.explainText
        color: theme.colors.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    CantoraText {
        objectName: "nextText"
        Layout.fillWidth: true
        visible: card.nextNames !== ""
        wrapMode: Text.WordWrap
        text: qsTr("Next in key: %1").arg(card.nextNames)
    }
    Column {
        objectName: "suggestions"
        Layout.fillWidth: true
        spacing: theme.spacing / 2
        Repeater {
            model: card.nextList
            delegate: FlatButton {
                required property var modelData
                required property int index
                objectName: "suggestion-" + index
                width: parent ? parent.width : 0
                implicitHeight: 30
                text: modelData.degree ? "%1  (%2 · %3)".arg(modelData.name).arg(modelData.degree)
                                                        .arg(modelData["function"])
                                       : modelData.name
                help: modelData.explanation ? modelData.explanation : qsTr("A likely next chord in the current key.")
                onClicked: card.pickNext(modelData)
            }
        }
    }
    CantoraText {
        objectName: "statusLine"
        Layout.fillWidth: true
        visible: card.status !== ""
        wrapMode: Text.WordWrap
        text: card.status
    }

    component CantoraText: BodyText {
        font.pixelSize: TextSize.subheading
        muted: true
    }
}
