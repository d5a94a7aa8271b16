#pragma once

namespace vireon::model {

class History;

// The access token of the project's edit primitives. Only the history can
// make one; it hands it to the commands it runs, so a project changes only
// through commands executed by a history.
class EditKey {
private:
    EditKey() = default;
    friend class History;
};

} // namespace vireon::model
