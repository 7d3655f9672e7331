#include "notepad/lineprinter.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

namespace talvorin::notepad {

namespace {

QString expandTabs(const QString& line)
{
    if (!line.contains(QLatin1Char('\t')))
        return line;
    QString out;
    for (QChar c : line) {
        if (c == QLatin1Char('\t')) {
            do
                out += QLatin1Char(' ');
            while (out.size() % 8 != 0);
        } else {
            out += c;
        }
    }
    return out;
}

// A fixed-pitch font at most 10 points, smaller where 100 characters would
// not fit the printable width.
QFont printFont(QPrinter& printer)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(10);
    const qreal width = printer.pageLayout().paintRectPixels(printer.resolution()).width();
    const qreal needed = QFontMetricsF(font, &printer).horizontalAdvance(QString(kPrintWidth, QLatin1Char('M')));
    if (needed > width && width > 0)
        font.setPointSizeF(10 * width / needed * 0.98);
    return font;
}

QString render(QPrinter& printer, const QStringList& lines)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("The printer could not be started.");
    const QFont font = printFont(printer);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    const qreal pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    qreal y = 0;
    for (const QString& line : lines) {
        if (y > 0 && y + metrics.height() > pageHeight) {
            if (!printer.newPage()) {
                painter.end();
                return QStringLiteral("The printer could not start a new page.");
            }
            y = 0;
        }
        painter.drawText(QPointF(0, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return QStringLiteral("The printer reported an error; the job may not have been printed.");
    return {};
}

}  // namespace

QtLinePrinter QtLinePrinter::toPdfFiles(const QString& directory)
{
    QtLinePrinter p;
    p.pdfDirectory_ = directory;
    return p;
}

QString QtLinePrinter::printJob(const QStringList& lines)
{
    QString error;
    if (pdfDirectory_.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            return QStringLiteral("No printer is set up. Add a printer in the system's settings, then print again.");
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("TALVORIN NOTEPAD"));
        error = render(printer, lines);
    } else {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(pdfDirectory_).filePath(QStringLiteral("job-%1.pdf").arg(jobs_ + 1)));
        printer.setDocName(QStringLiteral("TALVORIN NOTEPAD"));
        error = render(printer, lines);
    }
    if (error.isEmpty())
        ++jobs_;
    return error;
}

QStringList paperLines(const QStringList& lines, bool pad)
{
    QStringList out;
    for (const QString& raw : lines) {
        const QString line = expandTabs(raw);
        qsizetype at = 0;
        do {
            qsizetype n = std::min<qsizetype>(kPrintWidth, line.size() - at);
            // A character of two code units stays whole.
            if (n == kPrintWidth && at + n < line.size() && line.at(at + n - 1).isHighSurrogate())
                --n;
            QString piece = line.mid(at, n);
            if (pad && piece.size() < kPrintWidth)
                piece += QString(kPrintWidth - piece.size(), QLatin1Char(' '));
            out << piece;
            at += n;
        } while (at < line.size());
    }
    return out;
}

}  // namespace talvorin::notepad
