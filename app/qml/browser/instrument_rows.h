#pragma once

// The rows of the browser's instrument list, built in C++ so that a search
// over every instrument, preset and bank costs little on the GUI thread.
// The sources are handed over once each (when they change); each build
// only walks them with the search text and the folding state.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vireon::app::qml {

class InstrumentRows : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit InstrumentRows(QObject* parent = nullptr);

    // Every playable instrument in order, and its category (missing or
    // empty: "synth").
    Q_INVOKABLE void setInstruments(const QStringList& names, const QVariantMap& categories);
    // The instrument catalogue: entries with `name` and `presets` (maps with
    // `name`); only the preset names are kept, in order.
    Q_INVOKABLE void setCatalogue(const QVariantList& catalogue);
    // The preset banks by instrument: lists of maps with `source`,
    // `bank_name` and `presets`. The factory bank is skipped when building.
    Q_INVOKABLE void setBanks(const QVariantMap& banks);
    Q_INVOKABLE bool hasCatalogue() const { return hasCatalogue_; }

    // The rows for `words` (trimmed, lower case; empty: no search) and the
    // folding maps (category -> false when unfolded, instrument -> true
    // when unfolded, bank key -> true when open).
    Q_INVOKABLE QVariantList build(const QString& words, const QVariantMap& collapsed,
                                   const QVariantMap& expanded, const QVariantMap& bankOpen) const;

    // The same rows for a view that keeps `allRows()` as converted once:
    // each entry is the index of a row of `allRows()`, or a header row
    // (headers carry counts that change with the search). `allRows()`
    // changes only when `version()` does.
    Q_INVOKABLE QVariantList pick(const QString& words, const QVariantMap& collapsed,
                                  const QVariantMap& expanded, const QVariantMap& bankOpen) const;
    Q_INVOKABLE QVariantList allRows() const;
    Q_INVOKABLE int version() const { return version_; }

private:
    struct Bank {
        QString source;
        QString name;
        QStringList presets;
    };
    struct Instrument {
        QString name;
        QString lowerName;
        QString category;
    };
    // Where an instrument's rows lie in `allRows_`.
    struct BankRows {
        QString key;
        int closed = 0;
        int open = 0;
        int presetsBegin = 0;
        int presetsEnd = 0;
    };
    struct InstrumentRowSpan {
        int closed = 0;
        int open = 0;
        int presetsBegin = 0;
        int presetsEnd = 0;
        std::vector<BankRows> banks;
    };

    void sourcesChanged();
    void makeAllRows() const;

    std::vector<Instrument> instruments_;
    QHash<QString, QStringList> factoryPresets_;
    QHash<QString, std::vector<Bank>> banks_;
    bool hasCatalogue_ = false;
    int version_ = 0;

    // Every row an instrument can show, made when first asked for after a
    // change of the sources.
    mutable bool rowsMade_ = false;
    mutable QVariantList allRows_;
    mutable std::vector<InstrumentRowSpan> spans_;
};

} // namespace vireon::app::qml
