// The clipboard commands against the clipboard of a real X server: a
// virtual one (Xvfb) started for this run, with xclip as the other program.
// Skips, saying why, when Xvfb or xclip cannot be started.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/windowfixture.h"
#include "support/process.h"
#include "textcrypt/texttransform.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

constexpr int kSkipped = 77;  // CTest's SKIP_RETURN_CODE for this test
using Clock = std::chrono::steady_clock;

// Starts `argv` with stdin from `in` and stdout to `out` (empty: /dev/null),
// stderr to /dev/null, and `fd3` (if given) open for writing as fd 3; it is
// stopped (with anything it started) when the object goes, and killed by the
// system should this test die first. Nothing when the program cannot be run.
std::optional<Process> startChild(const std::vector<std::string>& argv, const std::string& in = {},
                                  const std::string& out = {}, const std::string& fd3 = {})
{
    Command c(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (!in.empty())
        c.in(Stream::file(in));
    if (!out.empty())
        c.out(Stream::file(out));
    if (!fd3.empty())
        c.fd(3, Stream::file(fd3));
    Process p = Process::start(std::move(c));
    if (!p)
        return std::nullopt;
    return p;
}

// Waits, serving this program's events (it may own the clipboard another
// program asks for), until `done` or the time is up.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class RealClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        window.show();
    }
    void TearDown() override
    {
        EXPECT_TRUE(prompter.queue.empty()) << prompter.queue.size() << " answers left unasked";
        EXPECT_TRUE(prompter.failures.isEmpty()) << prompter.failures.join("; ").toStdString();
    }

    // Another program puts `text` on the CLIPBOARD selection and serves it
    // until someone else takes the selection.
    std::optional<Process> offer(const QString& text)
    {
        const auto file = scratch / "in.txt";
        writeBytes(file, text.toStdString());
        auto xclip = startChild({"xclip", "-quiet", "-selection", "clipboard", "-i"}, file.string());
        if (!xclip)
            return std::nullopt;
        // Ready once the selection gives the text back.
        const bool ready = waitFor([&] { return !xclip->ended() && read() == std::optional<QString>(text); });
        EXPECT_TRUE(ready) << "xclip did not take the clipboard";
        return xclip;
    }

    // What another program reads from the CLIPBOARD selection (as UTF-8).
    std::optional<QString> read()
    {
        const auto file = scratch / "out.txt";
        auto xclip = startChild({"xclip", "-o", "-selection", "clipboard"}, {}, file.string());
        if (!xclip || !waitFor([&] { return xclip->ended(); }))
            return std::nullopt;
        if (!WIFEXITED(xclip->status()) || WEXITSTATUS(xclip->status()) != 0)
            return std::nullopt;
        return QString::fromStdString(readString(file));
    }

    void run(const char* action, const char* password)
    {
        prompter.password(QString::fromLatin1(password)).ok();
        window.findChild<QAction*>(QString::fromLatin1(action))->trigger();
        ASSERT_FALSE(prompter.messages().isEmpty());
        EXPECT_EQ(prompter.messages().back(), "TASK COMPLETE");
    }

    ScratchDir scratch{"talvorin-x11"};
    ScriptedPrompter prompter;
    app::MainWindow window{prompter};
};

QString transformed(QString text, const char* password, cipher::Direction d)
{
    const std::string p(password);
    const std::vector<std::uint8_t> codes(p.begin(), p.end());
    std::span<char16_t> units(reinterpret_cast<char16_t*>(text.data()), static_cast<std::size_t>(text.size()));
    EXPECT_EQ(textcrypt::transformText(units, codes, d), textcrypt::TextOutcome::Transformed);
    return text;
}

TEST_F(RealClipboard, EncryptAndDecryptWithAnotherProgram)
{
    const QString plain = QString::fromUtf8("Hello,\nWorld!\r\nTab\there\rend \xC3\xA9 \xF0\x9F\x98\x80\n");
    const QString cipher = transformed(plain, "Key", cipher::Direction::Encrypt);
    ASSERT_NE(cipher, plain);

    // Another program's text is encrypted, and the other program reads the
    // cipher; the program that offered the text loses the selection.
    auto source = offer(plain);
    ASSERT_TRUE(source);
    prompter.no();  // é and the emoji stay as they are: encrypted in text mode all the same
    run(kEncryptClipboardAction, "Key");
    EXPECT_EQ(read(), std::optional<QString>(cipher));
    EXPECT_TRUE(waitFor([&] { return source->ended(); })) << "xclip still owns the clipboard";

    // Our own cipher decrypts in place.
    run(kDecryptClipboardAction, "Key");
    EXPECT_EQ(read(), std::optional<QString>(plain));

    // A cipher arriving from elsewhere (a mail read in another program)
    // decrypts to the original; the password typed into the real dialog.
    auto mail = offer(cipher);
    ASSERT_TRUE(mail);
    prompter.realPasswordDialog().ok();
    bool typed = false;
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        auto* field = dlg ? dlg->findChild<QLineEdit*>(kPasswordField) : nullptr;
        if (!field) {
            ADD_FAILURE() << "no password dialog";
            if (dlg)
                dlg->close();  // never leave the test waiting on it
            return;
        }
        QTest::keyClicks(field, "Key");
        QTest::keyClick(field, Qt::Key_Return);
        typed = true;
    });
    window.findChild<QAction*>(kDecryptClipboardAction)->trigger();
    EXPECT_TRUE(typed);
    EXPECT_EQ(prompter.messages().back(), "TASK COMPLETE");
    EXPECT_EQ(read(), std::optional<QString>(plain));
}

// Starts Xvfb on a display it finds free and returns the display's number.
std::optional<Process> startXvfb(const std::filesystem::path& dir, std::string& display, std::string& why)
{
    const auto numberFile = dir / "display";
    auto xvfb = startChild({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {}, {},
                             numberFile.string());
    if (!xvfb) {
        why = "Xvfb cannot be run";
        return std::nullopt;
    }
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < until) {
        const std::string n = readString(numberFile);
        if (!n.empty() && n.back() == '\n') {
            display = ":" + n.substr(0, n.size() - 1);
            return xvfb;
        }
        if (xvfb->ended()) {
            why = "Xvfb ended at start";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "Xvfb did not start within 15 s";
    return std::nullopt;
}

bool canRun(const char* program)
{
    auto probe = startChild({program, "-version"});
    if (!probe)
        return false;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!probe->ended() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return probe->ended() && WIFEXITED(probe->status()) && WEXITSTATUS(probe->status()) != 127;
}

}  // namespace
}  // namespace talvorin::testing

int main(int argc, char** argv)
{
    using namespace talvorin::testing;
    ::testing::InitGoogleTest(&argc, argv);
    for (const char* program : {"Xvfb", "xclip"}) {
        if (!canRun(program)) {
            std::printf("SKIPPED: %s is not installed (scripts/setup installs it)\n", program);
            return kSkipped;
        }
    }
    ScratchDir dir("talvorin-xvfb");
    std::string display, why;
    auto xvfb = startXvfb(dir.path(), display, why);
    if (!xvfb) {
        std::printf("SKIPPED: %s\n", why.c_str());
        return kSkipped;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    xvfb->stop();
    return rc;
}
