#include "ui/dialogfit.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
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

void fitScreen(QMessageBox& box, const QWidget* parent)
{
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QString text = box.text();
    const QFontMetrics metrics(box.font());
    // The narrowest a box wraps its text at, and so the tallest it lays it out.
    const int width = std::clamp(room.width() / 2, 200, 500);
    const int limit = room.height() / 2;
    auto height = [&](const QString& t) {
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, t).height();
    };
    if (height(text) <= limit)
        return;
    const QString cut = QStringLiteral(" \u2026");
    qsizetype fits = 0;
    qsizetype tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype mid = (fits + tooLong) / 2;
        (height(text.left(mid) + cut) <= limit ? fits : tooLong) = mid;
    }
    box.setText(text.left(fits) + cut);
    box.setDetailedText(text);
}

void placeClientArea(QWidget& window, const QPoint& topLeft)
{
    // A window's geometry is its client area; setting it leaves the frame
    // to the window manager, around it.
    window.setGeometry(QRect(topLeft, window.size()));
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
