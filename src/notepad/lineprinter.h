#pragma once

#include <QString>
#include <QStringList>

namespace talvorin::notepad {

// Where the notepad's Print sends its jobs. One call is one print job: the
// lines in order, each on a line of its own, a new page when one is full.
class LinePrinter {
public:
    virtual ~LinePrinter() = default;

    // Prints `lines` as one job. Empty on success; otherwise the reason for
    // the user, and the job was not sent.
    [[nodiscard]] virtual QString printJob(const QStringList& lines) = 0;

    // The queues the user is offered before a Print: the system's queues
    // when this printer prints on the default one and no queue is the
    // default. Empty otherwise: printJob prints, or says why it cannot.
    virtual QStringList queuesToOffer() const { return {}; }
    // The queue jobs go to from now on, one of queuesToOffer(); empty: the
    // printer's own again.
    virtual void setQueue(const QString& /*queue*/) {}
};

// Qt's printing: the system's default printer or a named one (CUPS), or PDF
// files, one per job, named job-1.pdf, job-2.pdf, ... in a directory. Lines
// are set in a fixed-pitch font, small enough for 100 characters to fit the
// page's width. A printer's job is drawn into a PDF in memory, laid out for
// that printer, and streamed to CUPS here rather than by Qt, which never
// says whether CUPS took it: a job the queue refuses is reported, and the
// text never has a name on disk outside CUPS's own spool.
class QtLinePrinter : public LinePrinter {
public:
    // The default printer.
    QtLinePrinter() = default;
    // The CUPS queue `name` ("queue" or "queue/instance").
    static QtLinePrinter toPrinter(const QString& name);
    // PDF files in `directory`.
    static QtLinePrinter toPdfFiles(const QString& directory);

    [[nodiscard]] QString printJob(const QStringList& lines) override;
    QStringList queuesToOffer() const override;
    void setQueue(const QString& queue) override { chosenQueue_ = queue; }

    // The jobs printed so far.
    int jobs() const { return jobs_; }
    // The CUPS job id of the last job a printer accepted; 0 before any.
    int lastJobId() const { return lastJobId_; }

private:
    QString printerJob(const QStringList& lines);

    QString printerName_;
    QString chosenQueue_;
    QString pdfDirectory_;
    int jobs_ = 0;
    int lastJobId_ = 0;
};

// What a printed copy holds, as the lines go on paper: each text line with
// its tabs set at every eighth column, cut into pieces of 100 characters
// (nothing runs off the paper) and, when `pad`, each piece filled with
// blanks to 100. An empty line is one piece.
QStringList paperLines(const QStringList& lines, bool pad);

inline constexpr int kPrintWidth = 100;

}  // namespace talvorin::notepad
