/*
 * Watches a widget's drag events through an event filter and starts an action when the label's
 * drag enters. If the drag is still running, it is cancelled and the action waits in pending_ for
 * dragFinished.
 */
#include "app/trashtarget.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include "app/draglabel.h"

namespace talvorin::app {

TrashTarget::TrashTarget(QWidget* target, DragLabel* label, std::function<void()> onEnter)
    : QObject(target), label_(label), onEnter_(std::move(onEnter))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
    connect(label_, &DragLabel::dragFinished, this, [this] {
        if (pending_) {
            pending_ = false;
            runSoon();
        }
    });
}

void TrashTarget::runSoon()
{
    // A zero timer runs the action from the event loop, after the current handler has returned,
    // and drops it if this object is gone by then.
    QTimer::singleShot(0, this, [this] { onEnter_(); });
}

bool TrashTarget::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(DragLabel::kMimeType)))
        return QObject::eventFilter(watched, event);
    drop->acceptProposedAction();
    // lastDrag_ empties itself when the drag data is destroyed, so new data at the same address is
    // not mistaken for the old.
    if (type != QEvent::DragEnter || data == lastDrag_)
        return true;
    lastDrag_ = data;
    if (label_->dragging()) {
        // The question must not open while the drag holds the pointer.
        pending_ = true;
        QDrag::cancel();
    } else {
        runSoon();
    }
    return true;
}

}  // namespace talvorin::app
