/*
 * Turns instruments, factory presets and further preset banks into the rows of a foldable,
 * searchable list. The setters store their source and drop the cached rows, and makeAllRows()
 * rebuilds them at the next read as one flat list, with a span per instrument telling where its
 * rows lie. pick() applies search and folding and answers with header maps and indices into that
 * list, which saves copying rows. build() swaps those indices for the rows themselves. Indices
 * hold only until a setter runs again.
 */
#include "instrument_rows.h"

namespace vireon::app::qml {

namespace {

const QString kInstrumentRowsSynth = QStringLiteral("synth");
const QString kInstrumentRowsFactory = QStringLiteral("factory");
// These categories come first and in this order; pick() appends any other after them.
const QStringList kInstrumentRowsFixedOrder = {QStringLiteral("synth"), QStringLiteral("bass"),
                                               QStringLiteral("pad"),   QStringLiteral("drums"),
                                               QStringLiteral("sampler"), QStringLiteral("fm")};

// The folding maps hold booleans; anything else counts as no entry.
bool instrumentRowsEntryIs(const QVariantMap& map, const QString& key, bool wanted) {
    const auto found = map.constFind(key);
    // A missing key answers false whether true or false is wanted, so each caller's choice of
    // `wanted` settles what the default is.
    return found != map.constEnd() && found->typeId() == QMetaType::Bool &&
           found->toBool() == wanted;
}

QStringList instrumentRowsPresetNames(const QVariant& presets) {
    QStringList names;
    // A preset without a name still adds an empty string, so the number of names equals the number
    // of presets.
    for (const QVariant& preset : presets.toList())
        names.append(preset.toMap().value(QStringLiteral("name")).toString());
    return names;
}

} // namespace

InstrumentRows::InstrumentRows(QObject* parent) : QObject(parent) {}

void InstrumentRows::setInstruments(const QStringList& names, const QVariantMap& categories) {
    instruments_.clear();
    instruments_.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        QString category = categories.value(name).toString();
        if (category.isEmpty()) category = kInstrumentRowsSynth;
        // The lower-case name is stored beside the real one, so a search need not convert it for
        // each instrument on every keystroke.
        instruments_.push_back({name, name.toLower(), category});
    }
    sourcesChanged();
}

void InstrumentRows::setCatalogue(const QVariantList& catalogue) {
    factoryPresets_.clear();
    for (const QVariant& entry : catalogue) {
        const QVariantMap map = entry.toMap();
        // When two entries share a name, the later one replaces the earlier.
        factoryPresets_.insert(map.value(QStringLiteral("name")).toString(),
                               instrumentRowsPresetNames(map.value(QStringLiteral("presets"))));
    }
    hasCatalogue_ = true;
    sourcesChanged();
}

void InstrumentRows::setBanks(const QVariantMap& banks) {
    banks_.clear();
    for (auto it = banks.constBegin(); it != banks.constEnd(); ++it) {
        // Creates the entry even when no bank ends up in it; an empty list simply makes no rows.
        std::vector<Bank>& list = banks_[it.key()];
        for (const QVariant& entry : it.value().toList()) {
            const QVariantMap map = entry.toMap();
            const QString source = map.value(QStringLiteral("source")).toString();
            // The factory bank's presets are the catalogue's.
            if (source == kInstrumentRowsFactory) continue;
            list.push_back({source, map.value(QStringLiteral("bank_name")).toString(),
                            instrumentRowsPresetNames(map.value(QStringLiteral("presets")))});
        }
    }
    sourcesChanged();
}

void InstrumentRows::sourcesChanged() {
    // Indices given out by pick() point into allRows_, so they go stale here. The version moves
    // along with them, and the rows are only made again when asked for.
    ++version_;
    rowsMade_ = false;
    allRows_.clear();
    spans_.clear();
}

void InstrumentRows::makeAllRows() const {
    // Repeated reads cost nothing until a setter clears the flag. Being const, this fills members
    // that serve as a cache.
    if (rowsMade_) return;
    rowsMade_ = true;
    allRows_.clear();
    spans_.clear();
    spans_.reserve(instruments_.size());
    // Appends a row and returns its index, which is how the spans learn their positions.
    const auto add = [this](QVariantMap row) {
        allRows_.append(std::move(row));
        return static_cast<int>(allRows_.size()) - 1;
    };
    const auto presetRow = [](const QString& preset, const Instrument& instrument,
                              const QString& source) {
        return QVariantMap{{QStringLiteral("kind"), QStringLiteral("preset")},
                           {QStringLiteral("name"), preset},
                           {QStringLiteral("category"), instrument.category},
                           {QStringLiteral("instrument"), instrument.name},
                           {QStringLiteral("source"), source}};
    };
    for (const Instrument& instrument : instruments_) {
        InstrumentRowSpan span;
        // Each instrument row exists twice, closed and then open, so folding only means choosing
        // the other index. For a first instrument with two factory presets, closed is 0, open is 1
        // and the presets fill 2 and 3.
        for (const bool open : {false, true}) {
            const int index = add({{QStringLiteral("kind"), QStringLiteral("item")},
                                   {QStringLiteral("name"), instrument.name},
                                   {QStringLiteral("category"), instrument.category},
                                   {QStringLiteral("open"), open}});
            (open ? span.open : span.closed) = index;
        }
        // Begin and end form a half-open range: with presets at 2 and 3, begin is 2 and end is 4.
        // Without presets both are equal and nothing is added.
        span.presetsBegin = static_cast<int>(allRows_.size());
        for (const QString& preset : factoryPresets_.value(instrument.name))
            add(presetRow(preset, instrument, kInstrumentRowsFactory));
        span.presetsEnd = static_cast<int>(allRows_.size());
        const auto banks = banks_.constFind(instrument.name);
        if (banks != banks_.constEnd()) {
            for (const Bank& bank : *banks) {
                BankRows rows;
                // The instrument name is part of the key because a source may appear under several
                // instruments, and each of those banks folds on its own.
                rows.key = instrument.name + QLatin1Char('|') + bank.source;
                const QString& key = rows.key;
                for (const bool open : {false, true}) {
                    const int index =
                        add({{QStringLiteral("kind"), QStringLiteral("bank")},
                             {QStringLiteral("name"), bank.name},
                             {QStringLiteral("category"), instrument.category},
                             {QStringLiteral("instrument"), instrument.name},
                             {QStringLiteral("source"), bank.source},
                             {QStringLiteral("bankKey"), key},
                             {QStringLiteral("count"), static_cast<int>(bank.presets.size())},
                             {QStringLiteral("open"), open}});
                    (open ? rows.open : rows.closed) = index;
                }
                rows.presetsBegin = static_cast<int>(allRows_.size());
                for (const QString& preset : bank.presets)
                    add(presetRow(preset, instrument, bank.source));
                rows.presetsEnd = static_cast<int>(allRows_.size());
                span.banks.push_back(rows);
            }
        }
        // One span is pushed per instrument, in the same order, because pick() uses a single index
        // for both instruments_ and spans_.
        spans_.push_back(std::move(span));
    }
}

QVariantList InstrumentRows::allRows() const {
    makeAllRows();
    return allRows_;
}

QVariantList InstrumentRows::pick(const QString& words, const QVariantMap& collapsed,
                                  const QVariantMap& expanded,
                                  const QVariantMap& bankOpen) const {
    // Has to come before the spans are read, as a setter may have emptied them.
    makeAllRows();
    const bool searching = !words.isEmpty();

    // Keep the matching instruments, grouped by category in the order met.
    QStringList order = kInstrumentRowsFixedOrder;
    QHash<QString, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        const Instrument& instrument = instruments_[i];
        // The search text is matched as one piece and with case, so it has to arrive in lower case
        // to find names. Preset and bank names are not searched; a matching instrument brings all
        // of its presets.
        if (searching && !instrument.lowerName.contains(words) &&
            !instrument.category.contains(words))
            continue;
        auto group = groups.find(instrument.category);
        if (group == groups.end()) {
            group = groups.insert(instrument.category, {});
            // The fixed categories are in the list from the start, so only an unknown one is
            // appended, once, when first met.
            if (!order.contains(instrument.category)) order.append(instrument.category);
        }
        group->push_back(i);
    }

    QVariantList rows;
    const auto addRange = [&rows](int begin, int end) {
        for (int index = begin; index < end; ++index) rows.append(index);
    };
    for (const QString& category : order) {
        const auto group = groups.constFind(category);
        // A category without matching instruments gets no header.
        if (group == groups.constEnd()) continue;
        // A search opens everything it finds. Otherwise a category is open only if `collapsed`
        // holds an explicit false for it, so one without an entry starts closed. The other two
        // maps work the other way round and need a true.
        const bool categoryOpen = searching || instrumentRowsEntryIs(collapsed, category, false);
        // Headers are built fresh on each call because their count depends on the search; it
        // covers the matching instruments even when the category is closed.
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("header")},
                                {QStringLiteral("name"), category},
                                {QStringLiteral("category"), category},
                                {QStringLiteral("count"), static_cast<int>(group->size())},
                                {QStringLiteral("open"), categoryOpen}});
        if (!categoryOpen) continue;
        for (const std::size_t i : *group) {
            const Instrument& instrument = instruments_[i];
            const InstrumentRowSpan& span = spans_[i];
            const bool open = searching || instrumentRowsEntryIs(expanded, instrument.name, true);
            rows.append(open ? span.open : span.closed);
            // A closed instrument hides its factory presets and its banks alike.
            if (!open) continue;
            addRange(span.presetsBegin, span.presetsEnd);
            for (const BankRows& bank : span.banks) {
                const bool bankIsOpen =
                    searching || instrumentRowsEntryIs(bankOpen, bank.key, true);
                // The bank row itself stays visible when closed, and only its presets are left
                // out.
                rows.append(bankIsOpen ? bank.open : bank.closed);
                if (bankIsOpen) addRange(bank.presetsBegin, bank.presetsEnd);
            }
        }
    }
    return rows;
}

QVariantList InstrumentRows::build(const QString& words, const QVariantMap& collapsed,
                                   const QVariantMap& expanded,
                                   const QVariantMap& bankOpen) const {
    QVariantList rows = pick(words, collapsed, expanded, bankOpen);
    // Only indices are stored as int, while headers are maps and stay as they are. pick() has just
    // brought allRows_ up to date, so each index fits it.
    for (QVariant& row : rows)
        if (row.typeId() == QMetaType::Int) row = allRows_.at(row.toInt());
    return rows;
}

} // namespace vireon::app::qml
