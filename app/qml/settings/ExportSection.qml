import QtQuick
import QtQuick.Layouts

// The Export page's own section: the bulk-export variant checklist, saved
// export setups (apply, remove, save), then the bundle card and the version
// explorer.
ColumnLayout {
    id: section

    // Raised after every announcement that can change the setups list.
    property int setupsVersion: 0

    readonly property var variants: {
        settings.revision
        return (project.exportVariantCatalog() || []).map(entry => {
            const text = String(entry)
            const at = text.indexOf("|")
            return at < 0 ? { id: text, label: text } : { id: text.substring(0, at), label: text.substring(at + 1) }
        })
    }
    readonly property var enabledSet: {
        settings.revision
        const set = {}
        const stored = settings.value("export.enabled_variants")
        for (const piece of String(stored === undefined || stored === null ? "" : stored).split(",")) {
            const id = piece.trim()
            if (id !== "")
                set[id] = true
        }
        return set
    }
    readonly property var setups: {
        project.revision
        setupsVersion
        return project.exportSetupCatalog() || []
    }

    function isEnabled(id) {
        return enabledSet[id] === true
    }
    function toggle(id, on) {
        const kept = variants.filter(v => v.id !== id && isEnabled(v.id)).map(v => v.id)
        if (on)
            kept.push(id)
        settings.setValue("export.enabled_variants", kept.join(","))
        const v = variants.find(x => x.id === id)
        const label = v ? v.label : id
        app.helpText = on ? qsTr("Bulk export will now write “%1” too.").arg(label)
                          : qsTr("Bulk export will skip “%1”.").arg(label)
    }
    function applySetup(name) {
        const answer = project.applyExportSetup(name)
        app.helpText = answer !== "" ? answer : qsTr("Applied “%1”.").arg(name)
    }
    function removeSetup(name) {
        project.removeExportSetup(name)
        setupsVersion += 1
    }
    function saveSetup() {
        const text = setupName.text
        const answer = project.saveExportSetup(text)
        app.helpText = answer !== "" ? answer : qsTr("Saved the export setup “%1”.").arg(text.trim())
        if (answer === "")
            setupName.text = ""
        setupsVersion += 1
    }

    Connections {
        target: project
        function onExportSetupsChanged() { section.setupsVersion += 1 }
    }

    spacing: theme.spacing * 1.5

    // The title over its note: side by side, the long note pushed the title
    // out of its own row.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        BodyText {
            Layout.fillWidth: true
            text: qsTr("Bulk export writes these variants")
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        BodyText {
            objectName: "formatNote"
            Layout.fillWidth: true
            text: qsTr("WAV, AIFF and FLAC are lossless; OGG Vorbis, Opus and MP3 are lossy but far smaller.")
            wrapMode: Text.WordWrap
            font.pixelSize: TextSize.label
            muted: true
        }
    }

    // The longest label, measured: the checklist keeps three columns while
    // every label shows whole in them, and takes fewer where it would not.
    TextMetrics {
        id: longestLabel
        font.family: theme.fontFamily
        font.pixelSize: TextSize.subheading
        text: section.variants.reduce((a, v) => String(v.label).length > a.length ? String(v.label) : a, "")
    }

    GridLayout {
        objectName: "variantGrid"
        Layout.fillWidth: true
        readonly property real cellWidth: 46 + 6 + Math.ceil(longestLabel.advanceWidth) + 2
        columns: Math.max(1, Math.min(3, Math.floor((width + columnSpacing) / (cellWidth + columnSpacing))))
        rowSpacing: 2
        columnSpacing: theme.spacing
        Repeater {
            model: section.variants
            delegate: RowLayout {
                id: variantRow
                required property var modelData
                objectName: "variant-" + modelData.id
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 6
                Toggle {
                    objectName: "variantToggle"
                    checked: section.isEnabled(modelData.id)
                    name: variantRow.modelData.label
                    help: checked ? qsTr("Bulk export writes this variant. Click to leave it out.")
                                  : qsTr("Bulk export skips this variant. Click to include it.")
                    onToggled: (value) => section.toggle(modelData.id, value)
                }
                BodyText {
                    Layout.fillWidth: true
                    text: variantRow.modelData.label
                    elide: Text.ElideRight
                    font.pixelSize: TextSize.subheading
                }
            }
        }
    }

    BodyText {
        Layout.fillWidth: true
        text: qsTr("Default quick export uses the Format, Quality and Sample rate rows just below. Bulk writes every variant you tick here, one file each, queued in the background. The Default / Bulk / Custom choices live on the Quick Export button in the top bar and in File > Export.")
        wrapMode: Text.WordWrap
        lineHeight: 1.25
        muted: true
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.colors.border; opacity: 0.6 }

    ColumnLayout {
        objectName: "setupsBlock"
        Layout.fillWidth: true
        spacing: 6
        BodyText {
            text: qsTr("Saved export setups")
            font.pixelSize: TextSize.subheading
            font.weight: Font.Medium
        }
        BodyText {
            Layout.fillWidth: true
            text: qsTr("Save every export setting above under a name, so the whole setup is one click later. A setup picks up any new export option automatically.")
            wrapMode: Text.WordWrap
            font.pixelSize: TextSize.label
            muted: true
        }
        Repeater {
            model: section.setups
            delegate: Row {
                id: setupRow
                required property var modelData
                objectName: "setup-" + modelData.name
                spacing: 6
                FlatButton {
                    objectName: "applyButton"
                    text: setupRow.modelData.name
                    help: qsTr("Apply “%1” to every export setting. %2 setting(s) saved.").arg(setupRow.modelData.name)
                                                                                       .arg(modelData.values)
                    onClicked: section.applySetup(modelData.name)
                }
                RemoveButton {
                    objectName: "removeSetup"
                    buttonHeight: 32
                    help: qsTr("Delete the export setup “%1”.").arg(setupRow.modelData.name)
                    onConfirmed: section.removeSetup(modelData.name)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            FlatTextField {
                id: setupName
                objectName: "setupName"
                Layout.fillWidth: true
                placeholderText: qsTr("New setup name")
                help: qsTr("Type a name for the export setup you are about to save.")
            }
            FlatButton {
                objectName: "saveSetupButton"
                text: qsTr("Save current settings")
                enabled: setupName.text.trim() !== ""
                help: qsTr("Save every export setting above under this name.")
                onClicked: section.saveSetup()
            }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.colors.border; opacity: 0.6 }
    ViewSlot {
        objectName: "bundleCard"
        sourceComponent: BundleCard {}
        Layout.fillWidth: true
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.colors.border; opacity: 0.6 }
    ViewSlot {
        objectName: "versionExplorer"
        sourceComponent: VersionExplorer {}
        Layout.fillWidth: true
    }
}
