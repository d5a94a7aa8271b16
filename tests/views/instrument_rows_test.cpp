// The instrument list's rows: grouping, search and folding over a small
// library with a bank file, an own patch and a category of its own.
#include "instrument_rows.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

namespace {

using vireon::app::qml::InstrumentRows;

// The source is "factory" or a bank's file name. It comes back in the rows and is the second half
// of a bank's fold key, so tests that open a bank depend on its exact text.
QVariantMap instrumentRowsBank(const QString& source, const QString& name, const QStringList& presets) {
    QVariantList list;
    for (const QString& preset : presets)
        list.append(QVariantMap{{"name", preset}, {"tags", QStringList{"warm"}}});
    return {{"source", source}, {"bank_name", name}, {"author", ""}, {"presets", list}};
}

// Every entry says category "x", and no expected header shows it: grouping has to come from the
// map given to setInstruments, not from the catalogue.
QVariantMap instrumentRowsEntry(const QString& name, const QStringList& presets) {
    QVariantList list;
    for (const QString& preset : presets) list.append(QVariantMap{{"name", preset}});
    return {{"name", name}, {"category", "x"}, {"presets", list}};
}

// The library most tests here share, set up afresh in each. My Drone, Plain and Blank Cat have no
// catalogue entry and no bank, so they show no preset rows even when open.
struct InstrumentRowsLibrary {
    InstrumentRows rows;

    InstrumentRowsLibrary() {
        rows.setInstruments({"Modular Lead", "Sub Bass", "Modular Drums", "Boom Kit", "Drum Rack",
                             "Odd Rack", "My Drone", "Plain", "Blank Cat", "Sampler"},
                            {{"Modular Lead", "synth"},
                             {"Sub Bass", "bass"},
                             {"Modular Drums", "drums"},
                             {"Boom Kit", "drums"},
                             {"Drum Rack", "drums"},
                             {"Odd Rack", "rack"},
                             {"My Drone", "pad"},
                             {"Blank Cat", ""},
                             {"Sampler", "sampler"}});
        rows.setCatalogue({instrumentRowsEntry("Modular Lead", {"Default", "Bright"}),
                           instrumentRowsEntry("Sub Bass", {"Default"}),
                           instrumentRowsEntry("Modular Drums", {"Default", "Tight"}),
                           instrumentRowsEntry("Boom Kit", {"Default"}),
                           instrumentRowsEntry("Drum Rack", {"Default"}),
                           instrumentRowsEntry("Odd Rack", {"Default"}),
                           instrumentRowsEntry("Sampler", {"Default"})});
        // The factory bank gets no row of its own: its presets stand directly under the
        // instrument. Only the other banks, Mine and Live, appear as "bank:" rows.
        rows.setBanks(
            {{"Modular Lead",
              QVariantList{instrumentRowsBank("factory", "Factory", {"Default", "Bright"}),
                           instrumentRowsBank("Lead - Mine.virpresetbank", "Mine", {"Soft", "Hard"})}},
             {"Boom Kit", QVariantList{instrumentRowsBank("factory", "Factory", {"Default"}),
                                       instrumentRowsBank("Boom - Live.virpresetbank", "Live",
                                                          {"Roomy"})}}});
    }

    // One text per row: kind, name, a "+" when open, and the count if any.
    QStringList summary(const QString& words, const QVariantMap& collapsed = {},
                        const QVariantMap& expanded = {}, const QVariantMap& bankOpen = {}) const {
        // A row without an "open" value reads as false and gets no "+". The count is tested by
        // presence instead, so a count of 0 would still be printed.
        QStringList out;
        for (const QVariant& row : rows.build(words, collapsed, expanded, bankOpen)) {
            const QVariantMap map = row.toMap();
            QString text = map.value("kind").toString() + ":" + map.value("name").toString();
            if (map.value("open").toBool()) text += "+";
            if (map.contains("count")) text += " " + map.value("count").toString();
            out.append(text);
        }
        return out;
    }
};

// The three under synth are Modular Lead, Plain (no category) and Blank Cat (an empty one). With
// all fold maps empty every category is folded, so no item rows follow.
TEST(InstrumentRows, StartShowsOnlyTheHeadersInTheFixedOrder) {
    const InstrumentRowsLibrary library;
    // Missing and empty categories count as synth; "rack" follows the fixed ones.
    EXPECT_EQ(library.summary(""),
              (QStringList{"header:synth 3", "header:bass 1", "header:pad 1", "header:drums 3",
                           "header:sampler 1", "header:rack 1"}));
}

// A search opens the headers, instruments and banks it shows, though the fold maps are empty here.
// Header counts cover the matches only: "lead" gives synth 1, where the whole category holds 3. A
// search that matches nothing leaves no headers either.
TEST(InstrumentRows, SearchCases) {
    struct Case {
        const char* words;
        QStringList expected;
    };
    const Case cases[] = {
        // The drums category whole, plus every name holding the letters.
        {"dr",
         {"header:pad+ 1", "item:My Drone+", "header:drums+ 3", "item:Modular Drums+",
          "preset:Default", "preset:Tight", "item:Boom Kit+", "preset:Default", "bank:Live+ 1",
          "preset:Roomy", "item:Drum Rack+", "preset:Default"}},
        // Names match without regard to case; preset and bank names are not searched.
        {"lead",
         {"header:synth+ 1", "item:Modular Lead+", "preset:Default", "preset:Bright",
          "bank:Mine+ 2", "preset:Soft", "preset:Hard"}},
        {"soft", {}},
        {"roomy", {}},
        // A category of its own is found by its name.
        {"rack", {"header:drums+ 1", "item:Drum Rack+", "preset:Default", "header:rack+ 1",
                  "item:Odd Rack+", "preset:Default"}},
    };
    const InstrumentRowsLibrary library;
    for (const Case& c : cases)
        EXPECT_EQ(library.summary(QString::fromLatin1(c.words)), c.expected) << c.words;
}

TEST(InstrumentRows, FoldingFollowsTheMapsWithoutASearch) {
    const InstrumentRowsLibrary library;
    // The map says whether a category is collapsed, so false opens synth and true keeps drums
    // folded; categories with no entry stay folded too.
    const QVariantMap synthOpen{{"synth", false}, {"drums", true}};
    EXPECT_EQ(library.summary("", synthOpen),
              (QStringList{"header:synth+ 3", "item:Modular Lead", "item:Plain", "item:Blank Cat",
                           "header:bass 1", "header:pad 1", "header:drums 3", "header:sampler 1",
                           "header:rack 1"}));
    // An open instrument shows its factory presets, then its banks folded.
    const QStringList leadOpen =
        library.summary("", synthOpen, {{"Modular Lead", true}, {"Plain", false}});
    // Row 0 is the synth header, so the slice starts at the first instrument. Plain has an
    // explicit false in the expanded map and stays folded, the same as Blank Cat with no entry.
    EXPECT_EQ(leadOpen.mid(1, 6), (QStringList{"item:Modular Lead+", "preset:Default",
                                               "preset:Bright", "bank:Mine 2", "item:Plain",
                                               "item:Blank Cat"}));
    // A bank's key is the instrument's name, "|" and the bank's source. Its instrument has to be
    // open as well, or the bank has no row to unfold.
    const QStringList bankOpen = library.summary("", synthOpen, {{"Modular Lead", true}},
                                                 {{"Modular Lead|Lead - Mine.virpresetbank", true}});
    EXPECT_EQ(bankOpen.mid(4, 3), (QStringList{"bank:Mine+ 2", "preset:Soft", "preset:Hard"}));
}

TEST(InstrumentRows, OnlyBooleanEntriesFold) {
    const InstrumentRowsLibrary library;
    // A category stays folded unless its entry is false, not merely falsy.
    EXPECT_EQ(library.summary("", {{"synth", 0}, {"bass", QVariant()}}).first(), "header:synth 3");
    // Instruments work the other way round from categories: they need a true to open, and the
    // integer 1 does not count as one. The slice skips the folded synth header at row 0.
    EXPECT_EQ(library.summary("", {{"bass", false}}, {{"Sub Bass", 1}}).mid(1, 2),
              (QStringList{"header:bass+ 1", "item:Sub Bass"}));
}

TEST(InstrumentRows, RowsCarryWhatTheListActsOn) {
    const InstrumentRowsLibrary library;
    const QVariantList rows = library.rows.build("mine", {}, {}, {});
    EXPECT_TRUE(rows.isEmpty());
    // The seven rows are the header at 0, the instrument at 1, its factory presets at 2 and 3, the
    // bank Mine at 4 and that bank's presets at 5 and 6. The size is asserted first because the
    // lookups below go by position.
    const QVariantList lead = library.rows.build("modular lead", {}, {}, {});
    ASSERT_EQ(lead.size(), 7);
    const QVariantMap bank = lead.at(4).toMap();
    EXPECT_EQ(bank.value("instrument").toString(), "Modular Lead");
    EXPECT_EQ(bank.value("source").toString(), "Lead - Mine.virpresetbank");
    // The same form as the keys of the bank fold map, so a row's key can be used to open or fold
    // its bank.
    EXPECT_EQ(bank.value("bankKey").toString(), "Modular Lead|Lead - Mine.virpresetbank");
    EXPECT_EQ(bank.value("category").toString(), "synth");
    const QVariantMap factory = lead.at(2).toMap();
    EXPECT_EQ(factory.value("source").toString(), "factory");
    EXPECT_EQ(factory.value("instrument").toString(), "Modular Lead");
    const QVariantMap own = lead.at(5).toMap();
    EXPECT_EQ(own.value("source").toString(), "Lead - Mine.virpresetbank");
}

TEST(InstrumentRows, NewSourcesReplaceTheOld) {
    InstrumentRowsLibrary library;
    // With the banks gone, Boom Kit's Default can only come from the catalogue, which stays as it
    // was set.
    library.rows.setBanks({});
    EXPECT_EQ(library.summary("boom"),
              (QStringList{"header:drums+ 1", "item:Boom Kit+", "preset:Default"}));
    // The empty category map replaces the old one too: Boom Kit was under drums and now falls back
    // to synth.
    library.rows.setInstruments({"Boom Kit"}, {});
    EXPECT_EQ(library.summary(""), (QStringList{"header:synth 1"}));
}

// pick() answers with indices into allRows() where build() gives whole rows, so indices stay
// usable only while that list does. The test checks that both agree row by row, that asking
// changes neither the list nor its version, and that a new source changes both.
TEST(InstrumentRows, PickNamesRowsThatStayUntilTheSourcesChange) {
    InstrumentRowsLibrary library;
    const int version = library.rows.version();
    const QVariantList all = library.rows.allRows();
    const QVariantMap unfolded{{"synth", false}, {"drums", false}};
    const QVariantMap open{{"Modular Lead", true}, {"Boom Kit", true}};
    // The empty search follows the fold maps and the other two open what they find. Modular Drums
    // is thus folded in the first round and open for "dr", and each time its index has to lead to
    // a row equal to the built one, open state included.
    for (const QString& words : {QString(), QStringLiteral("dr"), QStringLiteral("lead")}) {
        const QVariantList picked = library.rows.pick(words, unfolded, open, {});
        const QVariantList built = library.rows.build(words, unfolded, open, {});
        // Stops the test on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(picked.size(), built.size()) << words.toStdString();
        for (qsizetype i = 0; i < picked.size(); ++i) {
            const QVariant& entry = picked.at(i);
            // Headers come whole (their counts follow the search); the rest by index.
            if (entry.typeId() == QMetaType::Int)
                EXPECT_EQ(all.at(entry.toInt()), built.at(i));
            else
                EXPECT_EQ(entry.toMap().value("kind").toString(), "header");
        }
    }
    EXPECT_EQ(library.rows.version(), version);
    EXPECT_EQ(library.rows.allRows(), all);
    library.rows.setBanks({});
    // Only a different version is asked for, not a higher one. The list gets shorter because the
    // rows of Mine and Live and their presets are gone.
    EXPECT_NE(library.rows.version(), version);
    EXPECT_LT(library.rows.allRows().size(), all.size());
}

} // namespace
