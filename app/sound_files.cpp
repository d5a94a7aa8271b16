/*
 * Tells whether two files hold the same bytes and picks a free numbered name beside an existing
 * file. The numbering loop formats each candidate and leaves both decisions, "is this the same
 * sound" and "is this name spoken for", to the caller's callbacks. Nothing here writes to disk.
 */
#include "app/sound_files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace vireon::app {

namespace {

constexpr int kLastNumber = 999;

QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result();
}

} // namespace

bool same_file_content(const QString& a, const QString& b) {
    const QFileInfo first(a);
    const QFileInfo second(b);
    // The size test avoids reading either file when the lengths already differ.
    if (!first.isFile() || !second.isFile() || first.size() != second.size()) return false;
    const QByteArray digest = digestOf(a);
    // An empty digest means the file could not be opened or read, so a failed read never counts as
    // a match.
    return !digest.isEmpty() && digest == digestOf(b);
}

QString numbered_file_name(const QString& name, int number) {
    // Only the last dot splits: "a.tar.gz" gives "a.tar (2).gz". A dot at position 0 is part of
    // the stem, so ".wav" gives ".wav (2)".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(extension);
}

std::optional<NumberedPlace> numbered_place(const QDir& folder, const QString& name,
                                            const std::function<bool(const QString&)>& same,
                                            const std::function<bool(const QString&)>& reserved) {
    for (int n = 2; n <= kLastNumber; ++n) {
        const QString candidate = numbered_file_name(name, n);
        const QString path = folder.filePath(candidate);
        // exists() follows links and is false for a dangling one; the second test keeps such a
        // name from being handed out as free.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            if (same(path)) return NumberedPlace{candidate, true};
        } else if (!reserved(candidate)) {
            return NumberedPlace{candidate, false};
        }
    }
    return std::nullopt;
}

} // namespace vireon::app
