import QtQuick

// A place for one view of the module, named by its file. The view is built
// only while `wanted` is true, its file is part of the module and every
// controller it needs exists (`ready`); otherwise the place stays empty.
// `initialProperties` are set as the view is created (required ones too).
Loader {
    id: slot

    property string view: ""
    property bool ready: true
    property bool wanted: true
    property var initialProperties: ({})

    readonly property url viewUrl: view === "" ? "" : "qrc:/Vireon/App/" + view + ".qml"
    readonly property bool available: {
        if (view === "")
            return false
        const c = Qt.createComponent(viewUrl)
        return c.status === Component.Ready
    }

    active: wanted && ready && available
    Component.onCompleted: {
        if (available)
            setSource(viewUrl, initialProperties)
    }
}
