/*
 * Brings a sample file into a folder under the first name that can be used. import_sample tries
 * the given names in order, then numbered forms of the first. For a name already taken,
 * same_file_content decides whether that file can be reused; a free name is filled by
 * copy_through_temporary. Error texts are written only when the caller passes a pointer for them.
 */
#include "app/sample_import.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

#include <memory>

namespace vireon::app {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;
constexpr int kLastSampleNumber = 999;

QString tr(const char* text) {
    return QCoreApplication::translate("SampleImport", text);
}

bool copy_through_temporary(const QString& source, const QString& target, QString* error) {
    QFile in(source);
    // QSaveFile writes to a temporary file and gives it the target name only on commit, so
    // returning through fail leaves no half-written sample under that name.
    QSaveFile out(target);
    auto fail = [&](const QString& reason) {
        if (error != nullptr)
            *error = tr("%1 could not be copied into the samples folder: %2")
                         .arg(QFileInfo(source).fileName(), reason);
        return false;
    };
    if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(kChunkBytes));
    for (;;) {
        const qint64 got = in.read(buffer.get(), kChunkBytes);
        if (got < 0) return fail(in.errorString());
        if (got == 0) break;
        // A short write counts as a failure, not as a reason to write the rest.
        if (out.write(buffer.get(), got) != got) return fail(out.errorString());
    }
    if (!out.commit()) return fail(out.errorString());
    return true;
}

} // namespace

bool same_file_content(const QString& a, const QString& b) {
    const QFileInfo infoA(a), infoB(b);
    if (!infoA.isFile() || !infoB.isFile() || infoA.size() != infoB.size()) return false;
    // Two paths can lead to one file, for instance through a link, and then nothing needs reading.
    if (infoA.canonicalFilePath() == infoB.canonicalFilePath()) return true;
    QFile fileA(a), fileB(b);
    if (!fileA.open(QIODevice::ReadOnly) || !fileB.open(QIODevice::ReadOnly)) return false;
    auto bufferA = std::make_unique<char[]>(static_cast<std::size_t>(kChunkBytes));
    auto bufferB = std::make_unique<char[]>(static_cast<std::size_t>(kChunkBytes));
    for (;;) {
        const qint64 gotA = fileA.read(bufferA.get(), kChunkBytes);
        const qint64 gotB = fileB.read(bufferB.get(), kChunkBytes);
        // A read error or a length that changed since the size check counts as different content,
        // which makes import_sample move on to the next name.
        if (gotA != gotB || gotA < 0) return false;
        if (gotA == 0) return true;
        if (std::memcmp(bufferA.get(), bufferB.get(), static_cast<std::size_t>(gotA)) != 0)
            return false;
    }
}

std::optional<ImportedSample> import_sample(const QString& source, const QString& folder,
                                            const QStringList& names, QString* error) {
    // names.front() below needs a non-empty list; error is left untouched here.
    if (names.isEmpty()) return std::nullopt;
    const QDir dir(folder);
    QStringList candidates = names;
    const QFileInfo first(names.front());
    const QString suffix = first.suffix().isEmpty() ? QString() : "." + first.suffix();
    // Numbers go before the last extension: kick.v1.wav is followed by kick.v1 (2).wav, then
    // kick.v1 (3).wav, up to 999.
    for (int n = 2; n <= kLastSampleNumber; ++n)
        candidates.append(
            QStringLiteral("%1 (%2)%3").arg(first.completeBaseName()).arg(n).arg(suffix));
    for (int i = 0; i < candidates.size(); ++i) {
        const QString target = dir.filePath(candidates[i]);
        ImportedSample result;
        result.name = candidates[i];
        // Only the first given name counts as not renamed; a later given name sets this just as a
        // numbered one does.
        result.renamed = i > 0;
        if (QFileInfo::exists(target)) {
            if (same_file_content(source, target)) return result;
            continue;
        }
        // A failed copy ends the search without trying other names, and error already holds the
        // reason.
        if (!copy_through_temporary(source, target, error)) return std::nullopt;
        result.copied = true;
        return result;
    }
    if (error != nullptr)
        *error = tr("the samples folder has no free name for %1").arg(first.fileName());
    return std::nullopt;
}

} // namespace vireon::app
