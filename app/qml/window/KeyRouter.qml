import QtQuick

// Where a key goes that no item took, and who holds the keyboard when the
// item that held it goes. Delete, the arrows and the clipboard keys act on the
// selection of the view in front, where it has an action for them; the
// letters play the live instrument unless a text field has the keys. `host`
// is the main window, `home` the item that holds the keyboard while nothing
// else does.
QtObject {
    required property var host
    required property Item home
    property var timeline: null
    property var detail: null

    // An overlay that closes while one of its fields holds the keyboard hands
    // it back to the window: a hidden field would keep every key, and with
    // `typing` true no shortcut would run.
    // So does a view that hides or goes away with the keyboard: a hidden view
    // never acts on a key.
    function reclaimFocus() {
        const item = host.activeFocusItem
        if (item === null || !item.visible || item === host.contentItem || item === host.contentItem.parent)
            home.forceActiveFocus()
    }

    // Notes the window played for the card end when another item takes the keys.
    function focusMoved() {
        const card = playCard()
        if (card !== null && !card.activeFocus)
            card.releaseHeldKeys()
    }

    function playCard() {
        return detail ? detail.playCard : null
    }

    function isSelectionKey(event) {
        const arrows = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down]
        return event.key === Qt.Key_Delete || arrows.indexOf(event.key) >= 0
            || ((event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) === Qt.ControlModifier
                && [Qt.Key_C, Qt.Key_X, Qt.Key_V, Qt.Key_D, Qt.Key_E].indexOf(event.key) >= 0)
    }

    function pressed(event) {
        event.accepted = false
        if (isSelectionKey(event)) {
            // The timeline's clip keys are the window's while it is in front.
            if (host.currentView() === "timeline" && timeline)
                timeline.unclaimedKey(event)
            return
        }
        const card = playCard()
        if (card !== null && !host.typing && event.key !== Qt.Key_Space && event.key !== Qt.Key_Escape
                && card.ownsKey(event))
            card.pressKey(event)
    }

    function released(event) {
        event.accepted = false
        const card = playCard()
        if (card !== null && card.keyMap[event.key] !== undefined && card.isHeld(card.keyMap[event.key]))
            card.releaseKey(event)
    }
}
