#include <signal.h>

#include <QApplication>

#include "app/form1.h"
#include "app/qtprompter.h"
#include "app/screenshot.h"

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) would kill the program mid-write, with
    // the user's work in the window; ignored, the write fails with EFBIG and
    // the job reports it and cleans up.
    ::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int shot = args.indexOf("--screenshot");
    if (shot > 0 && shot + 1 < args.size())
        return talvorin::app::writeScreenshots(args.at(shot + 1));

    talvorin::app::QtPrompter prompter;
    talvorin::app::Form1 window(prompter);
    window.show();
    return app.exec();
}
