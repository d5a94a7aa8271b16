#pragma once

// Walks the visible item tree of a Qt Quick window and reports what a person
// would see as broken: controls that cannot be reached, controls drawn over
// each other, cut text, text under something else and text too faint to read.

#include <QRectF>
#include <QString>

#include <vector>

class QQuickWindow;

namespace vireon::testing {

struct LayoutFinding {
    QString rule;   // "outside", "overlap", "cut text", "covered text", "contrast", "scroll bar"
    QString path;   // the item's path from the window, by type and objectName
    QRectF rect;    // in window coordinates
    QString detail; // what was measured
};

// An overlap, a cut or a colour that the design means; `pathPattern` is a
// regular expression matched against the finding's path, a space and its
// detail (which, for an overlap, names the other item).
struct LayoutAllowance {
    const char* rule;
    const char* pathPattern;
    const char* reason;
};

// `wholeTexts`: also report text cut with an ellipsis or lying under another
// item (the sizes people use; a window at its minimum may shorten texts).
std::vector<LayoutFinding> audit_window(QQuickWindow* window,
                                        const std::vector<LayoutAllowance>& allowed = {},
                                        bool wholeTexts = true);

QString describe(const LayoutFinding& finding);

// The place and size of every visible item of the window, in window pixels,
// in tree order: equal for two frames when nothing moved between them.
std::vector<long> layout_geometry(QQuickWindow* window);

// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrast_ratio(unsigned rgbA, unsigned rgbB);

} // namespace vireon::testing
