/*
 * Turns a name into a one-colour vector drawing and paints it through the shared picture cache.
 * Setting the category looks the name up in a constant table and keeps its index, so painting
 * needs no string search. A paint hands the cache a key and a callback; when the callback runs, it
 * wraps the painter it is given in a grid helper and calls the table's function, or the dot's for
 * index -1.
 */
#include "icon_picture.h"

#include "painted_value.h"
#include "picture_cache.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <string_view>

namespace vireon::app::qml {

namespace {

// Draws on the 20 x 20 grid: every coordinate, radius and width is in grid
// units and scaled by `u`. Strokes take the pen's width; fills the colour.
class IconGrid {
public:
    // Keeps a reference to the painter, so the grid must not outlive it. Each drawing starts with
    // a pen 1.6 units wide until it sets another.
    IconGrid(QPainter& painter, const QColor& color, double u)
        : painter_(painter), color_(color), u_(u) {
        setWidth(1.6);
    }

    void setWidth(double units) {
        painter_.setPen(QPen(color_, units * u_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    QPointF at(double x, double y) const { return {x * u_, y * u_}; }

    void stroke(const QPainterPath& path) { painter_.strokePath(path, painter_.pen()); }
    void fill(const QPainterPath& path) { painter_.fillPath(path, color_); }

    // Takes raw grid points and scales them here; points already passed through `at` would be
    // scaled twice.
    QPainterPath poly(std::initializer_list<QPointF> points, bool closed) const {
        QPainterPath path;
        bool first = true;
        for (const QPointF& p : points) {
            if (first)
                path.moveTo(at(p.x(), p.y()));
            else
                path.lineTo(at(p.x(), p.y()));
            first = false;
        }
        if (closed) path.closeSubpath();
        return path;
    }
    void polyline(std::initializer_list<QPointF> points) { stroke(poly(points, false)); }
    void polygon(std::initializer_list<QPointF> points) { stroke(poly(points, true)); }
    void triangle(std::initializer_list<QPointF> points) { fill(poly(points, true)); }
    void line(double x1, double y1, double x2, double y2) { polyline({{x1, y1}, {x2, y2}}); }
    void box(double x, double y, double w, double h) {
        QPainterPath path;
        path.addRect(QRectF(at(x, y), at(x + w, y + h)));
        stroke(path);
    }
    void block(double x, double y, double w, double h) {
        // No pen is involved, so a block covers exactly its rectangle, while a box reaches half a
        // stroke width beyond its own.
        painter_.fillRect(QRectF(at(x, y), at(x + w, y + h)), color_);
    }
    void circle(double x, double y, double r, bool filled) {
        QPainterPath path;
        path.addEllipse(at(x, y), r * u_, r * u_);
        if (filled)
            fill(path);
        else
            stroke(path);
    }
    // Clockwise from a0 to a1, in radians from three o'clock (canvas angles).
    void arc(double x, double y, double r, double a0, double a1) {
        const QRectF rect(at(x - r, y - r), at(x + r, y + r));
        // Qt counts degrees counter-clockwise, hence the minus signs: -0.9 to 0.9 radians becomes
        // a start of about 51.6 degrees and a sweep of about -103.1.
        const double start = -a0 * 180.0 / std::numbers::pi;
        QPainterPath path;
        // Without this move, arcTo would join the arc to the path's origin with a straight line.
        path.arcMoveTo(rect, start);
        path.arcTo(rect, start, -(a1 - a0) * 180.0 / std::numbers::pi);
        stroke(path);
    }

private:
    QPainter& painter_;
    QColor color_;
    double u_;
};

void drawUpArrow(IconGrid& g) {
    g.setWidth(1.8);
    // The shaft stops half a unit below the tip, so its round cap stays within the head's rounded
    // corner.
    g.line(10, 16, 10, 4.5);
    g.polyline({{6, 8.5}, {10, 4}, {14, 8.5}});
}

void drawDownArrow(IconGrid& g) {
    g.setWidth(1.8);
    g.line(10, 4, 10, 15.5);
    g.polyline({{6, 11.5}, {10, 16}, {14, 11.5}});
}

struct IconDrawing {
    std::string_view name;
    void (*draw)(IconGrid&);
};

// One drawing per name, as the pictures were designed on the grid.
constexpr IconDrawing kIconDrawings[] = {
    {"synth",
     [](IconGrid& g) {
         g.polyline({{2, 14}, {8, 5}, {8, 14}, {14, 5}, {14, 14}, {18, 8}});
         g.line(2, 17.5, 18, 17.5);
     }},
    {"bass",
     [](IconGrid& g) {
         g.polygon({{3, 8}, {7, 8}, {11.5, 4}, {11.5, 16}, {7, 12}, {3, 12}});
         g.arc(11.5, 10, 4, -0.9, 0.9);
         g.arc(11.5, 10, 7, -0.9, 0.9);
     }},
    {"pad",
     [](IconGrid& g) {
         for (int i = 0; i < 3; ++i) {
             // y is 4, 9 and 14. The first curve starts at 6 with its control point at 1, which it
             // only half approaches, so its crest lies at 3.5.
             const double y = 4 + 5 * i;
             QPainterPath path(g.at(4, y + 2));
             path.quadTo(g.at(10, y - 3), g.at(16, y + 2));
             g.stroke(path);
         }
     }},
    {"drums",
     [](IconGrid& g) {
         QPainterPath shell;
         shell.addEllipse(QRectF(g.at(3, 9), g.at(17, 14)));
         g.stroke(shell);
         // Starts and ends at the ellipse's widest points, where y is 11.5, so the sides continue
         // the rim.
         QPainterPath body(g.at(3, 11.5));
         body.lineTo(g.at(3, 16));
         body.quadTo(g.at(10, 19.5), g.at(17, 16));
         body.lineTo(g.at(17, 11.5));
         g.stroke(body);
         g.line(5, 2, 11, 8);
         g.line(15, 2, 9, 8);
     }},
    {"fx",
     [](IconGrid& g) {
         QPainterPath path(g.at(10, 2));
         path.quadTo(g.at(10.8, 9.2), g.at(18, 10));
         path.quadTo(g.at(10.8, 10.8), g.at(10, 18));
         path.quadTo(g.at(9.2, 10.8), g.at(2, 10));
         path.quadTo(g.at(9.2, 9.2), g.at(10, 2));
         path.closeSubpath();
         g.stroke(path);
         g.circle(16, 4, 1.2, true);
     }},
    {"modular",
     [](IconGrid& g) {
         g.circle(4.5, 6, 2.6, false);
         g.circle(15.5, 14, 2.6, false);
         // Both ends lie about 2.7 units from their circle's centre, just outside the 2.6 radius,
         // so the cable meets the outlines without entering the openings.
         QPainterPath cable(g.at(6.5, 7.8));
         cable.cubicTo(g.at(11, 12), g.at(9, 8), g.at(13.5, 12.2));
         g.stroke(cable);
     }},
    {"fm",
     [](IconGrid& g) {
         QPainterPath path;
         for (int i = 0; i <= 32; ++i) {
             // 33 samples take x from 2 to 18; the sine's factor of 6 keeps y between 4 and 16.
             const double x = 2 + 0.5 * i;
             const QPointF p = g.at(x, 10 - 6 * std::sin(0.62 * x + 2.3 * std::sin(1.5 * x)));
             if (i == 0)
                 path.moveTo(p);
             else
                 path.lineTo(p);
         }
         g.stroke(path);
     }},
    {"sampler",
     [](IconGrid& g) {
         constexpr double kHeights[] = {4, 9, 14, 8, 12, 5};
         for (int i = 0; i < 6; ++i) {
             // Six bars from x 3 to 17, each centred on y 10: the height of 14 spans 3 to 17. The
             // loop count must match the array.
             const double x = 3 + 2.8 * i;
             g.line(x, 10 - kHeights[i] / 2, x, 10 + kHeights[i] / 2);
         }
     }},
    {"midi",
     [](IconGrid& g) {
         g.circle(10, 10, 7.5, false);
         for (int i = 0; i < 5; ++i) {
             // Angles run from 1.15 to 1.85 pi, symmetric about 1.5 pi, which is straight up
             // because y grows downwards; the middle dot lands at (10, 5.8).
             const double a = std::numbers::pi * (1.15 + 0.175 * i);
             g.circle(10 + 4.2 * std::cos(a), 10 + 4.2 * std::sin(a), 1, true);
         }
     }},
    {"save",
     [](IconGrid& g) {
         g.box(3, 3, 14, 14);
         g.box(5.5, 5.5, 9, 6);
         g.line(6, 14.5, 14, 14.5);
     }},
    {"folder",
     [](IconGrid& g) {
         g.polygon({{2, 4.5}, {7, 4.5}, {9, 7}, {18, 7}, {18, 16}, {2, 16}});
     }},
    {"import",
     [](IconGrid& g) {
         g.polygon({{3, 4.5}, {9, 4.5}, {11, 7}, {17, 7}, {17, 15}, {3, 15}});
         QPainterPath arrow(g.at(10, 2.5));
         arrow.lineTo(g.at(10, 9));
         // Starts a second subpath, so the head is not joined to the shaft's end by a line.
         arrow.moveTo(g.at(7, 6.5));
         arrow.lineTo(g.at(10, 9.5));
         arrow.lineTo(g.at(13, 6.5));
         g.stroke(arrow);
     }},
    {"loop",
     [](IconGrid& g) {
         g.box(3, 4, 14, 5);
         g.box(3, 11, 14, 5);
         g.triangle({{14, 6.5}, {11, 4}, {11, 9}});
     }},
    {"tap",
     [](IconGrid& g) {
         g.polyline({{3, 13}, {8.5, 13}, {10, 8.5}, {11.5, 16}, {13, 10}, {17, 10}});
     }},
    {"new",
     [](IconGrid& g) {
         g.box(4, 2.5, 12, 15);
         g.line(10, 6.5, 10, 13.5);
         g.line(6.5, 10, 13.5, 10);
     }},
    {"play",
     [](IconGrid& g) {
         g.triangle({{6, 4}, {15, 10}, {6, 16}});
     }},
    {"curve",
     [](IconGrid& g) {
         g.polyline({{2.5, 15}, {8, 12.5}, {13, 6.5}, {17.5, 9}});
         g.circle(8, 12.5, 1.6, true);
         g.circle(13, 6.5, 1.6, true);
     }},
    {"stop", [](IconGrid& g) { g.block(5, 5, 10, 10); }},
    {"quantize",
     [](IconGrid& g) {
         g.line(6, 3, 6, 17);
         g.line(14, 3, 14, 17);
         g.circle(10, 12.5, 2, false);
         g.circle(14, 8, 2, true);
         g.line(8, 12, 12.5, 8.5);
     }},
    {"fold",
     [](IconGrid& g) {
         g.setWidth(2);
         g.line(5, 6, 11, 6);
         g.line(9, 10, 15, 10);
         g.line(5, 14, 11, 14);
         g.setWidth(1.5);
         g.triangle({{10, 6}, {8.5, 3.5}, {11.5, 3.5}});
         g.triangle({{10, 16}, {8.5, 18.5}, {11.5, 18.5}});
     }},
    {"octup", drawUpArrow},
    {"octdown", drawDownArrow},
    {"up", drawUpArrow},
    {"down", drawDownArrow},
    {"left",
     [](IconGrid& g) {
         g.setWidth(1.8);
         g.line(16, 10, 4.5, 10);
         g.polyline({{8.5, 6}, {4, 10}, {8.5, 14}});
     }},
    {"right",
     [](IconGrid& g) {
         g.setWidth(1.8);
         g.line(4, 10, 15.5, 10);
         g.polyline({{11.5, 6}, {16, 10}, {11.5, 14}});
     }},
    {"close",
     [](IconGrid& g) {
         g.setWidth(1.8);
         g.line(5.5, 5.5, 14.5, 14.5);
         g.line(14.5, 5.5, 5.5, 14.5);
     }},
    {"piano",
     [](IconGrid& g) {
         g.box(2, 4, 16, 10);
         for (const double x : {6.0, 10.0, 14.0}) g.line(x, 4, x, 14);
         for (const double x : {4.0, 8.0, 12.0}) g.block(x, 4, 2, 3);
     }},
    {"grid",
     [](IconGrid& g) {
         for (int r = 0; r < 3; ++r) {
             for (int c = 0; c < 3; ++c) {
                 // Cells start at 3, 8 and 13 with gaps of 2 units; only the middle one is filled.
                 if (r == 1 && c == 1)
                     g.block(3 + 5 * c, 3 + 5 * r, 3, 3);
                 else
                     g.box(3 + 5 * c, 3 + 5 * r, 3, 3);
             }
         }
     }},
    {"rack",
     [](IconGrid& g) {
         g.polyline({{3, 3}, {3, 17}, {6, 17}});
         g.polyline({{17, 3}, {17, 17}, {14, 17}});
         for (const double y : {6.5, 10.0, 13.5}) g.line(6, y, 14, y);
     }},
};

void drawIconDot(IconGrid& g) {
    g.circle(10, 10, 3, true);
}

// The place of the drawing named `name` in kIconDrawings, -1 for none.
int iconDrawingIndex(const QString& name) {
    const QByteArray text = name.toUtf8();
    // The view points into `text`, which must stay alive through the search. The match is exact,
    // case included.
    const std::string_view wanted(text.constData(), static_cast<std::size_t>(text.size()));
    for (std::size_t i = 0; i < std::size(kIconDrawings); ++i)
        if (kIconDrawings[i].name == wanted) return static_cast<int>(i);
    return -1;
}

} // namespace

IconPicture::IconPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// The index is stored before the repaint and the signal, so both work with the new category. An
// unknown name also repaints, as the dot.
void IconPicture::setCategory(const QString& category) {
    if (category == category_) return;
    category_ = category;
    drawing_ = iconDrawingIndex(category);
    update();
    emit categoryChanged();
}

void IconPicture::setColor(const QColor& color) {
    setPaintedValue(this, color_, color, &IconPicture::colorChanged);
}

void IconPicture::paint(QPainter* painter) {
    // The drawing is square; in an oblong item it sits at the top left and the rest of the longer
    // side stays empty.
    const double size = std::min(width(), height());
    if (size <= 0.0) return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Many icons share a drawing, a colour and a size: the paths are drawn once.
    PictureKey key;
    // Sets icons apart from the knob faces, which use kind 2 in the same cache.
    key.kind = 1;
    // The index and not the function: `up` and `octup` draw alike but are cached apart.
    key.variant = drawing_;
    key.first = color_.rgba();
    // The callback captures locals by reference, which holds because it is called before
    // drawCachedPicture returns or not at all.
    drawCachedPicture(*painter, key, QSizeF(size, size), [&](QPainter& on) {
        // An item 40 wide and high gets a scale of 2, so the default stroke is 3.2 wide.
        IconGrid grid(on, color_, size / 20.0);
        if (drawing_ >= 0)
            kIconDrawings[drawing_].draw(grid);
        else
            drawIconDot(grid);
    });
}

} // namespace vireon::app::qml
