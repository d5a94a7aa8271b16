/*
 * Reads a theme from JSON, checks it and writes it back. Parsing fills a local theme with defaults
 * for absent members, requires an id, a name and a full set of colour roles, and in strict mode
 * also checks format, ranges and contrast. The first failed check supplies the error text. The
 * role list drives the presence check, the strict colour check and the writing, while the list of
 * pairs drives the contrast check.
 */
#include "app/theme_file.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vireon::app {
namespace {

constexpr int kMaxNameLength = 60;
constexpr double kMinContrast = 4.5;

// Both ends belong to the range, so a base size of 10 or 24 passes.
struct Range {
    int low;
    int high;
    bool holds(int value) const { return value >= low && value <= high; }
};
constexpr Range kBaseSizeRange{10, 24};
constexpr Range kSpacingRange{4, 16};
constexpr Range kRadiusRange{0, 24};

const QRegularExpression& id_pattern() {
    // One leading character plus up to 39 more gives the limit of 40. The first must be a letter
    // or digit: "dark-2" passes, "-dark" does not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9_-]{0,39}$"));
    return pattern;
}

// Undoes the sRGB encoding of a channel from 0 to 1, because luminance adds up only in linear
// light. Dark values use the straight segment, the others the power curve.
double linear_channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QString color_text(const QVariantMap& colors, const QString& role) {
    return colors.value(role).toString();
}

// The strict checks, in order; an empty result means the theme passes.
QString strict_problem(const Theme& theme) {
    // Later checks lean on earlier ones: the contrast step builds colours from texts that the
    // colour check has already found valid.
    if (!id_pattern().match(theme.id).hasMatch())
        return QStringLiteral("the theme id \"%1\" may only use lower-case letters, digits, - and "
                              "_ (up to 40 characters)")
            .arg(theme.id);
    if (theme.name.size() > kMaxNameLength)
        return QStringLiteral("the theme name is longer than 60 characters");
    // Only the required roles are checked; extra colours in a theme pass as they are.
    for (const QString& role : requiredColorRoles())
        if (!QColor::isValidColorName(color_text(theme.colors, role)))
            return QStringLiteral("the colour \"%1\" is not a valid colour (use #RRGGBB)")
                .arg(role);
    if (!kBaseSizeRange.holds(theme.baseSize) || !kSpacingRange.holds(theme.spacing) ||
        !kRadiusRange.holds(theme.radius))
        return QStringLiteral("font size (10-24), spacing (4-16) or radius (0-24) is out of range");
    for (const auto& [foreground, background] : contrastPairs()) {
        const double a = relativeLuminance(QColor(color_text(theme.colors, foreground)));
        const double b = relativeLuminance(QColor(color_text(theme.colors, background)));
        // Taking the larger luminance on top makes the ratio at least 1 whichever colour is
        // lighter, and the 0.05 keeps the divisor above 0. White on black gives 1.05 / 0.05 = 21.
        // White on a colour of luminance 0.2 gives 1.05 / 0.25 = 4.2, which is refused.
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        if (ratio < kMinContrast)
            return QStringLiteral("\"%1\" on \"%2\" is hard to read (contrast %3:1, needs 4.5:1)")
                .arg(foreground, background)
                .arg(ratio, 0, 'f', 2);
    }
    return {};
}

} // namespace

// A role added here becomes compulsory for every theme, strict or not, because parseTheme refuses
// a theme that lacks one.
const QStringList& requiredColorRoles() {
    static const QStringList roles = {
        QStringLiteral("background"), QStringLiteral("surface"),   QStringLiteral("surfaceRaised"),
        QStringLiteral("text"),       QStringLiteral("textMuted"), QStringLiteral("accent"),
        QStringLiteral("onAccent"),   QStringLiteral("accent2"),   QStringLiteral("border"),
        QStringLiteral("error"),      QStringLiteral("warning"),   QStringLiteral("success"),
    };
    return roles;
}

// Each pair is foreground, then background, the order the error text relies on. Every role named
// here must also be a required one, since only those are known to be present and valid when the
// contrast is worked out.
const QList<QPair<QString, QString>>& contrastPairs() {
    static const QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("text"), QStringLiteral("background")},
        {QStringLiteral("text"), QStringLiteral("surface")},
        {QStringLiteral("textMuted"), QStringLiteral("background")},
        {QStringLiteral("textMuted"), QStringLiteral("surface")},
        {QStringLiteral("textMuted"), QStringLiteral("surfaceRaised")},
        {QStringLiteral("onAccent"), QStringLiteral("accent")},
        {QStringLiteral("error"), QStringLiteral("surface")},
        {QStringLiteral("warning"), QStringLiteral("surface")},
        {QStringLiteral("success"), QStringLiteral("surface")},
        {QStringLiteral("accent2"), QStringLiteral("surface")},
    };
    return pairs;
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part.
double relativeLuminance(const QColor& color) {
    return 0.2126 * linear_channel(color.redF()) + 0.7152 * linear_channel(color.greenF()) +
           0.0722 * linear_channel(color.blueF());
}

// `out` is written only on success and `error` only on failure, so a caller keeps its current
// theme when a file is refused.
bool parseTheme(const QByteArray& bytes, Theme& out, QString& error, bool strict) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (document.isNull() || !document.isObject()) {
        error = QStringLiteral("not valid JSON (%1)").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();

    // Read the members, each falling back to its default.
    Theme theme;
    theme.id = root.value(QLatin1String("id")).toString();
    theme.name = root.value(QLatin1String("name")).toString();
    const QJsonObject colors = root.value(QLatin1String("colors")).toObject();
    // Roles outside the required list are kept too. A value that is not a string becomes an empty
    // text, which still counts as present below and is refused only by the strict colour check.
    for (auto it = colors.begin(); it != colors.end(); ++it)
        theme.colors.insert(it.key(), it.value().toString());
    const QJsonObject font = root.value(QLatin1String("font")).toObject();
    theme.fontFamily = font.value(QLatin1String("family")).toString();
    // The member's default is passed as the fallback, so a missing value, a string or a fraction
    // such as 14.5 leaves it unchanged.
    theme.baseSize = font.value(QLatin1String("baseSize")).toInt(theme.baseSize);
    theme.spacing = root.value(QLatin1String("spacing")).toInt(theme.spacing);
    theme.radius = root.value(QLatin1String("radius")).toInt(theme.radius);
    theme.order = root.value(QLatin1String("order")).toInt(theme.order);

    // Presence: id, name and every required role.
    QStringList missing;
    // All missing roles are gathered first, so one message can name them together.
    for (const QString& role : requiredColorRoles())
        if (!theme.colors.contains(role)) missing.append(role);
    if (theme.id.isEmpty() || theme.name.isEmpty() || !missing.isEmpty()) {
        error = QStringLiteral("theme needs id, name and colours (missing: %1)")
                    .arg(missing.join(QStringLiteral(", ")));
        return false;
    }

    // Runs after the presence check, so the strict checks can look up each required role.
    if (strict) {
        const QString problem = strict_problem(theme);
        if (!problem.isEmpty()) {
            error = problem;
            return false;
        }
    }
    out = std::move(theme);
    return true;
}

// Writes the same members parseTheme reads. Values are not checked here.
QJsonObject themeToJson(const Theme& theme) {
    QJsonObject colors;
    // Every required role is written, with an empty text if the theme lacks it.
    for (const QString& role : requiredColorRoles())
        colors.insert(role, color_text(theme.colors, role));
    // Adds the extra colours, so roles the application does not require survive reading and
    // writing.
    for (auto it = theme.colors.begin(); it != theme.colors.end(); ++it)
        if (!colors.contains(it.key())) colors.insert(it.key(), it.value().toString());
    QJsonObject font;
    font.insert(QLatin1String("family"), theme.fontFamily);
    font.insert(QLatin1String("baseSize"), theme.baseSize);

    QJsonObject root;
    root.insert(QLatin1String("id"), theme.id);
    root.insert(QLatin1String("name"), theme.name);
    root.insert(QLatin1String("colors"), colors);
    root.insert(QLatin1String("font"), font);
    root.insert(QLatin1String("spacing"), theme.spacing);
    root.insert(QLatin1String("radius"), theme.radius);
    root.insert(QLatin1String("order"), theme.order);
    return root;
}

} // namespace vireon::app
