/*
 * Lays text lines out in a fixed-pitch font and turns them into a print job, either a PDF file or
 * a PDF built in memory and streamed to a CUPS queue. printJob picks the route; both draw through
 * the same render template, which puts one string on one line and neither wraps nor expands tabs.
 * Callers therefore cut the lines beforehand, which paperLines does. Errors travel back as text
 * for the user, an empty string meaning success, and the job counter and last job id move only on
 * success.
 */
#include "notepad/lineprinter.h"

#include <cups/cups.h>

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

namespace talvorin::notepad {

namespace {

constexpr const char* kDocumentName = "TALVORIN NOTEPAD";

// The length of the output so far serves as the column, so a tab fills up to the next multiple of
// eight: "ab" and a tab gives six blanks. At column 8 a tab adds eight more, because the loop body
// runs before its test.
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
template <class Device>
QFont printFont(Device& printer)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(10);
    const qreal width = printer.pageLayout().paintRectPixels(printer.resolution()).width();
    const qreal needed = QFontMetricsF(font, &printer).horizontalAdvance(QString(kPrintWidth, QLatin1Char('M')));
    // Scales the size by the ratio of the widths: with 9000 pixels available and 12000 needed, 10
    // points become 7.35. The factor 0.98 leaves a little room, since glyph widths need not shrink
    // exactly with the point size. A width of zero keeps 10 points rather than asking for a size
    // of zero.
    if (needed > width && width > 0)
        font.setPointSizeF(10 * width / needed * 0.98);
    return font;
}

// The two overloads let render ask the same question of both devices; only a QPrinter has a state
// to report.
bool inError(QPrinter& printer)
{
    return printer.printerState() == QPrinter::Error;
}
bool inError(QPdfWriter&)
{
    return false;
}

// Onto a printer, or a PDF writer for a printer's job.
template <class Device>
QString render(Device& printer, const QStringList& lines)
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
        // The test uses the line's height, not its spacing, so the gap below the last line need
        // not fit. With a page of 100, height 12 and spacing 14, seven lines fit: the seventh ends
        // at 96, an eighth would end at 110. The check on y keeps a page shorter than one line
        // from being left blank.
        if (y > 0 && y + metrics.height() > pageHeight) {
            if (!printer.newPage()) {
                painter.end();
                return QStringLiteral("The printer could not start a new page.");
            }
            y = 0;
        }
        // drawText takes the baseline, so the ascent is added to put the line's top at y.
        painter.drawText(QPointF(0, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
    // Ending the painter completes the output, so the device's state is asked only afterwards.
    if (!painter.end() || inError(printer))
        return QStringLiteral("The printer reported an error; the job may not have been printed.");
    return {};
}

// Why CUPS did not take the job, from its last error.
QString notAccepted()
{
    // Reads the library's last error, so this has to run before another CUPS request replaces it.
    QString why = QString::fromLocal8Bit(cupsLastErrorString()).trimmed();
    if (why.isEmpty())
        why = QString::fromLatin1(ippErrorString(cupsLastError()));
    if (!why.endsWith(QLatin1Char('.')))
        why += QLatin1Char('.');
    return QStringLiteral("The printer did not accept the job: %1").arg(why);
}

constexpr qsizetype kSendPiece = 64 * 1024;

}  // namespace

QtLinePrinter QtLinePrinter::toPrinter(const QString& name)
{
    QtLinePrinter p;
    p.printerName_ = name;
    return p;
}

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
        error = printerJob(lines);
    } else {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(pdfDirectory_).filePath(QStringLiteral("job-%1.pdf").arg(jobs_ + 1)));
        printer.setDocName(QString::fromLatin1(kDocumentName));
        error = render(printer, lines);
    }
    // A failed job is not counted, so the next PDF job takes the same number again.
    if (error.isEmpty())
        ++jobs_;
    return error;
}

QStringList QtLinePrinter::queuesToOffer() const
{
    // A queue set through setQueue is not considered here: while the system has no default, the
    // queues are offered on each call.
    if (!printerName_.isEmpty() || !pdfDirectory_.isEmpty() || !QPrinterInfo::defaultPrinter().isNull())
        return {};
    return QPrinterInfo::availablePrinterNames();
}

QString QtLinePrinter::printerJob(const QStringList& lines)
{
    // A name given to toPrinter wins over a queue set later; with neither, the system's default is
    // used.
    const QString& named = printerName_.isEmpty() ? chosenQueue_ : printerName_;
    const QPrinterInfo info = named.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(named);
    if (info.isNull()) {
        if (named.isEmpty())
            return QStringLiteral("No printer is set up. Add a printer in the system's settings, then print again.");
        return QStringLiteral("The printer %1 is not set up.").arg(named);
    }

    // Drawn as Qt would draw it for the printer (its page size and
    // margins), in memory: the text never has a name on disk, where a
    // program killed while printing would leave it. CUPS keeps its own copy
    // in its spool until the job is done.
    QPrinter printer(info, QPrinter::HighResolution);
    const QPageLayout layout = printer.pageLayout();
    QBuffer document;
    document.open(QIODevice::WriteOnly);
    {
        // The scope ends the writer before the buffer is read. It takes the printer's resolution
        // and layout so that the font and page breaks come out as for that printer.
        QPdfWriter pdf(&document);
        pdf.setResolution(printer.resolution());
        pdf.setPageLayout(layout);
        pdf.setTitle(QString::fromLatin1(kDocumentName));
        if (QString error = render(pdf, lines); !error.isEmpty())
            return error;
    }

    // The queue's own options (lpoptions) as lp would send them, and the
    // paper the job was laid out for.
    const QString name = info.printerName();
    // "office/draft" is split into queue "office" and instance "draft"; without a slash the whole
    // name is the queue.
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    const QByteArray queue = (slash < 0 ? name : name.left(slash)).toLocal8Bit();
    const QByteArray instance = slash < 0 ? QByteArray() : name.mid(slash + 1).toLocal8Bit();
    cups_option_t* options = nullptr;
    int optionCount = 0;
    // Without a matching destination the job goes out with the paper option alone. cupsAddOption
    // copies the strings, so the destination can be freed before the job is created.
    if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(),
                                             instance.isEmpty() ? nullptr : instance.constData())) {
        for (int i = 0; i < dest->num_options; ++i)
            optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount, &options);
        cupsFreeDests(1, dest);
    }
    // Added last, so it replaces a media option that came from the queue.
    const QByteArray media = layout.pageSize().key().toLatin1();
    if (!media.isEmpty())
        optionCount = cupsAddOption("media", media.constData(), optionCount, &options);
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), kDocumentName, optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (id <= 0)
        return notAccepted();
    const QByteArray& pdf = document.data();
    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), id, kDocumentName, CUPS_FORMAT_PDF, 1) ==
                HTTP_STATUS_CONTINUE;
    // Stops at the first refused piece. A PDF of 150000 bytes goes as 65536, 65536 and 18928.
    for (qsizetype at = 0; sent && at < pdf.size(); at += kSendPiece)
        sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData() + at,
                                    static_cast<std::size_t>(std::min<qsizetype>(kSendPiece, pdf.size() - at))) ==
               HTTP_STATUS_CONTINUE;
    // Finishing ends the request even after a failed write.
    const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!sent || !finished) {
        // The reason is fetched before cancelling, which would overwrite it. The job already
        // exists on the server by now, so it is cancelled rather than left there without its
        // complete document.
        const QString why = notAccepted();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), id, 0);
        return why;
    }
    lastJobId_ = id;
    return {};
}

QStringList paperLines(const QStringList& lines, bool pad)
{
    QStringList out;
    for (const QString& raw : lines) {
        const QString line = expandTabs(raw);
        qsizetype at = 0;
        // The body runs once even for an empty line, which gives its one piece. A line of 250
        // characters gives 100, 100 and 50.
        do {
            qsizetype n = std::min<qsizetype>(kPrintWidth, line.size() - at);
            // A character of two code units stays whole.
            if (n == kPrintWidth && at + n < line.size() && line.at(at + n - 1).isHighSurrogate())
                --n;
            QString piece = line.mid(at, n);
            // Also fills the piece of 99 left when a surrogate pair was moved whole to the next
            // one.
            if (pad && piece.size() < kPrintWidth)
                piece += QString(kPrintWidth - piece.size(), QLatin1Char(' '));
            out << piece;
            at += n;
        } while (at < line.size());
    }
    return out;
}

}  // namespace talvorin::notepad
