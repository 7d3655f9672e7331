// The clipboard commands against the clipboard of a real X server: a
// virtual one (Xvfb) started for this run, with xclip as the other program.
// Skips, saying why, when Xvfb or xclip cannot be started.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include "textcrypt/texttransform.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

constexpr int kSkipped = 77;  // CTest's SKIP_RETURN_CODE for this test
using Clock = std::chrono::steady_clock;

// A program this test started, in a process group of its own; stopped
// (with anything it started) when the object goes, and killed by the
// system should this test die first.
class Child {
public:
    // Runs `argv` with stdin from `in` and stdout to `out` (empty: /dev/null),
    // stderr to /dev/null, and `fd3` (if given) open for writing as fd 3.
    // Nothing when the program cannot be run.
    static std::optional<Child> start(const std::vector<std::string>& argv, const std::string& in = {},
                                      const std::string& out = {}, const std::string& fd3 = {})
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const char* inPath = in.empty() ? "/dev/null" : in.c_str();
        const char* outPath = out.empty() ? "/dev/null" : out.c_str();
        int report[2];  // carries exec's errno; closed unread when exec succeeds
        if (::pipe2(report, O_CLOEXEC) != 0)
            return std::nullopt;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(report[0]);
            ::close(report[1]);
            return std::nullopt;
        }
        if (pid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const auto redirect = [](const char* path, int flags, int fd) {
                const int f = ::open(path, flags, 0600);
                if (f < 0 || ::dup2(f, fd) < 0)
                    ::_exit(127);
                ::close(f);
            };
            redirect(inPath, O_RDONLY, 0);
            redirect(outPath, O_WRONLY | O_CREAT | O_TRUNC, 1);
            redirect("/dev/null", O_WRONLY, 2);
            if (!fd3.empty())
                redirect(fd3.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 3);
            ::execvp(args[0], args.data());
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        ::close(report[1]);
        int e = 0;
        const ssize_t n = ::read(report[0], &e, sizeof e);
        ::close(report[0]);
        Child child(pid);
        if (n > 0) {
            child.stop();
            return std::nullopt;
        }
        return child;
    }

    Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}
    Child& operator=(Child&&) = delete;
    ~Child() { stop(); }

    // True once it has ended; its exit status is then in status().
    bool ended()
    {
        if (pid_ < 0)
            return true;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);  // whatever it left behind in its group
            pid_ = -1;
        }
        return pid_ < 0;
    }
    int status() const { return status_; }

    void stop()
    {
        if (pid_ < 0)
            return;
        ::kill(-pid_, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (!ended() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pid_ >= 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
    }

private:
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    int status_ = 0;
};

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
    std::optional<Child> offer(const QString& text)
    {
        const auto file = scratch / "in.txt";
        writeBytes(file, text.toStdString());
        auto xclip = Child::start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, file.string());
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
        auto xclip = Child::start({"xclip", "-o", "-selection", "clipboard"}, {}, file.string());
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
std::optional<Child> startXvfb(const std::filesystem::path& dir, std::string& display, std::string& why)
{
    const auto numberFile = dir / "display";
    auto xvfb = Child::start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {}, {},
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
    auto probe = Child::start({program, "-version"});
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
