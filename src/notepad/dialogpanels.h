#pragma once

#include <QFont>
#include <QRect>

class QFrame;
class QGroupBox;
class QWidget;

// The look the print dialog and the colour palette share: light grey
// raised 3-D panels and etched frames, in a bold sans-serif font.
namespace talvorin::notepad {

QFont dialogFont();
QFrame* raisedPanel(QWidget* parent, const char* name, QRect place);
void styleFrame(QGroupBox* frame);

}  // namespace talvorin::notepad
