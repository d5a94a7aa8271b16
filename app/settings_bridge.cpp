/*
 * Presents the settings store and its registry as Qt maps and lists, and carries edits back into
 * the store. An edit goes through change(), which converts the value, lets the store accept or
 * refuse it, saves, and signals only when something really changed. Saving runs through one
 * LatestFileWriter, either at once on the calling thread or later on the writer's own thread,
 * where only the newest waiting text counts. A lock held around each file write keeps the two ways
 * in order, and finishSaving() writes out what still waits.
 */
#include "app/settings_bridge.h"

#include "core/atomic_file.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/audio_backend.h"
#include "services/export/export_variants.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>

namespace vireon::app {
namespace {

struct EngineLabel {
    const char* name;
    const char* label;
};

// "portaudio" is the engine of this platform; "miniaudio" the Windows one.
const EngineLabel kEngineLabels[] = {
    {"portaudio", "Vireon (PortAudio)"}, {"miniaudio", "Vireon (miniaudio)"},
    {"pipewire", "PipeWire (native)"},   {"asio", "ASIO (pro interface)"},
    {"quiet", "Quiet (no sound)"},
};

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QString type_name(core::SettingType type) {
    switch (type) {
    case core::SettingType::Boolean:
        return QStringLiteral("boolean");
    case core::SettingType::Integer:
        return QStringLiteral("integer");
    case core::SettingType::Real:
        return QStringLiteral("real");
    case core::SettingType::Choice:
        return QStringLiteral("choice");
    case core::SettingType::Text:
        break;
    }
    return QStringLiteral("text");
}

QVariant to_variant(const core::SettingValue& value) {
    return std::visit(
        [](const auto& held) -> QVariant {
            using Held = std::decay_t<decltype(held)>;
            // std::int64_t is `long` on some platforms, a type QVariant has no constructor of its
            // own for, hence the cast to qlonglong. The last branch is left with the text
            // alternative.
            if constexpr (std::is_same_v<Held, bool>)
                return held;
            else if constexpr (std::is_same_v<Held, std::int64_t>)
                return QVariant::fromValue(static_cast<qlonglong>(held));
            else if constexpr (std::is_same_v<Held, double>)
                return held;
            else
                return qt(held);
        },
        value);
}

// A secret shows as empty text of its own type.
QVariant shown_value(const core::SettingDefinition& definition, const core::SettingValue& value) {
    // Serves the current value and the default alike, so neither leaves through entryMap() or
    // value() when the setting is secret.
    if (definition.secret) return QString();
    return to_variant(value);
}

QVariantMap choice(const QString& value, const QString& label) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

// Halves away from zero; text that is no number is 0, and values beyond the
// 64-bit range (infinities too) are held at its ends, where the store refuses
// them by range.
std::int64_t whole_number(const QVariant& value) {
    const double number = value.toDouble();
    // NaN compares false with both limits below and would otherwise reach llround, which has no
    // defined result for it.
    if (std::isnan(number)) return 0;
    // Slightly under 2^63, about 9.22e18, so that whatever reaches llround fits the result: 2.5
    // gives 3, -2.5 gives -3, and 1e19 is held at the maximum.
    constexpr double kLimit = 9.2e18;
    if (number >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (number <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return std::llround(number);
}

// Picks the type of value the definition calls for. Nothing is checked against a range or a list
// of options here; the store's setValue() may still refuse the result.
core::SettingValue converted(const core::SettingDefinition& definition, const QVariant& value) {
    switch (definition.type) {
    case core::SettingType::Boolean:
        return value.toBool();
    case core::SettingType::Integer:
        return whole_number(value);
    case core::SettingType::Real:
        return value.toDouble();
    case core::SettingType::Text:
    case core::SettingType::Choice:
        break;
    }
    return value.toString().toStdString();
}

std::filesystem::path path_of(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

// The thread enters loop() at once, so thread_ has to be declared after the members loop() uses:
// members are initialised in the order of their declaration.
LatestFileWriter::LatestFileWriter(std::filesystem::path path, Failure failure)
    : path_(std::move(path)), failure_(std::move(failure)), thread_([this] { loop(); }) {}

// The flag is set under the lock so that the thread cannot miss it between testing its condition
// and going to sleep. A text still waiting is written before the thread ends, and join() blocks
// until then.
LatestFileWriter::~LatestFileWriter() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// Replaces a text that still waits: three posts during one slow write lead to a single further
// write, of the third. mutex_ is never held during a write, so posting does not wait for the disk.
void LatestFileWriter::post(std::string text) {
    {
        const std::lock_guard lock(mutex_);
        waiting_ = std::move(text);
    }
    wake_.notify_one();
}

// Writes on the calling thread, after any write in progress. The waiting text is older and is
// dropped, or the thread would put it over this one. Where both locks are held, fileMutex_ is
// taken before mutex_; the opposite order could deadlock.
bool LatestFileWriter::writeNow(const std::string& text, std::string* message) {
    const std::lock_guard file(fileMutex_);
    {
        const std::lock_guard lock(mutex_);
        waiting_.reset();
    }
    return write(text, message);
}

// On return, a text posted earlier has been written or its failure reported: either it is taken
// and written here, or the thread already had it and held the file lock until done. failure_ can
// thus run on the caller's thread as well as on the writer's.
void LatestFileWriter::finish() {
    const std::lock_guard file(fileMutex_);
    std::optional<std::string> text;
    {
        const std::lock_guard lock(mutex_);
        text.swap(waiting_);
    }
    std::string message;
    if (text && !write(*text, &message) && failure_) failure_(message);
}

bool LatestFileWriter::write(const std::string& text, std::string* message) {
    return core::write_file_atomically(path_, text, message, core::FileAccess::OwnerOnly);
}

// The text is taken with the file lock held, so a text written at once in
// between is never followed by an older one.
void LatestFileWriter::loop() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The condition covers false wake-ups and a post made before the wait began. With
            // stop_ set and a text waiting, the loop goes round once more to write it and ends on
            // the next pass.
            wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
            if (stop_ && !waiting_) return;
        }
        const std::lock_guard file(fileMutex_);
        // mutex_ was free since the wait, so writeNow() or finish() may have taken the text, and
        // this pass then writes nothing; a newer post may also have replaced it.
        std::optional<std::string> text;
        {
            const std::lock_guard lock(mutex_);
            text.swap(waiting_);
        }
        std::string message;
        if (text && !write(*text, &message) && failure_) failure_(message);
    }
}

// A name without a row in the table is its own label, so such a backend still shows among the
// choices.
QString engineLabel(const QString& name) {
    for (const EngineLabel& row : kEngineLabels)
        if (name == QLatin1String(row.name)) return QString::fromUtf8(row.label);
    return name;
}

SettingsBridge::SettingsBridge(core::Settings& settings, const core::SettingsRegistry& registry,
                               const QString& filePath, core::Logger* logger, QObject* parent)
    : QObject(parent), settings_(settings), registry_(registry), filePath_(filePath),
      logger_(logger) {}

SettingsBridge::~SettingsBridge() = default;

void SettingsBridge::finishSaving() {
    if (writer_) writer_->finish();
}

QVariantList SettingsBridge::categories() const {
    QVariantList list;
    for (const core::SettingCategory& category : registry_.categories()) {
        const QString id = qt(category.id);
        list.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("label"), qt(category.label)},
                                {QStringLiteral("hasAdvanced"), hasAdvanced(id)}});
    }
    return list;
}

bool SettingsBridge::reduceMotion() const {
    return settings_.boolValue("appearance.reduce_motion");
}

bool SettingsBridge::showHelpStrip() const {
    return settings_.boolValue("appearance.show_help_strip");
}

QVariantMap SettingsBridge::entryMap(const core::SettingDefinition& definition) const {
    QVariantMap map{
        {QStringLiteral("id"), qt(definition.id)},
        {QStringLiteral("type"), type_name(definition.type)},
        {QStringLiteral("category"), qt(definition.category)},
        {QStringLiteral("label"), qt(definition.label)},
        {QStringLiteral("help"), qt(definition.help)},
        {QStringLiteral("value"), shown_value(definition, settings_.value(definition.id))},
        {QStringLiteral("defaultValue"), shown_value(definition, definition.defaultValue)},
        {QStringLiteral("isDefault"), settings_.isDefault(definition.id)},
        {QStringLiteral("min"), definition.min},
        {QStringLiteral("max"), definition.max},
        {QStringLiteral("advanced"), definition.advanced},
        {QStringLiteral("restartRequired"), definition.restartRequired},
        {QStringLiteral("secret"), definition.secret},
    };

    QVariantList choices;
    if (definition.id == "audio.engine") {
        for (const std::string& name : engine::audio_backend_names())
            choices.append(choice(qt(name), engineLabel(qt(name))));
        choices.append(choice(QStringLiteral("quiet"), engineLabel(QStringLiteral("quiet"))));
    } else if (definition.id == "export.bit_depth") {
        // The options of the chosen format; a stored option it lacks shows as
        // its first one.
        QStringList values;
        for (const std::string& entry :
             services::export_option_choices(settings_.textValue("export.format"))) {
            // Entries read value, bar, label and are split at the first bar: a|b|c gives the value
            // a and the label b|c.
            const std::size_t bar = entry.find('|');
            if (bar == std::string::npos) continue;
            values.append(qt(entry.substr(0, bar)));
            choices.append(choice(values.back(), qt(entry.substr(bar + 1))));
        }
        // Only the map changes, not the store, so the stored option shows again once a format that
        // has it is chosen.
        if (!values.isEmpty() && !values.contains(map.value(QStringLiteral("value")).toString()))
            map.insert(QStringLiteral("value"), values.front());
    } else if (definition.id == "export.format") {
        for (const core::SettingOption& option : definition.options)
            if (services::is_export_format_available(option.value))
                choices.append(choice(qt(option.value), qt(option.label)));
    } else {
        for (const core::SettingOption& option : definition.options)
            choices.append(choice(qt(option.value), qt(option.label)));
    }
    map.insert(QStringLiteral("choices"), choices);
    return map;
}

QVariantList SettingsBridge::entries(const QString& category, bool show_advanced) const {
    QVariantList list;
    for (const core::SettingDefinition* definition :
         registry_.settingsIn(category.toStdString(), show_advanced))
        list.append(entryMap(*definition));
    return list;
}

QVariantList SettingsBridge::search(const QString& text, bool show_advanced) const {
    const QString needle = text.trimmed();
    QVariantList list;
    // Every text contains the empty one, so a blank search would otherwise list all the settings
    // that are not filtered out.
    if (needle.isEmpty()) return list;
    for (const core::SettingDefinition& definition : registry_.definitions()) {
        if (definition.hidden || (definition.advanced && !show_advanced)) continue;
        if (qt(definition.label).contains(needle, Qt::CaseInsensitive) ||
            qt(definition.help).contains(needle, Qt::CaseInsensitive))
            list.append(entryMap(definition));
    }
    return list;
}

// Compares the counts with and without the advanced settings: 5 against 3 means there are some, 3
// against 3 none.
bool SettingsBridge::hasAdvanced(const QString& category) const {
    const std::string id = category.toStdString();
    return registry_.settingsIn(id, true).size() != registry_.settingsIn(id, false).size();
}

QVariant SettingsBridge::value(const QString& id) const {
    const core::SettingDefinition* definition = registry_.find(id.toStdString());
    if (!definition) return {};
    return shown_value(*definition, settings_.value(definition->id));
}

bool SettingsBridge::setValue(const QString& id, const QVariant& value) {
    return change(id, value, true);
}

bool SettingsBridge::setValueSavedLater(const QString& id, const QVariant& value) {
    return change(id, value, false);
}

LatestFileWriter& SettingsBridge::writer() {
    if (!writer_) {
        // The callback may run on the writer's thread. It holds the logger pointer and not the
        // bridge, so the logger has to outlive the writer.
        core::Logger* logger = logger_;
        writer_ = std::make_unique<LatestFileWriter>(
            path_of(filePath_), [logger](const std::string& message) {
                if (logger)
                    logger->log(core::LogLevel::Error, "settings",
                                "could not save settings: " + message);
            });
    }
    return *writer_;
}

bool SettingsBridge::saveNow(std::string* reason) {
    if (!settings_.maySave(path_of(filePath_), reason)) return false;
    return writer().writeNow(settings_.toJson(), reason);
}

// True means the text was handed over, not that it is on disk; a write that fails later is told
// only through the writer's callback. The JSON is made here, so the writer's thread never reads
// the settings.
bool SettingsBridge::saveLater(std::string* reason) {
    if (!settings_.maySave(path_of(filePath_), reason)) return false;
    writer().post(settings_.toJson());
    return true;
}

// Returns whether the store took the value. A failed save is logged but still gives true, and the
// signals are sent, because the new value is in force.
bool SettingsBridge::change(const QString& id, const QVariant& value, bool atOnce) {
    const core::SettingDefinition* definition = registry_.find(id.toStdString());
    if (!definition) return false;

    const bool wasDefault = settings_.isDefault(definition->id);
    const core::SettingValue before = settings_.value(definition->id);
    std::string reason;
    if (!settings_.setValue(definition->id, converted(*definition, value), &reason)) {
        if (logger_) logger_->log(core::LogLevel::Warn, "settings", "change refused: " + reason);
        return false;
    }
    // The store is read back and not compared with the input, so an edit that leaves both the
    // value and the default flag as they were counts as no change: no save, no signal, no new
    // revision.
    if (settings_.value(definition->id) == before &&
        settings_.isDefault(definition->id) == wasDefault)
        return true;

    if (logger_) logger_->noteStep("settings", "changed " + definition->id);
    const bool saved = atOnce ? saveNow(&reason) : saveLater(&reason);
    if (!saved && logger_)
        logger_->log(core::LogLevel::Error, "settings", "could not save settings: " + reason);
    // Raised before any signal, so that a handler finds the new revision.
    ++revision_;
    // Told once. Later changes do not repeat the signal, and putting the old value back does not
    // clear the flag here.
    if (definition->restartRequired && !restartNeeded_) {
        restartNeeded_ = true;
        Q_EMIT restartNeededChanged();
    }
    Q_EMIT valueChanged(id);
    Q_EMIT revisionChanged();
    if (definition->id == "appearance.reduce_motion") Q_EMIT reduceMotionChanged();
    if (definition->id == "appearance.show_help_strip") Q_EMIT showHelpStripChanged();
    return true;
}

void SettingsBridge::resetToDefault(const QString& id) {
    const core::SettingDefinition* definition = registry_.find(id.toStdString());
    if (!definition) return;
    // Takes the default through to_variant(), as shown_value() would turn a secret's default into
    // empty text. Going through setValue() also saves it at once and sends the usual signals.
    setValue(id, to_variant(definition->defaultValue));
}

} // namespace vireon::app
