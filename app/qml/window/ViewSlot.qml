import QtQuick

// A place for one view, given as `sourceComponent`. The view is built only
// while `wanted` is true and every controller it needs exists (`ready`);
// otherwise the place stays empty. The layout audit takes a view's place
// for its bounds.
Loader {
    property bool ready: true
    property bool wanted: true

    active: wanted && ready
}
