#pragma once

#include <QLabel>
#include <QPoint>

class QMimeData;

namespace talvorin::app {

// The file label: it can be dragged (onto the trash) and carries its text
// along, with a document picture under the pointer.
class DragLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr const char* kMimeType = "application/x-talvorin-selection";

    explicit DragLabel(QWidget* parent = nullptr);

    // What a drag of the label carries; the caller owns it.
    QMimeData* makeMimeData() const;

    // A drag of the label is under way (its own event loop runs).
    bool dragging() const { return dragging_; }

signals:
    // The label's drag is over: dropped, cancelled or refused.
    void dragFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint pressPos_;
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace talvorin::app
