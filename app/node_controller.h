#pragma once

#include "app/graph_builder.h"
#include "app/track_list_model.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/project/node_graph.h"
#include "engine/instruments/factory/instrument_host.h"

namespace vireon::core {
class Logger;
}

namespace vireon::app {

class AudioController;
class ProjectController;

// The node view's controller (context property "node"): the Qt door of
// project::NodeGraph, the working copy of one track's custom instrument
// graph, which holds the editor's rules. This converts, tells the views, and
// runs the live audition of the edited graph through the engine's live
// instrument. GUI thread only.
class NodeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString trackId READ trackId NOTIFY trackChanged)
    Q_PROPERTY(QString instrumentName READ instrumentName NOTIFY trackChanged)
    Q_PROPERTY(QVariantList nodes READ nodes NOTIFY graphChanged)
    Q_PROPERTY(QVariantList connections READ connections NOTIFY graphChanged)
    Q_PROPERTY(int outputNodeId READ outputNodeId NOTIFY graphChanged)
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)
    Q_PROPERTY(QVariantList uiWidgets READ uiWidgets NOTIFY graphChanged)
    Q_PROPERTY(QVariantList comments READ comments NOTIFY graphChanged)
    Q_PROPERTY(double viewX READ viewX NOTIFY graphChanged)
    Q_PROPERTY(double viewY READ viewY NOTIFY graphChanged)
    Q_PROPERTY(double viewZoom READ viewZoom NOTIFY graphChanged)
    // `nodes` (as `moduleRows`), `connections`, `comments` and `uiWidgets` as
    // rows (role "modelData"), so that an edit tells only the rows it changed:
    // a module added is one insertion, a module moved one changed row.
    Q_PROPERTY(QObject* nodeRows READ nodeRows CONSTANT)
    Q_PROPERTY(QObject* cableRows READ cableRows CONSTANT)
    Q_PROPERTY(QObject* commentRows READ commentRows CONSTANT)
    Q_PROPERTY(QObject* uiWidgetRows READ uiWidgetRows CONSTANT)
    // The devices the view's add menus offer, as rows of `paletteMenu()`.
    Q_PROPERTY(QObject* paletteRows READ paletteRows CONSTANT)

public:
    NodeController(ProjectController& project, AudioController& audio, core::Logger& logger,
                   QObject* parent = nullptr);
    ~NodeController() override;

    // The key of a cable's row: its ends and input ("from>to:slot").
    static QString cableRowId(const QVariantMap& cable);
    // The modules as the view's rows: each of `nodes` with its device's name
    // ("deviceName"; the device id for a device the registry does not know).
    static QVariantList moduleRows(QVariantList nodes);
    // The devices the add menus offer, in menu order: each with its "id",
    // "name" and "category" as `palette` gives them (the menu's own word
    // where it has one) and a "help" sentence. The category names the menu:
    // "Modular" the modules, "Effect" the effects.
    static QVariantList paletteMenu();

    QString trackId() const;
    QString instrumentName() const;
    QVariantList nodes() const;
    QVariantList connections() const;
    int outputNodeId() const { return graph_.outputNodeId(); }
    QVariantList palette() const;
    QVariantList uiWidgets() const;
    QVariantList comments() const;
    double viewX() const { return graph_.document().view_x; }
    double viewY() const { return graph_.document().view_y; }
    double viewZoom() const { return graph_.document().view_zoom; }
    // Brought up to the graph when read: rows no view follows are not kept up.
    MapRowModel* nodeRows() const { return current(nodeRows_); }
    MapRowModel* cableRows() const { return current(cableRows_); }
    MapRowModel* commentRows() const { return current(commentRows_); }
    MapRowModel* uiWidgetRows() const { return current(uiWidgetRows_); }
    MapRowModel* paletteRows() const { return paletteRows_; }

    // ---- The graph ----
    Q_INVOKABLE void openTrack(const QString& track_id);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE QVariantList knobList(const QString& node_id) const;
    Q_INVOKABLE int addComment(double x, double y);
    Q_INVOKABLE void setCommentText(int id, const QString& text);
    Q_INVOKABLE void moveComment(int id, double x, double y);
    Q_INVOKABLE void removeComment(int id);
    Q_INVOKABLE void setView(double x, double y, double zoom);
    Q_INVOKABLE double nodeKnobValue(int node_id, const QString& key) const;
    Q_INVOKABLE int addNode(const QString& device_id);
    Q_INVOKABLE void removeNode(int node_id);
    Q_INVOKABLE bool connectNodes(int from, int to, int slot);
    // Removes the cable from `from` into input `slot` of `to` (one undo step);
    // true also when there was none.
    Q_INVOKABLE bool disconnectNodes(int from, int to, int slot);
    Q_INVOKABLE void setNodeParameter(int node_id, const QString& key, double value);
    Q_INVOKABLE void setOutput(int node_id);
    Q_INVOKABLE void renameNode(int node_id, const QString& label);
    Q_INVOKABLE void setNodePosition(int node_id, double x, double y);
    Q_INVOKABLE bool moveConnection(int from, int to, int new_slot);
    Q_INVOKABLE QString lastMessage() const;

    // ---- The front panel ----
    Q_INVOKABLE bool addUiWidget(int node_id, const QString& key, const QString& kind);
    Q_INVOKABLE bool addUiWidget(int node_id, const QString& key) {
        return addUiWidget(node_id, key, QString());
    }
    Q_INVOKABLE void removeUiWidget(int index);
    Q_INVOKABLE void moveUiWidget(int from, int to);
    Q_INVOKABLE void setUiWidgetPosition(int index, double x, double y);
    Q_INVOKABLE int autoBuildUi();

    // ---- Audition ----
    // The graph is built on a worker and handed to the engine when it is
    // ready; keys pressed meanwhile sound once it is in.
    Q_INVOKABLE void audition(bool on);
    Q_INVOKABLE void auditionKey(int note, bool down);
    // A graph for audition is being built.
    bool auditionPending() const { return auditionPending_; }
    // Waits for the graph being built and installs it (tests and benchmarks;
    // the program installs it from its event loop).
    void waitForAudition();

    // ---- New instrument and files ----
    Q_INVOKABLE bool saveAsZano(const QString& path);
    Q_INVOKABLE bool loadZano(const QString& path);
    Q_INVOKABLE bool saveGraph(const QString& path);
    Q_INVOKABLE bool loadGraph(const QString& path) { return loadZano(path); }
    Q_INVOKABLE void newInstrument(const QString& name);
    // Where the instrument's own file goes: the instruments folder and the
    // instrument's name made safe as a file name (".zano" or ".virgraph").
    // Empty when there is no instruments folder.
    Q_INVOKABLE QString instrumentFilePath(const QString& extension) const;
    // Whether the instrument's own file (instrumentFilePath) is already there.
    Q_INVOKABLE bool instrumentFileExists(const QString& extension) const;

    const engine::InstrumentHost& auditionHost() const { return host_; }

Q_SIGNALS:
    void trackChanged();
    void graphChanged();

private:
    // Brings the rows up to the graph where a view follows them, then
    // announces `graphChanged`.
    void tellGraph();
    void updateRows() const;
    MapRowModel* current(MapRowModel* rows) const;
    // Runs one edit of the graph and tells the views what it changed.
    template <typename Edit>
    auto edit(Edit&& change);
    // Checks the graph, sets the message and starts building it; false when
    // it cannot be heard.
    bool installAudition();
    void dropAudition();

private Q_SLOTS:
    // Installs the graph the builder finished, if it is still the one wanted.
    void collectAudition();

private:
    ProjectController& project_;
    AudioController& audio_;
    core::Logger& logger_;
    project::NodeGraph graph_;
    MapRowModel* nodeRows_;
    MapRowModel* cableRows_;
    MapRowModel* commentRows_;
    MapRowModel* uiWidgetRows_;
    MapRowModel* paletteRows_;
    // The rows show the graph as it is.
    mutable bool rowsCurrent_ = false;
    // The front panel's controls, made once per change of the graph: each
    // reader of `uiWidgets` gets the same list.
    mutable std::optional<QVariantList> uiWidgets_;
    engine::InstrumentHost host_;
    // The newest audition request; a build for an older one is dropped.
    std::uint64_t auditionGeneration_ = 0;
    bool auditionPending_ = false;
    // Keys pressed and released while the graph is being built, in order.
    std::vector<std::pair<int, bool>> heldKeys_;
    // Last: its thread stops before anything it hands over goes.
    GraphBuilder builder_;
};

} // namespace vireon::app
