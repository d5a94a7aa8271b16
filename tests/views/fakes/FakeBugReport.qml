import QtQml

// `bugReport`: sending a report.
FakeBase {
    property bool busy: false
    function send(text) { note("send", [text]) }
}
