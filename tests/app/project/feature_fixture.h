#pragma once

// The document, its history and a logger, as the facade hands them to the
// features: a feature runs here exactly as in the program, without Qt.

#include "app/project/editor.h"
#include "core/logger.h"
#include "model/history.h"
#include "model/records.h"
#include "model/track_commands.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vireon::app::project::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::string idText(const model::Uuid& id) {
    return model::to_string(id);
}

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end.
class FeatureFolder {
public:
    FeatureFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("vireon-feature-" + model::to_string(model::generate_uuid()))) {
        std::filesystem::create_directories(path_);
    }
    ~FeatureFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FeatureFolder(const FeatureFolder&) = delete;
    FeatureFolder& operator=(const FeatureFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `name` inside the folder, as text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

class FeatureFixture {
public:
    FeatureFixture() { newHistory(); }

    Editor editor() { return Editor(document, *history, logger); }

    // Changes the document outside the history, as a file read would, and
    // starts a new history on it.
    template <typename Edit>
    void rewrite(Edit edit) {
        edit(document);
        newHistory();
    }

    // A new track at the end, its id text.
    std::string addTrack(const std::string& name = "Track",
                         model::TrackKind kind = model::TrackKind::Midi) {
        const model::Uuid id = model::generate_uuid();
        history->execute(std::make_unique<model::AddTrackCommand>(id, name, kind));
        return idText(id);
    }
    const model::Track& trackOf(const std::string& id) {
        const model::Track* track = editor().track(id);
        if (track == nullptr) throw std::runtime_error("no such track");
        return *track;
    }

    // Undoes every step and says how many there were.
    int undoSteps() {
        int steps = 0;
        while (history->undoLabel()) {
            history->undo();
            ++steps;
        }
        return steps;
    }
    std::string undoText() const { return history->undoLabel().value_or(""); }

    model::Project document;
    core::Logger logger;
    std::unique_ptr<model::History> history;
    int changes = 0; // every change the history reported since it began
    int steps = 0;   // of those, the ones told outside a transaction: one per step

private:
    void newHistory() {
        history = std::make_unique<model::History>(document, 200);
        changes = 0;
        steps = 0;
        history->addListener([this](const model::Change&) {
            ++changes;
            if (!history->inTransaction()) ++steps;
        });
    }
};

} // namespace vireon::app::project::testing
