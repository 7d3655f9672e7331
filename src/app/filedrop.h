#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

namespace talvorin::app {

// Takes files dragged from a file manager onto `window`, except over
// `excluded` (the trash can, where dropping must never mean "delete these").
// A drag is taken only when every item is a local file; the window's own
// drags (the file label) pass through untouched. `dropped` runs once the
// drop has been accepted, from the event loop, so a question it asks does
// not hold up the file manager's drag.
class FileDrop : public QObject {
    Q_OBJECT
public:
    FileDrop(QWidget* window, QWidget* excluded, std::function<void(const QStringList&)> dropped);

    // The local files a drag carries; empty unless every item is one.
    static QStringList localFiles(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool overExcluded(const QPoint& windowPos) const;

    QWidget* window_;
    QWidget* excluded_;
    std::function<void(const QStringList&)> dropped_;
};

}  // namespace talvorin::app
