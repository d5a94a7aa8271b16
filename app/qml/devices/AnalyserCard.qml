import QtQuick
import QtQuick.Layouts

// What the mix is doing, measured and never changed: spectrum, loudness and
// the stereo field, each as the project controller last measured it.
Rectangle {
    id: card
    objectName: "analyserCard"

    property var bands: []
    property var loud: ({ peak_db: -120, true_peak_db: -120, rms_db: -120, lufs: -120, clipped: false })
    property var stereo: ({ correlation: 1, width_db: 0, peak_db: -120, mono: false })

    readonly property real correlation: stereo.correlation !== undefined ? Number(stereo.correlation) : 1
    readonly property bool mono: stereo.mono === true

    function refresh() {
        bands = project.spectrumBands() || []
        loud = project.loudness() || ({})
        stereo = project.stereo() || ({})
    }

    function bandHeight(levelDb) {
        if (levelDb <= -60)
            return 0
        if (levelDb >= 0)
            return 1
        return (levelDb + 60) / 60
    }

    function oneDecimal(value) {
        const r = Math.round(value * 10) / 10
        return (r === 0 ? 0 : r).toFixed(1)
    }

    function dbText(value) {
        if (value === undefined || value <= -119)
            return "—"
        return oneDecimal(value) + " dB"
    }

    function lufsText(value) {
        if (value === undefined || value <= -119)
            return "—"
        return oneDecimal(value) + " LUFS"
    }

    function correlationColor(value) {
        if (value < 0)
            return theme.colors.error
        if (value < 0.3)
            return theme.colors.warning
        return theme.colors.text
    }

    Component.onCompleted: refresh()
    Connections {
        target: project
        function onSpectrumBandsChanged() { card.bands = project.spectrumBands() || [] }
        function onLoudnessChanged() { card.loud = project.loudness() || ({}) }
        function onStereoChanged() { card.stereo = project.stereo() || ({}) }
    }

    // A short panel cuts the card's foot off instead of drawing past it.
    clip: true
    implicitWidth: sections.implicitWidth + 2 * theme.spacing
    // Its three sections side by side: what the row must be at least.
    readonly property real minimumHeight: sections.implicitHeight + 2 * theme.spacing
    color: theme.colors.surfaceRaised
    radius: theme.radius
    border.width: 1
    border.color: theme.colors.border

    component Section: ColumnLayout {
        Layout.alignment: Qt.AlignTop
        spacing: theme.spacing
    }

    // Spectrum, loudness and stereo field side by side, so the card is as
    // short as the row of cards is.
    RowLayout {
        id: sections
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: theme.spacing
        spacing: 2 * theme.spacing

    Section {
        Layout.preferredWidth: 250

        BodyText {
            text: qsTr("Analysers")
            font.pixelSize: TextSize.heading
            font.bold: true
        }
        BodyText {
            Layout.fillWidth: true
            text: qsTr("What the sound is doing — these measure it, they never change it.")
            wrapMode: Text.Wrap
            muted: true
            font.pixelSize: TextSize.title
        }
        BodyText {
            text: qsTr("Spectrum")
            muted: true
            font.pixelSize: TextSize.title
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Rectangle {
                objectName: "spectrumBox"
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                color: theme.colors.surface
                radius: theme.radius
                border.width: 1
                border.color: theme.colors.border

                Row {
                    id: bandRow
                    objectName: "bandRow"
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 1
                    readonly property real columnWidth:
                        Math.max(1, (width - (card.bands.length - 1)) / Math.max(1, card.bands.length))

                    Repeater {
                        model: card.bands
                        Item {
                            required property var modelData
                            required property int index
                            objectName: "band" + index
                            width: bandRow.columnWidth
                            height: bandRow.height

                            Rectangle {
                                objectName: "bar"
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: Math.max(1, parent.height * card.bandHeight(modelData.level_db))
                                radius: 1
                                color: theme.colors.accent
                            }
                            MouseArea {
                                objectName: "bandHover"
                                anchors.fill: parent
                                hoverEnabled: true
                                onEntered: app.helpText = qsTr("%1–%2 Hz — %3")
                                                              .arg(Math.round(modelData.low_hz))
                                                              .arg(Math.round(modelData.high_hz))
                                                              .arg(card.dbText(modelData.level_db))
                                onExited: app.helpText = ""
                            }
                        }
                    }
                }
                BodyText {
                    objectName: "spectrumEmpty"
                    anchors.centerIn: parent
                    visible: card.bands.length === 0
                    text: qsTr("Play something to see its spectrum")
                    muted: true
                    font.pixelSize: TextSize.title
                }
            }
            RowLayout {
                Layout.fillWidth: true
                BodyText {
                    text: qsTr("low")
                    muted: true
                    font.pixelSize: TextSize.body
                }
                Item { Layout.fillWidth: true }
                BodyText {
                    text: qsTr("high")
                    muted: true
                    font.pixelSize: TextSize.body
                }
            }
        }

    }

    Section {
        Layout.preferredWidth: 230

        BodyText {
            text: qsTr("Loudness")
            muted: true
            font.pixelSize: TextSize.title
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: theme.spacing
            rowSpacing: 2

            Repeater {
                model: [
                    { label: qsTr("Peak"), name: "peakValue", value: card.dbText(card.loud.peak_db) },
                    { label: qsTr("True peak"), name: "truePeakValue", value: card.dbText(card.loud.true_peak_db) },
                    { label: qsTr("Average"), name: "averageValue", value: card.dbText(card.loud.rms_db) },
                    { label: qsTr("Perceived"), name: "perceivedValue", value: card.lufsText(card.loud.lufs) },
                ]
                delegate: BodyText {
                    required property var modelData
                    required property int index
                    Layout.row: index
                    Layout.column: 0
                    Layout.fillWidth: true
                    text: modelData.label
                    muted: true
                    font.pixelSize: TextSize.title
                }
            }
            Repeater {
                model: [
                    { name: "peakValue", value: card.dbText(card.loud.peak_db) },
                    { name: "truePeakValue", value: card.dbText(card.loud.true_peak_db) },
                    { name: "averageValue", value: card.dbText(card.loud.rms_db) },
                    { name: "perceivedValue", value: card.lufsText(card.loud.lufs) },
                ]
                delegate: BodyText {
                    required property var modelData
                    required property int index
                    objectName: modelData.name
                    Layout.row: index
                    Layout.column: 1
                    text: modelData.value
                    font.pixelSize: TextSize.title
                }
            }
        }
        BodyText {
            objectName: "clipWarning"
            Layout.fillWidth: true
            visible: card.loud.clipped === true
            text: qsTr("Reaching full scale — turn something down before exporting.")
            wrapMode: Text.Wrap
            color: theme.colors.error
            font.pixelSize: TextSize.title
        }
        BodyText {
            Layout.fillWidth: true
            text: qsTr("Perceived loudness (LUFS) is what a streaming service normalises to; about -14 is the usual target.")
            wrapMode: Text.Wrap
            muted: true
            font.pixelSize: TextSize.body
        }
    }

    Section {
        Layout.preferredWidth: 270

        BodyText {
            text: qsTr("Stereo field")
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: theme.spacing
            BodyText {
                text: qsTr("Correlation")
                muted: true
                font.pixelSize: TextSize.subheading
            }
            BodyText {
                objectName: "correlationValue"
                Layout.fillWidth: true
                text: card.mono ? qsTr("mono render") : card.correlation.toFixed(2)
                color: card.correlationColor(card.correlation)
                font.pixelSize: TextSize.subheading
            }
            BodyText {
                text: qsTr("Width")
                muted: true
                font.pixelSize: TextSize.subheading
            }
            BodyText {
                objectName: "widthValue"
                text: card.mono ? qsTr("—") : qsTr("%1 dB").arg(card.oneDecimal(Number(card.stereo.width_db || 0)))
                font.pixelSize: TextSize.subheading
            }
        }
        BodyText {
            Layout.fillWidth: true
            text: qsTr("Correlation near +1 means the sound sits in the middle; below 0 means part of it cancels when the two speakers are heard together, which is how a mix loses a part on a phone.")
            wrapMode: Text.Wrap
            muted: true
            font.pixelSize: TextSize.body
        }
    }
    }
}
