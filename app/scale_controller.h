#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace vireon::app {

// The key and scale that every view shares (context property "keyScale"):
// one chosen scale id (empty for none) and root pitch class, the scale table
// in a form QML can list, and pitch and key look-ups. GUI thread only.
class ScaleController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int scaleRoot READ scaleRoot WRITE setScaleRoot NOTIFY scaleChanged)
    Q_PROPERTY(QString scaleId READ scaleId WRITE setScaleId NOTIFY scaleChanged)
    Q_PROPERTY(QVariantList allScales READ scales CONSTANT)

public:
    explicit ScaleController(QObject* parent = nullptr);

    int scaleRoot() const { return scaleRoot_; }
    QString scaleId() const { return scaleId_; }
    // Folded into 0..11.
    void setScaleRoot(int root);
    // An id the scale table does not hold is ignored; empty chooses none.
    void setScaleId(const QString& id);

    Q_INVOKABLE QVariantList scales() const;
    // An empty id means the chosen scale, a negative root the chosen root;
    // every pitch passes while no known scale applies.
    Q_INVOKABLE bool pitchInScale(int pitch, const QString& scaleId, int root) const;
    Q_INVOKABLE bool pitchInScale(int pitch, const QString& scaleId) const {
        return pitchInScale(pitch, scaleId, -1);
    }
    Q_INVOKABLE bool pitchInScale(int pitch) const { return pitchInScale(pitch, QString(), -1); }
    // The key that holds most of the MIDI pitches given; other entries are dropped.
    Q_INVOKABLE QVariantMap detectKey(const QVariantList& pitches) const;

Q_SIGNALS:
    void scaleChanged();

private:
    QString scaleId_;
    int scaleRoot_ = 0;
};

} // namespace vireon::app
