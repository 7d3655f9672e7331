#include "app/workingprogress.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace talvorin::app {

WorkingProgress::WorkingProgress(QFrame* panel) : QWidget(panel)
{
    setObjectName(QStringLiteral("workingprogress"));
    setGeometry(panel->contentsRect());
    setAutoFillBackground(true);
    QFont small(QStringLiteral("Arial"));
    small.setPointSizeF(7.5);
    small.setBold(true);
    setFont(small);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(1);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("workingfile"));
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("workingbar"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(14);
    bar_->setAccessibleName(QStringLiteral("Progress of the command"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("workingcount"));
    count_->setTextFormat(Qt::PlainText);
    count_->setAlignment(Qt::AlignCenter);
    layout->addWidget(name_);
    layout->addWidget(bar_);
    layout->addWidget(count_);
    hide();
}

void WorkingProgress::start()
{
    hide();
    clock_.start();
}

void WorkingProgress::report(const QString& file, std::size_t index, std::size_t count, std::uint64_t done,
                             std::uint64_t total)
{
    if (!clock_.isValid() || clock_.elapsed() < delayMs_)
        return;
    if (file != fullName_) {
        fullName_ = file;
        const QString name = QFileInfo(file).fileName();
        // Shortened in the middle, so the start and the extension stay.
        name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, name_->contentsRect().width()));
        name_->setToolTip(file);
    }
    bar_->setValue(total == 0 ? 1000 : static_cast<int>(done * 1000 / total));
    count_->setText(count > 1 ? QStringLiteral("file %1 of %2").arg(index).arg(count)
                              : QStringLiteral("%1%").arg(total == 0 ? 100 : done * 100 / total));
    if (!isVisible()) {
        show();
        raise();
    }
}

void WorkingProgress::stop()
{
    hide();
    clock_.invalidate();
    fullName_.clear();
}

}  // namespace talvorin::app
