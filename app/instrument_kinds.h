#pragma once

#include "engine/instruments/instrument_kind.h"

#include <QString>

namespace vireon::app {

// The stored name of an instrument kind ("Sampler", "Drum Rack", ...), for
// QML and the project's Qt calls.
inline QString instrumentKindName(engine::InstrumentKind kind) {
    const std::string_view name = engine::instrument_kind_name(kind);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

inline engine::InstrumentKind instrumentKindOf(const QString& name) {
    return engine::instrument_kind(name.toStdString());
}

} // namespace vireon::app
