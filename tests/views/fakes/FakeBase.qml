import QtQml

// What every fake shares: a log of calls and a reset.
QtObject {
    // Each call as { name, args }, oldest first.
    property var calls: []

    function note(name, args) {
        calls = calls.concat([{ name: name, args: args || [] }])
    }

    function callsTo(name) {
        return calls.filter(c => c.name === name)
    }

    function count(name) {
        return callsTo(name).length
    }

    function reset() {
        calls = []
    }
}
