#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <string>
#include <vector>

namespace vireon::services {
struct GrooveEvent;
struct GrooveSourceEvent;
} // namespace vireon::services

namespace vireon::app {

class InstrumentController;
class ProjectController;

// The groove builder behind the Pulsor card (context property "pulsor"):
// turns the rhythm of a source clip, or a named feel, into a groove for a
// MIDI track, either handed back for preview (audition) or written as a new
// clip (generate, one undo step). Keeps no state; reads and writes the
// project only through the project controller. GUI thread only.
class PulsorController : public QObject {
    Q_OBJECT

public:
    PulsorController(ProjectController& project, InstrumentController& instrument,
                     QObject* parent = nullptr);

    Q_INVOKABLE QVariantList sourceClips();
    Q_INVOKABLE QVariantList midiTracks();
    Q_INVOKABLE QVariantList templates() const;
    // Moves whenever sourceClips() or midiTracks() would answer differently,
    // so a card reads the lists (hundreds of clips) only when they changed.
    Q_INVOKABLE int listsRevision();
    Q_INVOKABLE QVariantMap generate(const QString& sourceClip, const QString& targetTrack,
                                     const QString& generator, const QString& templateId,
                                     int bars, int seed, const QString& scaleId, int scaleRoot);
    Q_INVOKABLE QVariantMap audition(const QString& sourceClip, const QString& targetTrack,
                                     const QString& generator, const QString& templateId,
                                     int bars, int seed, const QString& scaleId, int scaleRoot);

private:
    std::vector<services::GrooveEvent> buildGroove(const QString& sourceClip,
                                                   const QString& targetTrack,
                                                   const QString& generator,
                                                   const QString& templateId, int bars, int seed,
                                                   const QString& scaleId, int scaleRoot,
                                                   QString* error);
    std::vector<services::GrooveSourceEvent> clipOnsets(const QString& source,
                                                        const QString& samplesFolder,
                                                        double tempo) const;

    ProjectController& project_;
    InstrumentController& instrument_;
    // What the lists were built from when listsRevision() last looked.
    std::string listsSource_;
    int listsRevision_ = 0;
};

} // namespace vireon::app
