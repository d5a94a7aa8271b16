// The effect methods and the instrument catalogues.
#include "api_server/api_methods.h"

#include "app/project_controller.h"

namespace vireon::api_server::api_methods {

namespace {
namespace devices_calls {

struct EffectTarget {
    QVariantMap track;
    QVariantMap effect;
    QString trackId() const { return track.value("id").toString(); }
    QString refId() const { return effect.value("id").toString(); }
};

EffectTarget effect_target(const QVariantMap& track, const json& params) {
    return {track, require_effect(track, require_text_param(params, "deviceId"))};
}

json catalogue(ApiContext& context, const json&) {
    json devices = json::array();
    for (const QVariant& entry : context.project->effectCatalogue())
        devices.push_back(variant_to_json(entry));
    return json{{"devices", devices}};
}

json knobs(ApiContext& context, const json& params) {
    const std::string deviceId = require_text_param(params, "deviceId");
    const QVariantList list = context.project->deviceKnobs(qs(deviceId));
    if (list.isEmpty())
        throw_invalid_params("unknown device \"" + deviceId +
                             "\" (devices.catalogue lists the effects)");
    return json{{"knobs", variant_to_json(list)}};
}

json list(ApiContext& context, const json& params) {
    return json{{"devices", effects_json(require_track(context, params, "trackId"))}};
}

json add(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "trackId");
    const std::string deviceId = require_text_param(params, "deviceId");
    const std::string preset = optional_text_param(params, "preset", "");
    bool typeFound = false;
    bool presetFound = preset.empty();
    for (const QVariant& entry : context.project->effectCatalogue()) {
        const QVariantMap type = entry.toMap();
        if (map_text(type, "id") != deviceId) continue;
        typeFound = true;
        for (const QVariant& candidate : type.value("presets").toList())
            if (!preset.empty() && map_text(candidate.toMap(), "name") == preset)
                presetFound = true;
    }
    if (!typeFound)
        throw_invalid_params("unknown effect \"" + deviceId +
                             "\" (devices.catalogue lists the effects)");
    if (!presetFound)
        throw_invalid_params("the effect \"" + deviceId + "\" has no preset \"" + preset +
                             "\" (devices.catalogue lists them)");
    const QString refId =
        context.project->addDevice(track.value("id").toString(), qs(deviceId), qs(preset));
    if (refId.isEmpty()) throw_invalid_params("the effect could not be added");
    return json{{"refId", refId.toStdString()}};
}

json remove(ApiContext& context, const json& params) {
    const EffectTarget target = effect_target(require_track(context, params, "trackId"), params);
    context.project->removeDevice(target.trackId(), target.refId());
    context.project->setMessage(
        app::ProjectController::tr(
            "Removed the effect \"%1\" from track \"%2\" via the API. Press Ctrl+Z to undo.")
            .arg(target.effect.value("name").toString(), target.track.value("name").toString()),
        true);
    return ok();
}

json set_enabled(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "trackId");
    const bool enabled = require_bool_param(params, "enabled");
    const EffectTarget target = effect_target(track, params);
    context.project->setDeviceEnabled(target.trackId(), target.refId(), enabled);
    return ok();
}

json move(ApiContext& context, const json& params) {
    const EffectTarget target = effect_target(require_track(context, params, "trackId"), params);
    const double newIndex = require_number_param(params, "newIndex");
    const auto count = target.track.value("deviceList").toList().size();
    if (newIndex < 0 || newIndex >= static_cast<double>(count))
        throw_invalid_params("newIndex must be a position in the chain (0 to " +
                             std::to_string(count - 1) + ")");
    context.project->moveDevice(target.trackId(), target.refId(), truncated(newIndex));
    return ok();
}

json set_parameter(ApiContext& context, const json& params) {
    const EffectTarget target = effect_target(require_track(context, params, "trackId"), params);
    const std::string key = require_text_param(params, "key");
    if (!target.effect.value("values").toMap().contains(qs(key)))
        throw_invalid_params("the effect \"" + map_text(target.effect, "deviceId") +
                             "\" has no knob \"" + key + "\" (devices.knobs lists them)");
    const double value = require_number_param(params, "value");
    context.project->setDeviceParameter(target.trackId(), target.refId(), qs(key), value);
    return ok();
}

json presets_json(const QVariant& presets) {
    json list = json::array();
    for (const QVariant& preset : presets.toList()) list.push_back(preset_json(preset.toMap()));
    return list;
}

json instruments(ApiContext& context, const json&) {
    json list = json::array();
    for (const QVariant& entry : context.project->instrumentCatalogue()) {
        const QVariantMap instrument = entry.toMap();
        list.push_back({{"category", map_text(instrument, "category")},
                        {"name", map_text(instrument, "name")},
                        {"presets", presets_json(instrument.value("presets"))}});
    }
    return json{{"instruments", list}};
}

json banks(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "id");
    json list = json::array();
    for (const QVariant& entry : context.project->presetBanks(track.value("id").toString())) {
        const QVariantMap bank = entry.toMap();
        list.push_back({{"bank_name", map_text(bank, "bank_name")},
                        {"presets", presets_json(bank.value("presets"))},
                        {"source", map_text(bank, "source")}});
    }
    return json{{"banks", list}};
}

} // namespace devices_calls
} // namespace

const Rows& device_rows() {
    using namespace devices_calls;
    static const Rows rows = {
        {"devices.catalogue", catalogue},
        {"devices.knobs", knobs},
        {"devices.list", list},
        {"devices.add", add},
        {"devices.remove", remove},
        {"devices.setEnabled", set_enabled},
        {"devices.move", move},
        {"devices.setParameter", set_parameter},
        {"instruments.list", instruments},
        {"instruments.banks", banks},
    };
    return rows;
}

} // namespace vireon::api_server::api_methods
