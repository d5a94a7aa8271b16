#pragma once

// Documents and files for the project controller's file tests.

#include "model/records.h"
#include "tests/app/project/file_documents.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vireon::app::test_documents {

// Ids that stay the same from run to run (and in child processes).
inline model::Uuid fixedId(int n) { return project::testing::fixedFileId(n); }

// A song with three notes on a keys track, one audio clip per sound on a
// drums track and, when there are sounds, a sampler on the first of them.
inline model::Project song(const std::string& name, const std::vector<std::string>& sounds) {
    return project::testing::fileSong(name, sounds);
}

// Bytes that differ with the seed and do not repeat within a block.
inline QByteArray patterned(qint64 size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    for (qint64 i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    return bytes;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace vireon::app::test_documents
