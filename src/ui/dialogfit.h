#pragma once

class QDialog;
class QMessageBox;
class QPoint;
class QString;
class QWidget;

namespace talvorin::ui {

// The width a window frame needs to show `title` whole, beside the frame's
// own icon and buttons. An estimate: the window manager draws the frame.
int frameWidthForTitle(const QString& title);

// Widens a message box, before it is shown, so that its title is not cut.
void fitTitle(QMessageBox& box);
// The same for any other dialog.
void fitTitle(QDialog& dialog);

// Keeps a message box, before it is shown, within its screen: a box taller
// than the screen would hide its buttons. A text that would fill more than
// half the screen is cut there, and shown whole in the box's scrolled detail.
void fitScreen(QMessageBox& box, const QWidget* parent);

// Places a window, before it is shown, with its client area (not its
// frame) at `topLeft` on the screen, as the layout gives it; a move()
// would put the frame there and the client a title bar lower.
void placeClientArea(QWidget& window, const QPoint& topLeft);

// Places a dialog, before it is shown, just below `window`'s frame at its
// left edge, kept on the screen; so that it leaves the window's strip (and
// the file label the question is about) in view.
void placeBelow(QDialog& dialog, const QWidget* window);

}  // namespace talvorin::ui
