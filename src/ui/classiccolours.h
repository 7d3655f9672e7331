#pragma once

#include <QColor>

class QWidget;

namespace talvorin::ui {

// Where a window fixes its background, its text must not come from the
// desktop theme: a dark theme's white text on the fixed light grey is
// unreadable. Gives `widget` (and what it holds) the colours built from
// `background` alone: black text on it, the bevels the 3-D controls draw,
// and white boxes with black text for the fields. Selection colours stay
// the theme's, which sets both of them.
void useClassicColours(QWidget* widget, const QColor& background);

// WCAG's relative luminance and contrast ratio (1 to 21).
double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace talvorin::ui
