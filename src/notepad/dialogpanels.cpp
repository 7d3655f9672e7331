#include "notepad/dialogpanels.h"

#include <QFrame>
#include <QGroupBox>
#include <QPalette>

#include "ui/classiccolours.h"

namespace talvorin::notepad {

namespace {
const QColor kLightGrey(192, 192, 192);
}

QFont dialogFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    // Steers Qt to another sans-serif face where the named one is missing.
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    f.setBold(true);
    return f;
}

QFrame* raisedPanel(QWidget* parent, const char* name, QRect place)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    panel->setGeometry(place);
    // The text on the grey is black whatever the desktop's theme.
    ui::useClassicColours(panel, kLightGrey);
    panel->setAutoFillBackground(true);
    return panel;
}

void styleFrame(QGroupBox* frame)
{
    // An etched frame with the caption breaking its top line. A style sheet
    // draws the caption in the theme's text colour unless told: black, as
    // on all the grey.
    frame->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 2px groove rgb(176,176,176); margin-top: 8px; color: black; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0px 2px; background-color: rgb(192,192,192); }"));
}

}  // namespace talvorin::notepad
