#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QScrollBar>
#include <QString>

// Small construction helpers the windows share, so each layout reads as the
// list of its controls.
namespace talvorin::ui {

// `family` at `points`, bold: the weight every window's captions use.
inline QFont boldFont(const char* family, qreal points)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

// Gives a new control its objectName and place; returns it for chaining.
template <class W>
W* placed(W* widget, const char* name, QRect place)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

// A push button that never stands in as its dialog's default, so Enter acts
// on the focused control only.
inline QPushButton* focusOnlyButton(QWidget* parent, const char* name, const char* caption, QRect place)
{
    auto* b = placed(new QPushButton(QString::fromLatin1(caption), parent), name, place);
    b->setAutoDefault(false);
    return b;
}

// Names a view's scroll bars for assistive technology by what they do.
inline void nameScrollBars(QAbstractScrollArea* view)
{
    view->verticalScrollBar()->setAccessibleName(QStringLiteral("Scroll up and down"));
    view->horizontalScrollBar()->setAccessibleName(QStringLiteral("Scroll left and right"));
}

}  // namespace talvorin::ui
