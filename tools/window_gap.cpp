// How long the window's thread goes without handling its events while a
// file command runs, from the click on: the look at every file before the
// questions, the questions, the loop and the closing box. The real main
// window, offscreen, on FILES small files (200 by default): ENCRYPT
// (legacy), "Encrypt as age File" (age, a passphrase), or DECRYPT of legacy
// files (decrypt), with SHARE CPU off and on; with `backup`, BACKUP FILE
// ticked first, so the second round asks about every backup the first one
// left. A timer asks to run every millisecond; the longest wait between two
// of its runs is the longest the window could not paint or hear the close
// button.
//
//   QT_QPA_PLATFORM=offscreen build/tools/talvorin-window-gap [FILES] [legacy|age|decrypt] [backup]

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
#include <string_view>
#include <vector>

#include "app/mainwindow.h"
#include "jobs/selection.h"
#include "ui/prompter.h"

namespace fs = std::filesystem;
using namespace talvorin;

namespace {

// Answers every question as a user who goes ahead would, at once; the
// window's events run meanwhile, as they do under a dialog.
class GoAhead : public ui::Prompter {
public:
    Answer message(QWidget*, Icon, const QString& title, const QString& text, Buttons buttons, Answer) override
    {
        QCoreApplication::processEvents();
        if (buttons != Buttons::Ok) {
            ++questions;
            return Answer::Yes;
        }
        if (!text.endsWith(QStringLiteral("COMPLETE.")))
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return Answer::Ok;
    }
    OpenFiles openFiles(QWidget*, const QString&, const QStringList&) override { return {}; }
    std::filesystem::path openFile(QWidget*, const QString&, const QStringList&, const OpenFileStart&) override
    {
        return {};
    }
    std::filesystem::path saveFile(QWidget*, const QString&, const QStringList&, const std::filesystem::path&) override
    {
        return {};
    }
    QString input(QWidget*, const QString&, const QString&, const QString& initial) override { return initial; }
    QString choice(QWidget*, const QString&, const QString&, const QStringList&, const QString& current) override
    {
        return current;
    }
    QString password(QWidget*) override
    {
        QCoreApplication::processEvents();
        return QStringLiteral("bench password");
    }
    QString conversionPassword(QWidget*) override { return password(nullptr); }
    QString passphrase(QWidget*) override
    {
        QCoreApplication::processEvents();
        return QStringLiteral("correct horse battery staple");
    }
    std::optional<QFont> font(QWidget*, const QFont&) override { return std::nullopt; }
    int askButtons(QWidget*, Icon, const QString&, const QString&, const QStringList&, int defaultChoice) override
    {
        return defaultChoice;
    }
    QString identityPassphrase(QWidget*, const std::filesystem::path&, bool) override { return {}; }
    bool editRecipients(QWidget*, ui::RecipientEditor&) override { return false; }
    void beep() override {}

    int questions = 0;  // asked with Yes among the answers
};

constexpr std::size_t kFileBytes = 4096;
constexpr std::string_view kTrailer = "-FULL METHOD/QZ-TALVORIN";

bool writeFile(const fs::path& p, std::size_t size, bool encrypted = false)
{
    std::string bytes(size, 'x');
    if (encrypted)
        bytes += kTrailer;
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
    const std::string kind = argc > 2 ? argv[2] : "legacy";
    const bool age = kind == "age";
    const bool decrypt = kind == "decrypt";
    const bool backup = argc > 3 && std::string(argv[3]) == "backup";

    const fs::path dir = fs::temp_directory_path() / ("talvorin-gap-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        names.push_back("file" + std::to_string(i) + ".txt");
        if (!writeFile(dir / names.back(), kFileBytes, decrypt)) {
            std::fprintf(stderr, "cannot write %s\n", (dir / names.back()).c_str());
            return 1;
        }
    }

    GoAhead prompter;
    app::MainWindow window(prompter);
    window.show();
    std::printf("%d files of 4 KB, %s%s\n", files,
                age       ? "Encrypt as age File (passphrase)"
                : decrypt ? "DECRYPT (legacy files)"
                          : "ENCRYPT (legacy)",
                backup ? ", BACKUP FILE ticked" : "");
    for (const bool share : {false, true}) {
        window.findChild<QCheckBox*>(QStringLiteral("Cpusharecheck"))->setChecked(share);
        // An age command writes new names; each round starts from the plain files.
        for (const std::string& n : names) {
            fs::remove(dir / (n + ".age"));
            writeFile(dir / n, kFileBytes, decrypt);
        }
        window.state().selection = jobs::Selection::of(dir.string(), names);
        window.showSelection();
        if (backup)
            window.findChild<QAction*>(QStringLiteral("mnubackupfile"))->trigger();
        prompter.questions = 0;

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
        window.findChild<QAction*>(QString::fromLatin1(age ? "mnuageencrypt" : decrypt ? "mnudecrypt" : "mnuencrypt"))
            ->trigger();
        const qint64 took = whole.elapsed();
        tick.stop();
        int encrypted = 0;
        for (const std::string& n : names) {
            std::error_code ec;
            encrypted += age       ? fs::exists(dir / (n + ".age")) || fs::file_size(dir / n, ec) > kFileBytes
                         : decrypt ? fs::file_size(dir / n, ec) == kFileBytes
                                   : fs::file_size(dir / n, ec) == kFileBytes + kTrailer.size();
        }
        if (encrypted != files)
            std::printf("only %d of %d files were done\n", encrypted, files);
        std::sort(gaps.begin(), gaps.end());
        const qint64 p99 = gaps.empty() ? took : gaps[gaps.size() * 99 / 100];
        std::printf("SHARE CPU %-3s  command %7lld ms   window's thread: longest without events %5lld ms "
                    "(ending at %lld ms), 99%% of waits under %lld ms, %zu timer runs, %d questions\n",
                    share ? "on" : "off", static_cast<long long>(took),
                    static_cast<long long>(gaps.empty() ? took : longest), static_cast<long long>(longestEnded),
                    static_cast<long long>(p99), gaps.size(), prompter.questions);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
