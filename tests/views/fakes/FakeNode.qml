import QtQml

// A controller no view of these tests uses yet; it only logs.
FakeBase {}
