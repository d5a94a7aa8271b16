import QtQml

// `theme`: the dark theme's colours, fonts and sizes.
FakeBase {
    signal themeChanged()

    property var colors: ({
        background: "#0e0f1a", surface: "#151726", surfaceRaised: "#1d2036",
        text: "#e8e9f5", textMuted: "#8e93b2", accent: "#6d4aff", onAccent: "#ffffff",
        accent2: "#3dd6c6", border: "#262a45", error: "#ff6b7a", warning: "#ffc857",
        success: "#4ade9a", track1: "#5b8def", track2: "#3dd6c6", track3: "#6d4aff",
        track4: "#ffc857", track5: "#ff8c42", track6: "#f0707a", track7: "#9b7bff",
        track8: "#ff6b6b", note: "#5cc8e6", noteHi: "#3dd6c6", gridSub: "#1b1e31",
        selection: "#3dd6c6", slotPlaying: "#4ade9a", slotQueued: "#ffc857"
    })
    property string currentId: "dark"
    property var themeIds: ["dark", "light"]
    property string currentName: "Vireon Dark"
    property string fontFamily: "DejaVu Sans"
    property int baseFontSize: 14
    readonly property int largeFontSize: baseFontSize + 1
    readonly property int smallFontSize: baseFontSize - 1
    readonly property int noteFontSize: baseFontSize - 2
    property int spacing: 8
    property int radius: 10

    function nameForId(id) {
        return id === "dark" ? "Vireon Dark" : id === "light" ? "Vireon Light" : id
    }

    // Replaces some colours and announces the change, as a theme switch does.
    function setColors(changes) {
        const next = Object.assign({}, colors)
        for (const key in changes)
            next[key] = changes[key]
        colors = next
        themeChanged()
    }

    // ---- theme files ----
    signal themesChanged()
    property var userThemeIds: []
    property string exportDirectory: "/tmp/vireon-test/export"
    property var importFiles: []
    property string fileMessage: ""
    property bool fileProblem: false
    function isUserTheme(id) { return userThemeIds.indexOf(id) >= 0 }
    function exportTheme(id) { note("exportTheme", [id]); return exportDirectory + "/" + id + ".json" }
    function refreshImportFiles() { note("refreshImportFiles", []) }
    function importTheme(fileName) { note("importTheme", [fileName]); return true }
    function removeTheme(id) {
        note("removeTheme", [id])
        userThemeIds = userThemeIds.filter(t => t !== id)
        themeIds = themeIds.filter(t => t !== id)
        fileMessage = "Removed the theme “" + nameForId(id) + "”."
        fileProblem = false
        return true
    }
    function openExportFolder() { note("openExportFolder", []) }
}
