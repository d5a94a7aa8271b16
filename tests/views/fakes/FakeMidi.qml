import QtQml

// `midi`: MIDI input, mapping and keyboard profiles.
FakeBase {
    property bool learning: false
    property var devices: []
    property bool connected: false
    property bool mapMode: false
    property string learningAction: ""
    property var ccMap: ({})
    readonly property int bendCC: 128
    property string driverName: "ALSA"
    property var openDevices: []
    property string status: ""
    property bool problem: false
    property string lastMessage: ""
    property int messageCount: 0
    property var profiles: []
    property string currentProfile: ""

    signal activity()

    function armTarget(target) {
        note("armTarget", [target])
        learningAction = target
    }
    function cancelLearn() {
        note("cancelLearn", [])
        learningAction = ""
    }
    function clearTarget(target) {
        note("clearTarget", [target])
        const copy = Object.assign({}, ccMap)
        delete copy[target]
        ccMap = copy
    }
    function ccForTarget(target) { return "" }
    function refreshDevices() { note("refreshDevices", []) }
    // Ticks move only when a test sets `openDevices`, as the controller does.
    function selectDevice(id) { note("selectDevice", [id]) }
    function toggleDevice(id) { note("toggleDevice", [id]) }
    function saveProfile(name) {
        note("saveProfile", [name])
        const n = String(name).trim()
        if (n === "")
            return "Give the profile a name first."
        if (n.length > 40)
            return "That name is too long."
        const known = profiles.indexOf(n) >= 0
        if (!known)
            profiles = profiles.concat([n])
        currentProfile = n
        return known ? "Replaced the profile “" + n + "”." : "Saved the profile “" + n + "”."
    }
    function applyProfile(name) {
        note("applyProfile", [name])
        if (profiles.indexOf(name) < 0)
            return "There is no profile called “" + name + "”."
        currentProfile = name
        return "Applied “" + name + "”."
    }
    function removeProfile(name) {
        note("removeProfile", [name])
        if (profiles.indexOf(name) < 0)
            return "There is no profile called “" + name + "”."
        profiles = profiles.filter(p => p !== name)
        if (currentProfile === name)
            currentProfile = ""
        return "Removed “" + name + "”."
    }
}
