#pragma once

#include <QDir>
#include <QString>

#include <functional>
#include <optional>

namespace vireon::app {

// Whether two files have the same size and the same SHA-256 digest.
bool same_file_content(const QString& a, const QString& b);

// "kick.wav" -> "kick (2).wav".
QString numbered_file_name(const QString& name, int number);

// Where a sound that must not replace `folder`'s file `name` goes: the first
// numbered name (2 to 999) whose file `same` accepts (`present`), else the
// first that is neither a file nor `reserved`. None when all are taken.
struct NumberedPlace {
    QString name;
    bool present = false;
};
std::optional<NumberedPlace> numbered_place(const QDir& folder, const QString& name,
                                            const std::function<bool(const QString&)>& same,
                                            const std::function<bool(const QString&)>& reserved);

} // namespace vireon::app
