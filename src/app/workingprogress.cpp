/*
 * Shows a file name, a bar and a count over a panel while a command runs. start() sets the clock
 * going, report() does nothing until the delay has passed and then fills and shows the piece, and
 * stop() hides it and invalidates the clock, so a report after stop() is ignored until the next
 * start(). The last name and count are kept in full, both to skip needless updates and to word the
 * texts anew when setClosing() changes them.
 */
#include "app/workingprogress.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace talvorin::app {

WorkingProgress::WorkingProgress(QFrame* panel) : QWidget(panel)
{
    setObjectName(QStringLiteral("workingprogress"));
    // Taken once: the piece does not follow a later resize of the panel.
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
    // A fixed scale in thousandths, since the bar takes int values and byte counts may be larger.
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

void WorkingProgress::report(const ui::JobProgress& p)
{
    // The clock is invalid before the first start() and after stop(), and its elapsed time means
    // nothing then.
    if (!clock_.isValid() || clock_.elapsed() < delayMs_)
        return;
    if (p.file != fullName_) {
        fullName_ = p.file;
        showName();
    }
    // The bar follows the bytes of the whole command; a command of empty
    // files, its files.
    int value = 1000;
    // Multiplies before dividing, as whole numbers would otherwise give 0 until the end: 3 of 80
    // gives 37. What is done is capped at the total, and with both totals 0 the bar stays full.
    if (p.allTotal > 0)
        value = static_cast<int>(std::min(p.allDone, p.allTotal) * 1000 / p.allTotal);
    else if (p.count > 0)
        value = static_cast<int>(std::min(p.index, p.count) * 1000 / p.count);
    bar_->setValue(value);
    QString text;
    if (p.checking)
        text = QStringLiteral("%1 of %2 files checked").arg(p.index).arg(p.count);
    else if (!p.inBytes)
        text = p.count == 1 ? QStringLiteral("1 of 1 file") : QStringLiteral("%1 of %2 files").arg(p.index).arg(p.count);
    else if (const QString amount = amountOf(p.allDone, p.allTotal); p.count > 1)
        text = QStringLiteral("%1 of %2 files, %3").arg(p.index).arg(p.count).arg(amount);
    else
        text = amount;
    if (text != countText_) {
        countText_ = text;
        count_->setText(count_->fontMetrics().elidedText(text, Qt::ElideRight, count_->contentsRect().width()));
        count_->setToolTip(text);
        count_->setAccessibleName(text);
        showCaption();
    }
    if (!isVisible()) {
        show();
        // Keeps the piece above any sibling in the panel that would cover it.
        raise();
    }
}

void WorkingProgress::setClosing(bool closing)
{
    if (closing == closing_)
        return;
    closing_ = closing;
    // Before the first shown report there is no text to word anew; showName() and showCaption()
    // will read the flag then.
    if (!fullName_.isEmpty())
        showName();
    if (!countText_.isEmpty())
        showCaption();
}

void WorkingProgress::showName()
{
    const QString name = QFileInfo(fullName_).fileName();
    // The panel's "Closing..." lies under this piece, which says it instead:
    // a long file may take a while yet.
    const QString before = closing_ ? QStringLiteral("Closing after ") : QString();
    const QFontMetrics metrics = name_->fontMetrics();
    // Shortened in the middle, so the start and the extension stay.
    const int room = std::max(0, name_->contentsRect().width() - metrics.horizontalAdvance(before));
    name_->setText(before + metrics.elidedText(name, Qt::ElideMiddle, room));
    name_->setToolTip(fullName_);
    // The shown name may be shortened; a screen reader hears it whole.
    name_->setAccessibleName(before + name);
}

void WorkingProgress::showCaption()
{
    // The panel's caption lies under this piece: a screen reader hears it
    // with the amount.
    bar_->setAccessibleDescription((closing_ ? QStringLiteral("Closing... ") : QStringLiteral("Working! ")) + countText_);
}

// The total alone picks the unit, so both numbers share it. For 3,400,000 of 80,000,000 the loop
// steps once, from KB to MB, and gives "3.4 of 80 MB".
QString amountOf(std::uint64_t done, std::uint64_t total)
{
    done = std::min(done, total);
    if (total < 1000)
        return QStringLiteral("%1 of %2 bytes").arg(done).arg(total);
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double unit = 1000.0;
    std::size_t u = 0;
    // Stops at the last unit, so larger totals stay in TB with more digits.
    while (u + 1 < std::size(kUnits) && static_cast<double>(total) >= unit * 1000.0) {
        unit *= 1000.0;
        ++u;
    }
    auto shown = [unit](std::uint64_t n) {
        // Rounds down, so that unfinished work is not shown as complete: 999,999 of 1,000,000
        // bytes reads "0.9 of 1.0 MB".
        const double v = static_cast<double>(n) / unit;
        // Whole units once there are ten, as a file manager shows them.
        return v < 10.0 ? QString::number(std::floor(v * 10.0) / 10.0, 'f', 1) : QString::number(std::floor(v), 'f', 0);
    };
    return QStringLiteral("%1 of %2 %3").arg(shown(done), shown(total), QLatin1String(kUnits[u]));
}

void WorkingProgress::stop()
{
    hide();
    clock_.invalidate();
    closing_ = false;
    // Forgetting the texts makes the next command write its own, even for the same file; otherwise
    // an old "Closing after" could stay.
    fullName_.clear();
    countText_.clear();
}

}  // namespace talvorin::app
