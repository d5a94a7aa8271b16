#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vireon::app {

// The look of the interface: colour roles, font, spacing and corner radius.
struct Theme {
    QString id; // also the file name "<id>.json" of an export
    QString name;
    QVariantMap colors; // role name to colour text such as "#1A1A1C"
    QString fontFamily;
    int baseSize = 14;
    int spacing = 8;
    int radius = 10;
    int order = 100;   // sort key of the theme menu, lower first
    bool user = false; // one of the user's own themes; never stored in a file
};

// Reads one theme file. Without strict only the presence of the id, the name
// and the required colour roles is tested (the built-in themes); strict adds
// the id pattern, the name length, valid colours, ranges and contrast. On
// failure error holds one sentence and out is left alone.
bool parseTheme(const QByteArray& bytes, Theme& out, QString& error, bool strict);

// The file form of a theme: required roles first, then the others.
QJsonObject themeToJson(const Theme& theme);

// WCAG relative luminance of a colour (alpha ignored).
double relativeLuminance(const QColor& color);

// The twelve roles every theme must have, in checking order.
const QStringList& requiredColorRoles();
// The (foreground, background) role pairs that must reach 4.5:1.
const QList<QPair<QString, QString>>& contrastPairs();

} // namespace vireon::app
