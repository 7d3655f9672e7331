#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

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
    FileDrop(QWidget* window, QWidget* excluded, std::function<void(const std::vector<std::string>&)> dropped);

    // The local files a drag carries, their paths as bytes (a name need not
    // be UTF-8); empty unless every item is one.
    static std::vector<std::string> localFiles(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool overExcluded(const QPoint& windowPos) const;

    QWidget* window_;
    QWidget* excluded_;
    std::function<void(const std::vector<std::string>&)> dropped_;
};

}  // namespace talvorin::app
