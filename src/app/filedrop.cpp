/*
 * Filters the window's drag events and takes drops made up of local files. Enter and move events
 * decide what the pointer shows, the drop repeats both checks, and the file list then goes to the
 * callback through a zero timer.
 */
#include "app/filedrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace talvorin::app {

FileDrop::FileDrop(QWidget* window, QWidget* excluded, std::function<void(const QStringList&)> dropped)
    : QObject(window), window_(window), excluded_(excluded), dropped_(std::move(dropped))
{
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
}

QStringList FileDrop::localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}

bool FileDrop::overExcluded(const QPoint& windowPos) const
{
    if (!excluded_ || !excluded_->isVisible())
        return false;
    // Event positions are relative to the window, so the excluded widget's corner is mapped there
    // before comparing.
    const QRect area(excluded_->mapTo(window_, QPoint(0, 0)), excluded_->size());
    return area.contains(windowPos);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (localFiles(e->mimeData()).isEmpty())
            return false;
        if (overExcluded(e->position().toPoint()))
            e->ignore();
        else
            e->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(e->mimeData());
        if (files.isEmpty())
            return false;
        if (overExcluded(e->position().toPoint())) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        // The list is captured by value because the event's data is gone by then; with this as
        // context, the call lapses if the filter is destroyed first.
        QTimer::singleShot(0, this, [this, files] { dropped_(files); });
        return true;
    }
    default:
        return false;
    }
}

}  // namespace talvorin::app
