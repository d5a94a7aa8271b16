// app.ping and the project, history and transport methods.
#include "api_server/api_methods.h"

#include "app/project/export.h"
#include "app/project/files.h"
#include "app/project/tempo.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "core/build_info.h"

namespace vireon::api_server::api_methods {

namespace {
namespace project_calls {

// Uses neither the context nor the parameters. The api field is a number, while contract and
// version are text.
json ping(ApiContext&, const json&) {
    return json{{"api", 1}, {"contract", "1.9"}, {"version", core::version_string()}};
}

// Reads the controller afresh on each call, so the reply shows the state at that moment and has to
// be asked for again after an edit.
json project_get(ApiContext& context, const json&) {
    app::ProjectController& project = *context.project;
    return json{{"dirty", project.dirty()},
                {"lengthBeats", project.lengthBeats()},
                {"name", project.name().toStdString()},
                {"tempo", project.tempo()},
                {"trackCount", project.document().tracks.size()}};
}

json project_set_name(ApiContext& context, const json& params) {
    const std::string name = require_text_param(params, "name");
    if (name.empty()) throw_invalid_params("the project name must not be empty");
    // Trimmed as the project's name field trims it.
    context.project->report(
        app::project::rename_project(context.project->editor(), qs(name).trimmed().toStdString()));
    return ok();
}

// Changes the tempo as a project edit whose result goes through report. The number is not
// range-checked here. transport_set_tempo takes the other way, through the transport controller,
// and answers with the resulting tempo.
json project_set_tempo(ApiContext& context, const json& params) {
    context.project->report(
        app::project::set_tempo(context.project->editor(), require_number_param(params, "bpm")));
    return ok();
}

json project_render_to_wav(ApiContext& context, const json&) {
    // Room in the export queue is checked before anything is started, so a full queue is answered
    // with its own error code and a sentence that includes the limit.
    if (!context.project->canQueueExport())
        throw ApiError(-32002, app::project::export_queue_full_sentence(
                                   app::RenderWorker::kMaxWaitingExports));
    const std::string path = context.project->renderToWav().toStdString();
    return json{{"path", path}, {"started", path.empty()}};
}

// An empty history is no error: nothing is called and the reply has ok set to false.
json history_undo(ApiContext& context, const json&) {
    // Read before undoing, because afterwards it would describe the next step. With a single step
    // in the history it is true here and would be false after the call.
    const bool can = context.project->canUndo();
    if (can) context.project->undo();
    return json{{"ok", can}};
}

json history_redo(ApiContext& context, const json&) {
    // Kept from before the redo for the same reason as in history_undo: redoing the last step
    // would turn the answer to false.
    const bool can = context.project->canRedo();
    if (can) context.project->redo();
    return json{{"ok", can}};
}

// Both texts are sent whatever the flags say, so clients should go by canUndo and canRedo.
json history_info(ApiContext& context, const json&) {
    app::ProjectController& project = *context.project;
    return json{{"canRedo", project.canRedo()},
                {"canUndo", project.canUndo()},
                {"redoText", project.redoText().toStdString()},
                {"undoText", project.undoText().toStdString()}};
}

// The state is read back after the call rather than assumed, so a start that did not take effect
// would show as playing false.
json transport_play(ApiContext& context, const json&) {
    context.transport->play();
    return json{{"playing", context.transport->playing()}};
}

json transport_stop(ApiContext& context, const json&) {
    context.transport->stop();
    return json{{"playing", context.transport->playing()}};
}

// Answers with the tempo the transport holds afterwards, which lets a client notice if its number
// was adjusted.
json transport_set_tempo(ApiContext& context, const json& params) {
    context.transport->setTempo(require_number_param(params, "bpm"));
    return json{{"tempo", context.transport->tempo()}};
}

// Four separate reads of the transport; nothing here ties them to one instant.
json transport_position(ApiContext& context, const json&) {
    app::TransportController& transport = *context.transport;
    return json{{"playing", transport.playing()},
                {"positionBeats", transport.positionBeats()},
                {"positionText", transport.positionText().toStdString()},
                {"tempo", transport.tempo()}};
}

} // namespace project_calls
} // namespace

// Built once on the first call and shared from then on. The name in each row is what clients send,
// so renaming one breaks them even though the function stays the same.
const Rows& project_rows() {
    using namespace project_calls;
    static const Rows rows = {
        {"app.ping", ping},
        {"project.get", project_get},
        {"project.setName", project_set_name},
        {"project.setTempo", project_set_tempo},
        {"project.renderToWav", project_render_to_wav},
        {"history.undo", history_undo},
        {"history.redo", history_redo},
        {"history.info", history_info},
        {"transport.play", transport_play},
        {"transport.stop", transport_stop},
        {"transport.setTempo", transport_set_tempo},
        {"transport.position", transport_position},
    };
    return rows;
}

} // namespace vireon::api_server::api_methods
