/*
 * Filters the window's drag events: each enter, move and drop has its files read afresh, then its
 * position checked against the excluded widget. A drag without usable files goes on to the
 * window's own handling; one with them ends here, accepted or ignored.
 */
#include "app/filedrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <utility>

#include "app/fileurls.h"

namespace talvorin::app {

FileDrop::FileDrop(QWidget* window, QWidget* excluded, std::function<void(const std::vector<std::string>&)> dropped)
    : QObject(window), window_(window), excluded_(excluded), dropped_(std::move(dropped))
{
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
}

std::vector<std::string> FileDrop::localFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        std::string path = localFileBytes(url);
        // One item that isn't a local file voids the whole list, even after good ones.
        if (path.empty())
            return {};
        files.push_back(std::move(path));
    }
    return files;
}

bool FileDrop::overExcluded(const QPoint& windowPos) const
{
    if (!excluded_ || !excluded_->isVisible())
        return false;
    // mapTo() needs the window to be an ancestor of the excluded widget.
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
        if (localFiles(e->mimeData()).empty())
            return false;
        if (overExcluded(e->position().toPoint()))
            e->ignore();
        else
            e->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const std::vector<std::string> files = localFiles(e->mimeData());
        if (files.empty())
            return false;
        if (overExcluded(e->position().toPoint())) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        // The lambda keeps its own copy of the paths for after this handler returns; with this as
        // context, the call is dropped if the filter dies first.
        QTimer::singleShot(0, this, [this, files] { dropped_(files); });
        return true;
    }
    default:
        return false;
    }
}

}  // namespace talvorin::app
