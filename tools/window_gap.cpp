// How long the window's thread goes without handling its events while a
// file command runs: the real main window, offscreen, encrypting FILES small
// files (200 by default) with ENCRYPT (legacy) or "Encrypt as age File"
// (age, a passphrase), with SHARE CPU off and on. A timer asks to run every
// millisecond; the longest wait between two of its runs is the longest the
// window could not paint or hear the close button.
//
//   QT_QPA_PLATFORM=offscreen build/tools/talvorin-window-gap [FILES] [legacy|age]

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "jobs/selection.h"
#include "ui/prompter.h"

namespace fs = std::filesystem;
using namespace talvorin;

namespace {

// Answers every question as a user who goes ahead would.
class GoAhead : public ui::Prompter {
public:
    Answer message(QWidget*, Icon, const QString& title, const QString& text, Buttons buttons, Answer) override
    {
        if (buttons != Buttons::Ok)
            return Answer::Yes;
        if (!text.endsWith(QStringLiteral("COMPLETE.")))
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return Answer::Ok;
    }
    OpenFiles openFiles(QWidget*, const QString&, const QStringList&) override { return {}; }
    QString openFile(QWidget*, const QString&, const QStringList&, const OpenFileStart&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QStringList&, const QString&) override { return {}; }
    QString input(QWidget*, const QString&, const QString&, const QString& initial) override { return initial; }
    QString choice(QWidget*, const QString&, const QString&, const QStringList&, const QString& current) override
    {
        return current;
    }
    QString password(QWidget*) override { return QStringLiteral("bench password"); }
    QString conversionPassword(QWidget*) override { return QStringLiteral("bench password"); }
    QString passphrase(QWidget*) override { return QStringLiteral("correct horse battery staple"); }
    std::optional<QFont> font(QWidget*, const QFont&) override { return std::nullopt; }
    int askButtons(QWidget*, Icon, const QString&, const QString&, const QStringList&, int defaultChoice) override
    {
        return defaultChoice;
    }
    QString identityPassphrase(QWidget*, const QString&, bool) override { return {}; }
    bool editRecipients(QWidget*, ui::RecipientEditor&) override { return false; }
    void beep() override {}
};

bool writeFile(const fs::path& p, std::size_t size)
{
    const std::string bytes(size, 'x');
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const bool age = argc > 2 && std::string(argv[2]) == "age";

    const fs::path dir = fs::temp_directory_path() / ("talvorin-gap-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        names.push_back("file" + std::to_string(i) + ".txt");
        if (!writeFile(dir / names.back(), 4096)) {
            std::fprintf(stderr, "cannot write %s\n", (dir / names.back()).c_str());
            return 1;
        }
    }

    GoAhead prompter;
    app::MainWindow window(prompter);
    window.show();
    std::printf("%d files of 4 KB, %s\n", files, age ? "Encrypt as age File (passphrase)" : "ENCRYPT (legacy)");
    for (const bool share : {false, true}) {
        window.findChild<QCheckBox*>(QStringLiteral("Cpusharecheck"))->setChecked(share);
        // An age command writes new names; each round starts from the plain files.
        for (const std::string& n : names) {
            fs::remove(dir / (n + ".age"));
            writeFile(dir / n, 4096);
        }
        window.state().selection = jobs::Selection::of(dir.string(), names);
        window.showSelection();

        QElapsedTimer sinceLast;
        qint64 longest = 0;
        qint64 longestEnded = 0;
        std::vector<qint64> gaps;
        QElapsedTimer whole;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 gap = sinceLast.restart();
            gaps.push_back(gap);
            if (gap > longest) {
                longest = gap;
                longestEnded = whole.elapsed();
            }
        });
        tick.start(1);
        sinceLast.start();
        whole.start();
        window.findChild<QAction*>(QString::fromLatin1(age ? "mnuageencrypt" : "mnuencrypt"))->trigger();
        const qint64 took = whole.elapsed();
        tick.stop();
        int encrypted = 0;
        for (const std::string& n : names) {
            std::error_code ec;
            encrypted += age ? fs::exists(dir / (n + ".age")) || fs::file_size(dir / n, ec) > 4096
                             : fs::file_size(dir / n, ec) == 4096 + 24;
        }
        if (encrypted != files)
            std::printf("only %d of %d files were encrypted\n", encrypted, files);
        std::sort(gaps.begin(), gaps.end());
        const qint64 p99 = gaps.empty() ? took : gaps[gaps.size() * 99 / 100];
        std::printf("SHARE CPU %-3s  command %7lld ms   window's thread: longest without events %5lld ms "
                    "(ending at %lld ms), 99%% of waits under %lld ms, %zu timer runs\n",
                    share ? "on" : "off", static_cast<long long>(took),
                    static_cast<long long>(gaps.empty() ? took : longest), static_cast<long long>(longestEnded),
                    static_cast<long long>(p99), gaps.size());
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
