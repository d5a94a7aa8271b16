/*
 * Turns settings text into checked values and skips whatever does not fit. Both map readers start
 * from the shared JSON object parser, and the binding reader then passes each member name through
 * the number parser. Bad input raises no error: it ends as an empty result or a zero count.
 */
#include "app/midi_texts.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vireon::app {

std::optional<int> midi_controller_number(const QString& name, int max) {
    if (name.isEmpty() || name.size() > 4) return std::nullopt;
    // toInt alone would also take a sign, so "+7" has to be stopped here. Leading zeros pass:
    // "007" reads as 7.
    for (const QChar c : name)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const int n = name.toInt(&ok, 10);
    if (!ok || n < 0 || n > max) return std::nullopt;
    return n;
}

std::optional<QJsonObject> midi_json_object(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

int read_midi_bindings(const QString& text, int max, QMap<int, QString>& into) {
    int taken = 0;
    const auto object = midi_json_object(text);
    if (!object) return 0;
    for (auto it = object->begin(); it != object->end(); ++it) {
        const auto number = midi_controller_number(it.key(), max);
        if (!number || !it.value().isString()) continue;
        // `into` is not cleared first, so an existing binding for the number is replaced. "7" and
        // "07" both land on 7: the later one stays, yet both are counted.
        into.insert(*number, it.value().toString());
        ++taken;
    }
    return taken;
}

QMap<QString, QString> read_midi_profiles(const QString& text) {
    QMap<QString, QString> profiles;
    if (text.isEmpty()) return profiles;
    const auto object = midi_json_object(text);
    if (!object) return profiles;
    for (auto it = object->begin(); it != object->end(); ++it)
        if (it.value().isString()) profiles.insert(it.key(), it.value().toString());
    return profiles;
}

} // namespace vireon::app
