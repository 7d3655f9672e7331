#include <signal.h>

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QTextStream>
#include <QTimer>

#include "app/mainwindow.h"
#include "app/qtprompter.h"
#include "app/startup.h"
#include "common/coredumps.h"

int main(int argc, char** argv)
{
    using Action = talvorin::app::StartupArguments::Action;

    // Before any password or text is held: a crash or a signal then leaves
    // no dump that holds them.
    talvorin::keepMemoryOutOfCoreDumps();

    // A file-size limit (ulimit -f) would kill the program mid-write, with
    // the user's work in the window; ignored, the write fails with EFBIG and
    // the job reports it and cleans up.
    ::signal(SIGXFSZ, SIG_IGN);

    // --help and --version answer without a display to connect to.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(talvorin::app::startupUsage().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // printf is fortified (__printf_chk), and it is by such calls
            // that lintian sees the build's fortification.
            std::printf("talvorin %s\n", TALVORIN_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    // Ties the windows to the installed desktop entry (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("talvorin"));
    // argv now holds what Qt left of the arguments, as the bytes the system
    // passed: app.arguments() would turn a name that is not UTF-8 into
    // another name.
    const auto start = talvorin::app::parseStartupArguments(argc, argv);
    switch (start.action) {
    case Action::Help:
    case Action::Version:
    case Action::Run:
        break;
    case Action::UsageError:
        QTextStream(stderr) << "talvorin: " << start.error << "\nTry 'talvorin --help'.\n";
        return 2;
    }

    talvorin::app::QtPrompter prompter;
    talvorin::app::MainWindow window(prompter);
    window.show();
    if (!start.files.empty())
        QTimer::singleShot(0, &window, [&] { window.openGivenFiles(start.files, start.command); });
    return app.exec();
}
