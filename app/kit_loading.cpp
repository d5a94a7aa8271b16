/*
 * Turns the pads of a kit into configuration entries whose sounds lie in the samples folder. Each
 * pad is resolved to a source file, then either reuses the copy placed earlier in the same call or
 * is imported under a list of wished names. Two maps that live for one call tie canonical sources
 * to placed names and back, so pads sharing a sound share one file.
 */
#include "app/kit_loading.h"

#include "app/sample_import.h"
#include "services/content/folder_paths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <map>
#include <optional>

namespace vireon::app {

nlohmann::json kit_pad_config(const services::KitPad& pad, const QString& sample) {
    return {{"note", pad.note},
            {"sample", sample.toStdString()},
            {"gain", pad.gain},
            {"tune_cents", pad.tune_cents},
            {"release_ms", pad.release_ms},
            {"start", pad.start},
            {"end", pad.end},
            {"choke", pad.choke_group}};
}

PlacedKit place_kit_sounds(const std::vector<services::KitPad>& kitPads,
                           const std::function<QString(const services::KitPad&)>& sourceOf,
                           const QString& samplesDir, bool notePrefixFirst) {
    PlacedKit kit;
    std::map<QString, QString> placedSources; // canonical source -> name in samples/
    std::map<QString, QString> namesThisLoad; // name in samples/ -> canonical source
    for (const services::KitPad& pad : kitPads) {
        const QString wanted = QString::fromStdString(pad.sample);
        const QString source = sourceOf(pad);
        const QString fileName = QFileInfo(source).fileName();
        if (source.isEmpty() || !services::is_plain_file_name(fileName.toStdString())) {
            kit.missing.append(wanted);
            continue;
        }
        const QString canonical = QFileInfo(source).canonicalFilePath();
        if (auto placed = placedSources.find(canonical); placed != placedSources.end()) {
            kit.pads.push_back(kit_pad_config(pad, placed->second));
            continue;
        }
        // C++ keeps the sign of a remainder, so the note is folded twice to land in 0 to 127: -1
        // gives 127 and 130 gives 2.
        const QString prefixed =
            QStringLiteral("%1_%2").arg(((pad.note % 128) + 128) % 128).arg(fileName);
        QStringList wished{fileName};
        auto used = namesThisLoad.find(fileName);
        if (used != namesThisLoad.end() && used->second != canonical)
            wished = {prefixed};
        else if (notePrefixFirst)
            wished.append(prefixed);
        const std::optional<ImportedSample> imported =
            import_sample(source, samplesDir, wished, nullptr);
        if (!imported) {
            kit.missing.append(wanted);
            continue;
        }
        // Landing on any wished name, the prefixed one included, goes unreported; only a name
        // outside the list counts as renamed.
        if (!wished.contains(imported->name))
            kit.renamed.append(
                QCoreApplication::translate("vireon::app::ProjectController", "%1 as %2")
                    .arg(wished.front(), imported->name));
        // Recorded only after a successful import, so a source that failed is tried again for the
        // next pad using it and listed as missing once per pad.
        placedSources.emplace(canonical, imported->name);
        namesThisLoad.emplace(imported->name, canonical);
        kit.pads.push_back(kit_pad_config(pad, imported->name));
    }
    return kit;
}

} // namespace vireon::app
