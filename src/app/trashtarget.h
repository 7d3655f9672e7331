#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace talvorin::app {

class DragLabel;

// Makes `target` (the trash can) act on the file label as soon as the
// label's drag is over it, without waiting for a drop. The drag is ended
// there, and `onEnter` runs once it is over: never inside the drag's own
// event loop, and once per drag however often the label passes over.
class TrashTarget : public QObject {
    Q_OBJECT
public:
    TrashTarget(QWidget* target, DragLabel* label, std::function<void()> onEnter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runSoon();

    DragLabel* label_;
    std::function<void()> onEnter_;
    QPointer<const QObject> lastDrag_;  // the drag data that asked already
    bool pending_ = false;
};

}  // namespace talvorin::app
