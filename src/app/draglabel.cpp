/*
 * Turns a left press followed by enough movement into a drag of the label's text. The press
 * records where it began, a move starts the drag, and QDrag::exec holds control in mouseMoveEvent
 * until the drag ends, after which dragFinished is sent.
 */
#include "app/draglabel.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

#include "app/icons.h"

namespace talvorin::app {

DragLabel::DragLabel(QWidget* parent) : QLabel(parent) {}

QMimeData* DragLabel::makeMimeData() const
{
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), text().toUtf8());
    data->setText(text());
    return data;
}

void DragLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPos_ = event->position().toPoint();
    }
    QLabel::mousePressEvent(event);
}

void DragLabel::mouseMoveEvent(QMouseEvent* event)
{
    // Manhattan length adds both directions: 6 pixels across and 4 down count as 10.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - pressPos_).manhattanLength()
               < QApplication::startDragDistance()) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec, so a further drag needs a fresh press.
    pressed_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeMimeData());
    drag->setPixmap(icons::document(devicePixelRatioF()));
    drag->setHotSpot(QPoint(icons::kSize / 2, icons::kSize / 2));
    dragging_ = true;
    drag->exec(Qt::MoveAction);
    dragging_ = false;
    emit dragFinished();
}

void DragLabel::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
}

}  // namespace talvorin::app
