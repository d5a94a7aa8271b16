/*
 * Overloads PrintTo for strings, string lists and variants, adding quotes, brackets or the type
 * name.
 */
#pragma once

// Readable Qt values in GoogleTest failure messages.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must share the Qt types'
// namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QVariant& value, std::ostream* out) {
    *out << value.typeName() << ' ' << value.toString().toStdString();
}
QT_END_NAMESPACE
