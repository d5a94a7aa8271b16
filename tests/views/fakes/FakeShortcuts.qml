import QtQml

// `shortcuts`: key texts of actions, settable per test through `keys`.
FakeBase {
    property int revision: 0
    property var keys: ({})

    function shortcutsFor(actionId) {
        return keys[actionId] ? [keys[actionId]] : []
    }
    function setViewOwned(ids) { note("setViewOwned", [ids]) }
    function setActiveContext(context) { note("setActiveContext", [context]) }
}
