#include "tests/layout/item_audit.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vireon::testing {

namespace {

// Pixels of slack before a rectangle counts as outside or overlapping: a
// click area that reaches two pixels under a neighbour's edge is not one a
// person can miss.
constexpr double kSlack = 2.0;

struct Node {
    QQuickItem* item = nullptr;
    int parent = -1;
    QString path;
    QString trail;     // the named part of the path, for the children
    QRectF scene;      // the item's rectangle in window coordinates
    QRectF clipRegion; // what its clipping ancestors and the window let through
    QRectF visible;    // the part of `scene` inside it
    double opacity = 1.0;
    bool control = false;
    bool inControl = false; // a part of a control (its own background, text, handle)
    bool overlay = false;   // in the popup layer
    std::vector<int> children;
    std::vector<int> controls; // controls in this subtree, this node included
    QRectF controlBounds;      // their union
};

QString typeName(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype qml = name.indexOf(QLatin1String("_QML"));
    if (qml > 0) name.truncate(qml);
    if (name.startsWith(QLatin1String("QQuick"))) name.remove(0, 6);
    return name;
}

bool inherits(const QObject* object, const char* className) {
    return object->inherits(className);
}

bool isMouseArea(const QQuickItem* item) {
    return inherits(item, "QQuickMouseArea");
}

bool isFlickable(const QQuickItem* item) {
    return inherits(item, "QQuickFlickable");
}

// Buttons, knobs, sliders, fields, switches, and every area that takes a click
// (grid cells and handles are drawn rectangles with a mouse area in them).
bool isControl(const QQuickItem* item) {
    static const char* const kinds[] = {
        "QQuickAbstractButton", "QQuickSlider",  "QQuickRangeSlider", "QQuickDial",
        "QQuickComboBox",       "QQuickSpinBox", "QQuickTextInput"};
    for (const char* kind : kinds)
        if (inherits(item, kind)) return true;
    if (inherits(item, "QQuickTextEdit")) return !item->property("readOnly").toBool();
    const QString type = typeName(item);
    if (type == QLatin1String("Knob") || type == QLatin1String("Toggle")) return true;
    if (isMouseArea(item))
        return item->isEnabled() && item->property("acceptedButtons").toInt() != 0;
    return false;
}

// The intersection of two regions, axis by axis: when they do not meet, the
// result keeps its edges (right before left, bottom before top) instead of
// collapsing to an empty rectangle at the origin, so that a control scrolled
// out of view below its area still tells which way it lies.
QRectF clipTo(const QRectF& a, const QRectF& b) {
    return QRectF(QPointF(std::max(a.left(), b.left()), std::max(a.top(), b.top())),
                  QPointF(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom())));
}

QRectF shownPart(const QRectF& rect, const QRectF& region) {
    const QRectF part = clipTo(rect, region);
    return part.width() > 0 && part.height() > 0 ? part : QRectF();
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool within(const QRectF& inner, const QRectF& outer) {
    return inner.left() >= outer.left() - kSlack && inner.top() >= outer.top() - kSlack &&
           inner.right() <= outer.right() + kSlack && inner.bottom() <= outer.bottom() + kSlack;
}

bool overlaps(const QRectF& a, const QRectF& b) {
    const QRectF both = a.intersected(b);
    return both.width() > kSlack && both.height() > kSlack;
}

QString rectText(const QRectF& r) {
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(std::lround(r.x()))
        .arg(std::lround(r.y()))
        .arg(std::lround(r.width()))
        .arg(std::lround(r.height()));
}

class Walker {
public:
    explicit Walker(QQuickWindow* window) : window_(window) {}

    std::vector<Node> nodes;

    void walk() {
        QQuickItem* root = window_->contentItem();
        const QRectF windowRect(0, 0, window_->width(), window_->height());
        visit(root, -1, windowRect, 1.0, false, false);
        // Subtree controls, children first (they come later in the list).
        for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
            Node& n = nodes[static_cast<std::size_t>(i)];
            if (n.control) {
                n.controls.push_back(i);
                n.controlBounds = n.scene;
            }
            for (int c : n.children) {
                const Node& child = nodes[static_cast<std::size_t>(c)];
                n.controls.insert(n.controls.end(), child.controls.begin(), child.controls.end());
                if (!child.controls.empty())
                    n.controlBounds = n.controlBounds.isNull()
                                          ? child.controlBounds
                                          : n.controlBounds.united(child.controlBounds);
            }
        }
    }

private:
    void visit(QQuickItem* item, int parent, const QRectF& clipRegion, double opacity,
               bool inControl, bool overlay) {
        if (!item->isVisible() || item->opacity() <= 0.0) return;
        const int index = static_cast<int>(nodes.size());
        Node node;
        node.item = item;
        node.parent = parent;
        node.scene = sceneRect(item);
        node.clipRegion = clipRegion;
        node.visible = shownPart(node.scene, clipRegion);
        node.opacity = opacity * item->opacity();
        node.inControl = inControl;
        node.overlay = overlay || inherits(item, "QQuickOverlay");
        node.control = !inControl && isControl(item);
        // The path names the views' own components and named items; plain
        // Qt items show only at its end.
        QString step = typeName(item);
        if (!item->objectName().isEmpty()) step += QLatin1Char('#') + item->objectName();
        const QString& above =
            parent < 0 ? QString() : nodes[static_cast<std::size_t>(parent)].trail;
        const bool named = !item->objectName().isEmpty() ||
                           QByteArray(item->metaObject()->className()).contains("_QML");
        node.trail = named ? (above.isEmpty() ? step : above + QLatin1Char('/') + step) : above;
        node.path = named ? node.trail : (above.isEmpty() ? step : above + QLatin1Char('/') + step);
        // A view's place in the window bounds it like a clip: what a view draws
        // past its place lies under its neighbour (the help strip, the next view).
        const bool viewPlace = typeName(item) == QLatin1String("ViewSlot") && item->height() > 0;
        const bool clips = item->clip() || isFlickable(item) || viewPlace;
        const QRectF childClip = clips ? clipTo(clipRegion, node.scene) : clipRegion;
        const bool childInControl = inControl || node.control;
        const double childOpacity = node.opacity;
        const bool childOverlay = node.overlay;
        nodes.push_back(std::move(node));
        if (parent >= 0) nodes[static_cast<std::size_t>(parent)].children.push_back(index);

        // Paint order: children below the parent (negative z), then above it.
        QList<QQuickItem*> kids = item->childItems();
        std::stable_sort(kids.begin(), kids.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (QQuickItem* kid : kids)
            visit(kid, index, childClip, childOpacity, childInControl, childOverlay);
    }

    QQuickWindow* window_;
};

// The nearest scroll area that could bring `rect` (window coordinates) into
// view along the axes where it is cut; true when one can.
// How much of a control may hide along one axis: a click area (a lane, a
// cell's background) may lose a sliver of its edge, a button may not.
double hideable(const Node& control, double size) {
    return isMouseArea(control.item) ? std::max(kSlack, 0.1 * size) : kSlack;
}

bool cutAlongX(const Node& control, const QRectF& limit) {
    const double slack = hideable(control, control.scene.width());
    return control.scene.left() < limit.left() - slack ||
           control.scene.right() > limit.right() + slack;
}

bool cutAlongY(const Node& control, const QRectF& limit) {
    const double slack = hideable(control, control.scene.height());
    return control.scene.top() < limit.top() - slack ||
           control.scene.bottom() > limit.bottom() + slack;
}

// A scroll bar of its own, outside any Flickable, that moves what a clipping
// item shows (a timeline's lanes and the bar under them): it spans the same
// stretch of the window as the item along its orientation.
bool standaloneBar(const Node& n) {
    return inherits(n.item, "QQuickScrollBar") && !n.visible.isEmpty() &&
           (n.item->parentItem() == nullptr || !isFlickable(n.item->parentItem())) &&
           n.item->property("size").toDouble() < 1.0 && n.item->property("size").toDouble() > 0.0;
}

// The stretch of content (window coordinates, along the bar's orientation)
// that `bar` can bring into the clipping item `area`; empty when the bar does
// not belong to the area.
std::pair<double, double> barContent(const Node& bar, const Node& area, bool horizontal) {
    const double barStart = horizontal ? bar.scene.left() : bar.scene.top();
    const double barLength = horizontal ? bar.scene.width() : bar.scene.height();
    const double start = horizontal ? area.scene.left() : area.scene.top();
    const double length = horizontal ? area.scene.width() : area.scene.height();
    if (std::abs(barStart - start) > kSlack || std::abs(barLength - length) > kSlack) return {0, 0};
    const double content = length / bar.item->property("size").toDouble();
    const double origin = start - bar.item->property("position").toDouble() * content;
    return {origin, origin + content};
}

bool scrollableIntoView(const std::vector<Node>& nodes, int index, const QRectF& limit,
                        int depth = 0) {
    const Node& control = nodes[static_cast<std::size_t>(index)];
    const bool cutX = cutAlongX(control, limit);
    const bool cutY = cutAlongY(control, limit);
    bool reachX = !cutX;
    bool reachY = !cutY;
    // Scroll areas that bring the control into their own place only when they
    // are themselves scrolled into view (a page of cards in a card that scrolls).
    std::vector<int> mustShow;
    for (int a = control.parent; a >= 0 && !(reachX && reachY);
         a = nodes[static_cast<std::size_t>(a)].parent) {
        const Node& area = nodes[static_cast<std::size_t>(a)];
        if (area.item->clip() && !isFlickable(area.item)) {
            for (const Node& bar : nodes) {
                if (!standaloneBar(bar)) continue;
                const bool horizontal = bar.item->property("orientation").toInt() == Qt::Horizontal;
                if (horizontal ? reachX : reachY) continue;
                const auto [from, to] = barContent(bar, area, horizontal);
                const double lo = horizontal ? control.scene.left() : control.scene.top();
                const double hi = horizontal ? control.scene.right() : control.scene.bottom();
                const double view = horizontal ? area.visible.width() : area.visible.height();
                const bool fits = hi - lo <= view + kSlack || isMouseArea(control.item);
                if (to > from && lo >= from - kSlack && hi <= to + kSlack && fits)
                    (horizontal ? reachX : reachY) = true;
            }
            continue;
        }
        if (!isFlickable(area.item)) continue;
        QQuickItem* flick = area.item;
        bool hasBar = false;
        for (QQuickItem* kid : flick->childItems())
            hasBar = hasBar || (inherits(kid, "QQuickScrollBar") && kid->isVisible());
        if (!flick->property("interactive").toBool() && !hasBar) continue;
        auto* content = qvariant_cast<QQuickItem*>(flick->property("contentItem"));
        if (content == nullptr) continue;
        const QRectF inContent = control.item->mapRectToItem(
            content, QRectF(0, 0, control.item->width(), control.item->height()));
        const double contentW =
            std::max(flick->property("contentWidth").toDouble(), flick->width());
        const double contentH =
            std::max(flick->property("contentHeight").toDouble(), flick->height());
        const double originX = flick->property("originX").toDouble();
        const double originY = flick->property("originY").toDouble();
        const QRectF view = area.visible;
        // A click area larger than the view (a grid's background) is reached
        // wherever it shows; anything else must fit the view to be scrolled to,
        // or fit the whole area when the area itself can be scrolled into view.
        const bool clickArea = isMouseArea(control.item);
        const bool fitsX = inContent.width() <= view.width() + kSlack || clickArea;
        const bool fitsY = inContent.height() <= view.height() + kSlack || clickArea;
        const bool fitsWholeX = inContent.width() <= flick->width() + kSlack;
        const bool fitsWholeY = inContent.height() <= flick->height() + kSlack;
        const bool insideX = contentW > flick->width() + kSlack &&
                             inContent.left() >= originX - kSlack &&
                             inContent.right() <= originX + contentW + kSlack;
        const bool insideY = contentH > flick->height() + kSlack &&
                             inContent.top() >= originY - kSlack &&
                             inContent.bottom() <= originY + contentH + kSlack;
        const bool gainX = !reachX && insideX && (fitsX || fitsWholeX);
        const bool gainY = !reachY && insideY && (fitsY || fitsWholeY);
        if ((gainX && !fitsX) || (gainY && !fitsY)) mustShow.push_back(a);
        reachX = reachX || gainX;
        reachY = reachY || gainY;
    }
    if (!(reachX && reachY)) return false;
    for (int a : mustShow) {
        const Node& area = nodes[static_cast<std::size_t>(a)];
        const bool cut = cutAlongX(area, area.clipRegion) || cutAlongY(area, area.clipRegion);
        if (cut && (depth >= 8 || !scrollableIntoView(nodes, a, area.clipRegion, depth + 1)))
            return false;
    }
    return true;
}

void checkReach(const std::vector<Node>& nodes, std::vector<LayoutFinding>& out) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!n.control || n.scene.width() <= 0 || n.scene.height() <= 0) continue;
        const QRectF& region = n.clipRegion;
        if (!cutAlongX(n, region) && !cutAlongY(n, region)) continue;
        if (scrollableIntoView(nodes, static_cast<int>(i), region)) continue;
        const QRectF shown = shownPart(n.scene, region);
        out.push_back({QStringLiteral("outside"), n.path, n.scene,
                       QStringLiteral("only %1 of it can be seen or reached")
                           .arg(shown.isEmpty() ? QStringLiteral("none") : rectText(shown))});
    }
}

// A later sibling that covers the control with a backdrop of its own (a sheet
// or a dialog over the window) is a layer above it, not a neighbour.
bool coveredByLayer(const std::vector<Node>& nodes, int layer, const QRectF& rect) {
    const Node& top = nodes[static_cast<std::size_t>(layer)];
    if (top.overlay) return true;
    std::vector<int> stack{layer};
    while (!stack.empty()) {
        const Node& n = nodes[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        if (n.inControl) continue;
        const bool backdrop = (isMouseArea(n.item) && n.control) ||
                              (inherits(n.item, "QQuickRectangle") &&
                               qvariant_cast<QColor>(n.item->property("color")).alpha() > 0);
        if (backdrop && within(rect, n.scene)) return true;
        for (int c : n.children) stack.push_back(c);
    }
    return false;
}

void checkOverlap(const std::vector<Node>& nodes, std::vector<LayoutFinding>& out) {
    for (const Node& parent : nodes) {
        const std::vector<int>& kids = parent.children;
        for (std::size_t a = 0; a < kids.size(); ++a) {
            const Node& na = nodes[static_cast<std::size_t>(kids[a])];
            if (na.controls.empty()) continue;
            for (std::size_t b = a + 1; b < kids.size(); ++b) {
                const Node& nb = nodes[static_cast<std::size_t>(kids[b])];
                if (nb.controls.empty() || !overlaps(na.controlBounds, nb.controlBounds)) continue;
                if (na.overlay || nb.overlay) continue;
                for (int ca : na.controls) {
                    const Node& x = nodes[static_cast<std::size_t>(ca)];
                    if (coveredByLayer(nodes, kids[b], x.scene)) continue;
                    for (int cb : nb.controls) {
                        const Node& y = nodes[static_cast<std::size_t>(cb)];
                        // Only what shows: a part scrolled or clipped away is not on top of
                        // anything.
                        if (!overlaps(x.visible, y.visible)) continue;
                        // A click catcher behind or around a control is a background.
                        if ((isMouseArea(x.item) && within(y.visible, x.visible)) ||
                            (isMouseArea(y.item) && within(x.visible, y.visible)))
                            continue;
                        out.push_back({QStringLiteral("overlap"), x.path, x.scene,
                                       QStringLiteral("overlaps %1 %2 by %3")
                                           .arg(y.path, rectText(y.scene),
                                                rectText(x.visible.intersected(y.visible)))});
                    }
                }
            }
        }
    }
}

// Whether `item` is part of a menu's item: a menu grows to its labels, so
// none of them may end in an ellipsis.
bool inMenuItem(const QQuickItem* item) {
    for (const QQuickItem* up = item; up != nullptr; up = up->parentItem())
        if (inherits(up, "QQuickMenuItem")) return true;
    return false;
}

// Whether the item lies in a scroll area, where scrolling can bring it into view.
bool inScrollArea(const std::vector<Node>& nodes, int index) {
    for (int a = nodes[static_cast<std::size_t>(index)].parent; a >= 0;
         a = nodes[static_cast<std::size_t>(a)].parent)
        if (isFlickable(nodes[static_cast<std::size_t>(a)].item)) return true;
    return false;
}

void checkCutText(const std::vector<Node>& nodes, bool elided, std::vector<LayoutFinding>& out) {
    constexpr int kElideNone = Qt::ElideNone;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!inherits(n.item, "QQuickText")) continue;
        if (n.item->property("text").toString().trimmed().isEmpty()) continue;
        if (n.item->property("elide").toInt() != kElideNone ||
            n.item->property("maximumLineCount").toInt() < std::numeric_limits<int>::max()) {
            // Cut with an ellipsis, or past its last line: what shows is not
            // the whole text.
            if (!n.item->property("truncated").toBool()) continue;
            if (inMenuItem(n.item))
                out.push_back({QStringLiteral("cut text"), n.path, n.scene,
                               QStringLiteral("the menu label \"%1\" is cut to %2 px")
                                   .arg(n.item->property("text").toString().left(60))
                                   .arg(std::lround(n.item->width()))});
            else if (elided && (!n.visible.isEmpty() || inScrollArea(nodes, static_cast<int>(i))))
                out.push_back({QStringLiteral("cut text"), n.path, n.scene,
                               QStringLiteral("\"%1\" is cut to fit %2 px")
                                   .arg(n.item->property("text").toString().left(60))
                                   .arg(std::lround(n.item->width()))});
            continue;
        }
        const double painted = n.item->property("contentWidth").toDouble();
        if (painted <= n.item->width() + kSlack) continue;
        out.push_back({QStringLiteral("cut text"), n.path, n.scene,
                       QStringLiteral("\"%1\" is %2 px wide in %3 px without an elide mode")
                           .arg(n.item->property("text").toString().left(60))
                           .arg(std::lround(painted))
                           .arg(std::lround(n.item->width()))});
    }
}

// The rectangle a text paints in window coordinates: its lines where its
// alignment puts them, within its visible part.
QRectF paintedText(const Node& n) {
    const double w = std::min(n.item->property("contentWidth").toDouble(), n.item->width());
    const double h = std::min(n.item->property("contentHeight").toDouble(), n.item->height());
    const int align = n.item->property("horizontalAlignment").toInt();
    double x = 0;
    if (align & Qt::AlignRight)
        x = n.item->width() - w;
    else if (align & Qt::AlignHCenter)
        x = (n.item->width() - w) / 2;
    const int valign = n.item->property("verticalAlignment").toInt();
    double y = 0;
    if (valign & Qt::AlignBottom)
        y = n.item->height() - h;
    else if (valign & Qt::AlignVCenter)
        y = (n.item->height() - h) / 2;
    return shownPart(n.item->mapRectToScene(QRectF(x, y, w, h)), n.visible);
}

bool isText(const Node& n) {
    return inherits(n.item, "QQuickText") &&
           !n.item->property("text").toString().trimmed().isEmpty();
}

// What an item paints over the ones before it: a fill at least half opaque,
// a picture, or text; empty when it paints nothing that hides.
QRectF coverOf(const Node& n) {
    if (n.visible.isEmpty()) return {};
    if (isText(n)) return paintedText(n);
    if (inherits(n.item, "QQuickImageBase")) return n.visible;
    if (inherits(n.item, "QQuickRectangle")) {
        const QColor fill = qvariant_cast<QColor>(n.item->property("color"));
        if (fill.alphaF() * n.opacity >= 0.5 ||
            n.item->property("gradient").value<QObject*>() != nullptr)
            return n.visible;
    }
    return {};
}

// A scroll bar lies over the edge of what it scrolls, by design.
bool inScrollBar(const std::vector<Node>& nodes, int index) {
    for (int a = index; a >= 0; a = nodes[static_cast<std::size_t>(a)].parent) {
        const QQuickItem* item = nodes[static_cast<std::size_t>(a)].item;
        if (inherits(item, "QQuickScrollBar") || inherits(item, "QQuickScrollIndicator"))
            return true;
    }
    return false;
}

bool inSubtree(const std::vector<Node>& nodes, int index, int root) {
    for (int a = index; a >= 0; a = nodes[static_cast<std::size_t>(a)].parent)
        if (a == root) return true;
    return false;
}

// A text that an item painted after it lies over. The popup layer and
// whatever fills a quarter of the window (a sheet, a dialog's backdrop) lie
// above the view as a whole, not over one of its texts.
void checkCoveredText(const std::vector<Node>& nodes, double windowArea,
                      std::vector<LayoutFinding>& out) {
    std::vector<std::pair<int, QRectF>> covers;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (inScrollBar(nodes, static_cast<int>(i))) continue;
        const QRectF c = coverOf(n);
        if (c.isEmpty()) continue;
        if (!isText(n) && n.visible.width() * n.visible.height() >= windowArea / 4) continue;
        covers.emplace_back(static_cast<int>(i), c);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& t = nodes[i];
        if (!isText(t)) continue;
        const QRectF painted = paintedText(t);
        if (painted.isEmpty()) continue;
        for (const auto& [index, cover] : covers) {
            if (index <= static_cast<int>(i)) continue;
            if (nodes[static_cast<std::size_t>(index)].overlay != t.overlay) continue;
            // Lines of text touch where their leading meets: a third of the
            // text's height is hidden before it counts.
            const QRectF both = painted.intersected(cover);
            if (both.width() <= kSlack || both.height() <= std::max(kSlack, painted.height() / 3))
                continue;
            if (inSubtree(nodes, index, static_cast<int>(i))) continue;
            const Node& top = nodes[static_cast<std::size_t>(index)];
            out.push_back({QStringLiteral("covered text"), t.path, t.scene,
                           QStringLiteral("\"%1\" lies under %2 %3 by %4")
                               .arg(t.item->property("text").toString().left(40), top.path,
                                    rectText(top.scene), rectText(painted.intersected(cover)))});
            break;
        }
    }
}

// A scroll bar with something to scroll whose handle a person cannot see or
// take: shorter than kHandle along the bar, or running past the bar's ends.
void checkScrollBars(const std::vector<Node>& nodes, std::vector<LayoutFinding>& out) {
    constexpr double kHandle = 8.0;
    for (const Node& n : nodes) {
        if (!inherits(n.item, "QQuickScrollBar") || n.visible.isEmpty()) continue;
        if (n.item->property("policy").toInt() == Qt::ScrollBarAlwaysOff) continue;
        if (n.item->property("size").toDouble() >= 1.0) continue;
        auto* handle = qvariant_cast<QQuickItem*>(n.item->property("contentItem"));
        if (handle == nullptr) continue;
        const bool vertical = n.item->property("orientation").toInt() == Qt::Vertical;
        const QRectF rect = sceneRect(handle);
        const double length = vertical ? rect.height() : rect.width();
        if (length >= kHandle && within(rect, n.scene)) continue;
        out.push_back({QStringLiteral("scroll bar"), n.path, n.scene,
                       QStringLiteral("its handle %1 in a bar of %2 px has no room")
                           .arg(rectText(rect))
                           .arg(std::lround(vertical ? n.scene.height() : n.scene.width()))});
    }
}

double channel(double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(unsigned rgb) {
    return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) +
           0.0722 * channel(rgb & 0xff);
}

QColor over(const QColor& top, double alpha, const QColor& below) {
    const double a = std::clamp(top.alphaF() * alpha, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + below.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + below.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + below.blueF() * (1 - a)));
}

// Things that paint pixels the walk cannot read.
bool opaquePainter(const QQuickItem* item) {
    if (inherits(item, "QQuickRectangle"))
        return item->property("gradient").value<QObject*>() != nullptr;
    return inherits(item, "QQuickImageBase") || inherits(item, "QQuickCanvasItem") ||
           inherits(item, "QQuickShape") || inherits(item, "QQuickShaderEffect") ||
           inherits(item, "QQuickShaderEffectSource");
}

bool enabledAll(const QQuickItem* item) {
    return item->isEnabled();
}

void checkContrast(const std::vector<Node>& nodes, const QColor& windowColor,
                   std::vector<LayoutFinding>& out) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!inherits(n.item, "QQuickText") || !enabledAll(n.item)) continue;
        const QString text = n.item->property("text").toString().trimmed();
        if (text.isEmpty() || n.visible.isEmpty()) continue;
        // The middle of the painted text.
        const double cw = std::min(n.item->property("contentWidth").toDouble(), n.item->width());
        const double ch = std::min(n.item->property("contentHeight").toDouble(), n.item->height());
        const int align = n.item->property("horizontalAlignment").toInt();
        double x = cw / 2;
        if (align & Qt::AlignRight)
            x = n.item->width() - cw / 2;
        else if (align & Qt::AlignHCenter)
            x = n.item->width() / 2;
        const int valign = n.item->property("verticalAlignment").toInt();
        double y = ch / 2;
        if (valign & Qt::AlignBottom)
            y = n.item->height() - ch / 2;
        else if (valign & Qt::AlignVCenter)
            y = n.item->height() / 2;
        const QPointF point = n.item->mapToScene(QPointF(x, y));
        if (!n.visible.contains(point)) continue;

        // Every fill under that point, bottom first.
        QColor fill = windowColor;
        bool unknown = false;
        for (std::size_t j = 0; j < i; ++j) {
            const Node& below = nodes[j];
            if (!below.visible.contains(point)) continue;
            if (opaquePainter(below.item)) {
                unknown = true;
                continue;
            }
            if (!inherits(below.item, "QQuickRectangle")) continue;
            const QColor color = qvariant_cast<QColor>(below.item->property("color"));
            if (color.alpha() == 0) continue;
            fill = over(color, below.opacity, fill);
            unknown = false;
        }
        if (unknown) continue;
        const QColor ink = over(qvariant_cast<QColor>(n.item->property("color")), n.opacity, fill);
        const double ratio = contrast_ratio(ink.rgb(), fill.rgb());
        const QFont font = qvariant_cast<QFont>(n.item->property("font"));
        const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        const bool large = px >= 24.0 || (font.bold() && px >= 18.66);
        const double needed = large ? 3.0 : 4.5;
        if (ratio + 1e-6 >= needed) continue;
        out.push_back({QStringLiteral("contrast"), n.path, n.scene,
                       QStringLiteral("\"%1\" %2 on %3: %4:1, needs %5:1")
                           .arg(text.left(40), ink.name(), fill.name())
                           .arg(ratio, 0, 'f', 2)
                           .arg(needed, 0, 'f', 1)});
    }
}

bool allowed(const LayoutFinding& f, const std::vector<LayoutAllowance>& allowances) {
    for (const LayoutAllowance& a : allowances) {
        if (f.rule != QLatin1String(a.rule)) continue;
        const QRegularExpression pattern(QString::fromUtf8(a.pathPattern));
        if (pattern.match(f.path + QLatin1Char(' ') + f.detail).hasMatch()) return true;
    }
    return false;
}

} // namespace

double contrast_ratio(unsigned rgbA, unsigned rgbB) {
    const double a = luminance(rgbA);
    const double b = luminance(rgbB);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::vector<LayoutFinding> audit_window(QQuickWindow* window,
                                        const std::vector<LayoutAllowance>& allowances,
                                        bool wholeTexts) {
    Walker walker(window);
    walker.walk();
    std::vector<LayoutFinding> found;
    checkReach(walker.nodes, found);
    checkOverlap(walker.nodes, found);
    checkCutText(walker.nodes, wholeTexts, found);
    if (wholeTexts) checkCoveredText(walker.nodes, window->width() * window->height(), found);
    checkScrollBars(walker.nodes, found);
    checkContrast(walker.nodes, window->color(), found);
    std::vector<LayoutFinding> kept;
    for (LayoutFinding& f : found)
        if (!allowed(f, allowances)) kept.push_back(std::move(f));
    return kept;
}

namespace {

void addGeometry(QQuickItem* item, std::vector<long>& out) {
    if (!item->isVisible() || item->opacity() <= 0.0) return;
    const QRectF r = sceneRect(item);
    out.insert(out.end(), {std::lround(r.x()), std::lround(r.y()), std::lround(r.width()),
                           std::lround(r.height())});
    const QList<QQuickItem*> kids = item->childItems();
    out.push_back(kids.size());
    for (QQuickItem* kid : kids) addGeometry(kid, out);
}

} // namespace

std::vector<long> layout_geometry(QQuickWindow* window) {
    std::vector<long> out;
    addGeometry(window->contentItem(), out);
    return out;
}

QString describe(const LayoutFinding& f) {
    return QStringLiteral("%1: %2 %3: %4").arg(f.rule, f.path, rectText(f.rect), f.detail);
}

} // namespace vireon::testing
