#pragma once

// A list model that is only a number of rows, for views whose delegates
// read their record from an array by index. Changing the number inserts or
// removes rows at the end instead of resetting, so a view keeps the
// delegates it has and only their bindings change; replacing a stretch in
// the middle inserts or removes rows there, so the rows after it keep their
// delegates too.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace vireon::app::qml {

class RowSlots : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)

public:
    explicit RowSlots(QObject* parent = nullptr);

    int count() const { return count_; }
    void setCount(int count);
    // The `removed` rows from `at` become `added` rows: the difference is
    // inserted or removed at the end of the stretch.
    Q_INVOKABLE void replaceSlots(int at, int removed, int added);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    int count_ = 0;
};

} // namespace vireon::app::qml
