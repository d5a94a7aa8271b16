/*
 * Feeds parseTheme small variations of the built-in graphite theme and compares its error
 * sentences, the record it fills and the JSON that themeToJson writes back. Most cases change one
 * member of a copied document and pass it to problem(), which reduces a reading to its sentence.
 * Presence of id, name and colours is required on both readings, while id form, colour syntax,
 * number ranges and contrast count only when strict is set. The last test pins the luminance
 * formula and the sizes of the role and pair lists.
 */
#include "app/theme_file.h"

#include "tests/app/qt_printers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace vireon::app {
namespace {

// Reads from the Qt resources, which must be built into the test program. A failed open is
// reported but does not stop here, so the caller then gets an empty object.
QJsonObject graphite() {
    QFile file(QStringLiteral(":/themes/graphite.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The colours come out of the theme as a copy, so they have to be inserted again after the change;
// otherwise the theme would keep its old ones.
QJsonObject with_color(QJsonObject theme, const QString& role, const QJsonValue& value) {
    QJsonObject colors = theme.value(QLatin1String("colors")).toObject();
    colors.insert(role, value);
    theme.insert(QLatin1String("colors"), colors);
    return theme;
}

QJsonObject without_color(QJsonObject theme, const QString& role) {
    QJsonObject colors = theme.value(QLatin1String("colors")).toObject();
    colors.remove(role);
    theme.insert(QLatin1String("colors"), colors);
    return theme;
}

QJsonObject with(QJsonObject theme, const char* key, const QJsonValue& value) {
    theme.insert(QLatin1String(key), value);
    return theme;
}

// Changes the size inside the existing font object, so the family and the other font members stay
// as they were.
QJsonObject with_base_size(QJsonObject theme, int size) {
    QJsonObject font = theme.value(QLatin1String("font")).toObject();
    font.insert(QLatin1String("baseSize"), size);
    theme.insert(QLatin1String("font"), font);
    return theme;
}

// The reader's sentence for a document, or empty when it is accepted.
QString problem(const QByteArray& bytes, bool strict) {
    Theme theme;
    QString error;
    const bool ok = parseTheme(bytes, theme, error, strict);
    // Ties the two results together: success leaves the sentence empty and failure fills it. That
    // is why the tests can compare the sentence alone.
    EXPECT_EQ(ok, error.isEmpty());
    return error;
}

QString problem(const QJsonObject& object, bool strict) {
    return problem(QJsonDocument(object).toJson(), strict);
}

TEST(ThemeFile, PresenceChecksApplyToEveryReading) {
    // An array is well-formed JSON but no object, so the parser itself has no error to report and
    // its "no error occurred" ends up in the brackets.
    EXPECT_EQ(problem(QByteArray("[1, 2]"), false), "not valid JSON (no error occurred)");
    EXPECT_TRUE(problem(QByteArray("{\"id\": "), false).startsWith("not valid JSON ("));
    // An empty id, or a name that is a number, counts as absent. The brackets list only colour
    // roles, so they stay blank here.
    EXPECT_EQ(problem(with(graphite(), "id", QString()), false),
              "theme needs id, name and colours (missing: )");
    EXPECT_EQ(problem(with(graphite(), "name", 3), true),
              "theme needs id, name and colours (missing: )");
    // Both absent roles must appear in one sentence, rather than the reading stopping at the
    // first.
    const QJsonObject lacking = without_color(without_color(graphite(), "border"), "accent");
    for (bool strict : {false, true})
        EXPECT_EQ(problem(lacking, strict),
                  "theme needs id, name and colours (missing: accent, border)");
}

TEST(ThemeFile, StrictChecksTable) {
    const QString id40(40, QLatin1Char('a'));
    const QString name60(60, QLatin1Char('N'));
    const QString kIdSentence = QStringLiteral(
        "the theme id \"%1\" may only use lower-case letters, digits, - and _ (up to 40 "
        "characters)");
    // One sentence serves three ranges and does not say which value failed, so each case moves a
    // single value out of range.
    const QString kRange =
        QStringLiteral("font size (10-24), spacing (4-16) or radius (0-24) is out of range");
    struct Case {
        const char* what;
        QJsonObject theme;
        QString expected; // empty: accepted
    };
    const QJsonObject base = graphite();
    // A fractional number gives way to the default: 2.5 cut down to 2 would be below 4 and
    // refused, yet it is accepted as 8. In the low contrast case the black background gives
    // #777777 about 4.69:1, above the 4.5 needed, so the surface pair is the one reported. In the
    // last case the text takes graphite's own background colour, which makes the ratio exactly 1.
    const Case cases[] = {
        {"built-in graphite", base, {}},
        {"id of 40", with(base, "id", id40), {}},
        {"id of 41", with(base, "id", id40 + "a"), kIdSentence.arg(id40 + "a")},
        {"id with capitals", with(base, "id", "Mine"), kIdSentence.arg("Mine")},
        {"id starting with -", with(base, "id", "-x"), kIdSentence.arg("-x")},
        {"id starting with _", with(base, "id", "_x"), kIdSentence.arg("_x")},
        {"id starting with a digit", with(base, "id", "1x_-"), {}},
        {"name of 60", with(base, "name", name60), {}},
        {"name of 61", with(base, "name", name60 + "N"),
         "the theme name is longer than 60 characters"},
        {"role as a number", with_color(base, "warning", 7),
         "the colour \"warning\" is not a valid colour (use #RRGGBB)"},
        {"bad colour text", with_color(base, "surface", "#12345"),
         "the colour \"surface\" is not a valid colour (use #RRGGBB)"},
        {"optional role not tested", with_color(base, "track1", "nonsense"), {}},
        {"keyword colours",
         with_color(with_color(base, "text", "white"), "background", "black"),
         {}},
        {"base size 10", with_base_size(base, 10), {}},
        {"base size 24", with_base_size(base, 24), {}},
        {"base size 9", with_base_size(base, 9), kRange},
        {"base size 25", with_base_size(base, 25), kRange},
        {"spacing 4", with(base, "spacing", 4), {}},
        {"spacing 16", with(base, "spacing", 16), {}},
        {"spacing 17", with(base, "spacing", 17), kRange},
        {"spacing 8.5 reads as 8", with(base, "spacing", 8.5), {}},
        {"spacing 2.5 reads as 8", with(base, "spacing", 2.5), {}},
        {"radius 0", with(base, "radius", 0), {}},
        {"radius 24", with(base, "radius", 24), {}},
        {"radius -1", with(base, "radius", -1), kRange},
        {"low contrast",
         with_color(with_color(base, "textMuted", "#777777"), "background", "#000000"),
         "\"textMuted\" on \"surface\" is hard to read (contrast 3.50:1, needs 4.5:1)"},
        {"first failing pair only", with_color(base, "text", "#1A1A1C"),
         "\"text\" on \"background\" is hard to read (contrast 1.00:1, needs 4.5:1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(problem(c.theme, true), c.expected) << c.what;
        // The presence checks alone accept every one of these.
        EXPECT_EQ(problem(c.theme, false), QString()) << c.what;
    }
}

// The document starts with four problems, and each step repairs the one just reported. The next
// sentence then proves the order: id, colour syntax, ranges, contrast.
TEST(ThemeFile, StrictReadingStopsAtTheFirstProblemInOrder) {
    QJsonObject theme = with(graphite(), "id", "Caps");
    theme = with_color(theme, "accent", "nope");
    theme = with_base_size(theme, 40);
    theme = with_color(theme, "text", "#1A1A1C");
    EXPECT_TRUE(problem(theme, true).startsWith("the theme id \"Caps\""));
    theme = with(theme, "id", "caps");
    EXPECT_EQ(problem(theme, true), "the colour \"accent\" is not a valid colour (use #RRGGBB)");
    // Any well-formed colour would do here, since the base size of 40 still stops the reading
    // before contrast is looked at.
    theme = with_color(theme, "accent", "#2F6FB0");
    EXPECT_EQ(problem(theme, true),
              "font size (10-24), spacing (4-16) or radius (0-24) is out of range");
    theme = with_base_size(theme, 14);
    EXPECT_TRUE(problem(theme, true).startsWith("\"text\" on \"background\""));
}

TEST(ThemeFile, ReadFillsTheRecordAndFailureLeavesItAlone) {
    Theme theme;
    QString error;
    ASSERT_TRUE(parseTheme(QJsonDocument(graphite()).toJson(), theme, error, true));
    EXPECT_EQ(theme.id, "graphite");
    EXPECT_EQ(theme.name, "Vireon Graphite");
    EXPECT_EQ(theme.fontFamily, "Segoe UI");
    EXPECT_EQ(theme.baseSize, 14);
    EXPECT_EQ(theme.spacing, 8);
    EXPECT_EQ(theme.radius, 10);
    EXPECT_EQ(theme.order, 0);
    EXPECT_FALSE(theme.user);
    EXPECT_EQ(theme.colors.size(), 26);
    EXPECT_EQ(theme.colors.value("background").toString(), "#1A1A1C");

    Theme untouched;
    untouched.id = "kept";
    // The id set beforehand must survive, so a caller can pass a record in use without losing it
    // to a refused document.
    EXPECT_FALSE(parseTheme("[]", untouched, error, false));
    EXPECT_EQ(untouched.id, "kept");

    Theme defaults;
    QJsonObject minimal = graphite();
    minimal.remove("font");
    minimal.remove("order");
    // Text in place of a number is treated like a missing member and gives the default radius, 10.
    minimal.insert("radius", "round");
    ASSERT_TRUE(parseTheme(QJsonDocument(minimal).toJson(), defaults, error, false));
    EXPECT_EQ(defaults.baseSize, 14);
    EXPECT_EQ(defaults.radius, 10);
    EXPECT_EQ(defaults.order, 100);
    EXPECT_EQ(defaults.fontFamily, "");
}

TEST(ThemeFile, WriteAndReadKeepsExtraRolesAndSortsMembers) {
    Theme theme;
    QString error;
    QJsonObject source = with_color(graphite(), "glow", "#ABCDEF");
    // A colour that is not text is kept as a role but reads as empty, not as "5", and must do so
    // again after the round trip.
    source = with_color(source, "aaa", 5);
    ASSERT_TRUE(parseTheme(QJsonDocument(source).toJson(), theme, error, false));
    // Set by hand so that the check below means something: the flag belongs to the running program
    // and must not reach the file.
    theme.user = true;
    const QJsonObject written = themeToJson(theme);
    EXPECT_FALSE(written.contains("user"));
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Indented);
    // QJsonObject keeps its members sorted by key, so the written text does not depend on the
    // order in which roles were added.
    EXPECT_LT(text.indexOf("\"aaa\""), text.indexOf("\"accent\""));
    EXPECT_LT(text.indexOf("\"colors\""), text.indexOf("\"font\""));
    EXPECT_TRUE(text.startsWith("{\n    \"colors\": {\n"));

    Theme reread;
    ASSERT_TRUE(parseTheme(text, reread, error, false));
    EXPECT_EQ(reread.colors, theme.colors);
    EXPECT_EQ(reread.colors.value("glow").toString(), "#ABCDEF");
    EXPECT_EQ(reread.colors.value("aaa").toString(), "");
    EXPECT_EQ(reread.name, theme.name);
    EXPECT_EQ(reread.order, theme.order);
    EXPECT_FALSE(reread.user);
}

TEST(ThemeFile, RelativeLuminance) {
    EXPECT_DOUBLE_EQ(relativeLuminance(QColor("#FFFFFF")), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QColor("#000000")), 0.0);
    // Full red with alpha 0 still gives the whole red weight, so transparency plays no part in the
    // luminance.
    EXPECT_DOUBLE_EQ(relativeLuminance(QColor(255, 0, 0, 0)), 0.2126);
    // 10/255 lies below the 0.03928 knee: linear.
    EXPECT_NEAR(relativeLuminance(QColor(0, 10, 0)), 0.7152 * (10.0 / 255.0) / 12.92, 1e-9);
    EXPECT_EQ(requiredColorRoles().size(), 12);
    EXPECT_EQ(contrastPairs().size(), 10);
}

} // namespace
} // namespace vireon::app
