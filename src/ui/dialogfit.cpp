#include "ui/dialogfit.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

namespace talvorin::ui {

namespace {
// Room for the frame's icon and its close, minimise and maximise buttons.
constexpr int kFrameButtons = 128;
}  // namespace

int frameWidthForTitle(const QString& title)
{
    QFont f = QApplication::font();
    f.setBold(true);  // most frames set their title in bold
    return QFontMetrics(f).horizontalAdvance(title) + kFrameButtons;
}

void fitTitle(QMessageBox& box)
{
    // A message box sizes itself from its text and ignores a minimum width;
    // a spacer across its grid holds it open.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        box.setMinimumWidth(frameWidthForTitle(box.windowTitle()));
        return;
    }
    grid->addItem(new QSpacerItem(frameWidthForTitle(box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void fitTitle(QDialog& dialog)
{
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), frameWidthForTitle(dialog.windowTitle())));
}

void placeBelow(QDialog& dialog, const QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    dialog.adjustSize();
    const QRect frame = window->frameGeometry();
    QPoint at(frame.left(), frame.bottom() + 1);
    if (const QScreen* screen = window->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - dialog.width())));
        at.setY(std::min(at.y(), std::max(room.top(), room.bottom() - dialog.height())));
    }
    dialog.move(at);
}

}  // namespace talvorin::ui
