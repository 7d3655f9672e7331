#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "app/draglabel.h"
#include "app/qtprompter.h"
#include "app/startup.h"
#include "app/windowfixture.h"
#include "jobs/givenfiles.h"
#include "notepad/notepadwindow.h"
#include "support/widgetnames.h"
#include "ui/shownnames.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using Action = app::StartupArguments::Action;

TEST(StartupArguments, FilesOptionsCommandsAndTheEndOfOptions)
{
    using Args = std::vector<std::string>;
    using Command = app::StartCommand;
    struct Case {
        Args args;
        Action action;
        Args files;
        Command command = Command::None;
    };
    const Case cases[] = {
        {{"talvorin"}, Action::Run, {}},
        {{"talvorin", "/d/a.txt", "b"}, Action::Run, {"/d/a.txt", "b"}},
        {{"talvorin", "-"}, Action::Run, {"-"}},
        {{"talvorin", "--", "--help", "-x"}, Action::Run, {"--help", "-x"}},
        {{"talvorin", "a", "--help"}, Action::Help, {}},
        {{"talvorin", "-h"}, Action::Help, {}},
        {{"talvorin", "--version"}, Action::Version, {}},
        {{"talvorin", "--screenshot", "/tmp/s"}, Action::UsageError, {}},  // tools/ has it
        {{"talvorin", "--frobnicate", "a"}, Action::UsageError, {}},
        {{"talvorin", "--screenshot"}, Action::UsageError, {}},
        // A file manager's actions; the option may stand among the files.
        {{"talvorin", "--encrypt", "/d/a", "/d/b"}, Action::Run, {"/d/a", "/d/b"}, Command::Encrypt},
        {{"talvorin", "/d/a", "--decrypt"}, Action::Run, {"/d/a"}, Command::Decrypt},
        {{"talvorin", "--encrypt-age", "--", "--encrypt"}, Action::Run, {"--encrypt"}, Command::EncryptAge},
        {{"talvorin", "--encrypt", "--encrypt", "a"}, Action::Run, {"a"}, Command::Encrypt},
        {{"talvorin", "--decrypt"}, Action::Run, {}, Command::Decrypt},
        {{"talvorin", "--encrypt", "a", "--decrypt"}, Action::UsageError, {}},
        {{"talvorin", "--encrypt=a"}, Action::UsageError, {}},
        // Names are the bytes given, UTF-8 or not.
        {{"talvorin", "bad\xff\xfe.txt", "\xe6\x97\xa5.txt"}, Action::Run, {"bad\xff\xfe.txt", "\xe6\x97\xa5.txt"}},
    };
    for (const Case& c : cases) {
        const auto got = app::parseStartupArguments(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(got.action, c.action) << shown;
        if (c.action == Action::Run) {
            EXPECT_EQ(got.files, c.files) << shown;
            EXPECT_EQ(got.command, c.command) << shown;
        }
    }
    EXPECT_EQ(app::parseStartupArguments(Args{"talvorin", "-q"}).error, "unknown option '-q'");
    EXPECT_EQ(app::parseStartupArguments(Args{"talvorin", "--encrypt", "--encrypt-age"}).error,
              "--encrypt, --decrypt and --encrypt-age exclude each other");
}

// Files given to the program, as main() hands its arguments to the window,
// and files dropped on it from a file manager.
class GivenFilesTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        fs::create_directories(dir / "other");
        write("a.txt", "a");
        write("b.txt", "b");
        write("other/c.txt", "c");
    }

    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    QString label() { return find<QLabel>(kFileLabel)->text(); }
    std::string d() const { return dir.string(); }

    // The whole of a drag from another program, as the window system
    // delivers it to the window: enter, a move, and the drop. True when the
    // window took the drop.
    bool dropOn(QWidget* target, const QMimeData& data)
    {
        QWindow* handle = window->windowHandle();
        const QPoint pos = target->mapTo(window.get(), target->rect().center());
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &enter);
        QDragMoveEvent move(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QDropEvent drop(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &drop);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return move.isAccepted() && drop.isAccepted();
    }

    static void setUrls(QMimeData& data, const QStringList& files)
    {
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
    }
};

TEST_F(GivenFilesTest, OneFileIsTheSingleFormSeveralOfOneDirectoryTheMultiple)
{
    window->openGivenFiles({path("a.txt")});
    EXPECT_EQ(label(), path("a.txt"));
    EXPECT_FALSE(state().selection.multiple());
    EXPECT_TRUE(prompter.asked.empty());

    window->openGivenFiles({path("b.txt"), path("a.txt")});
    EXPECT_EQ(label(), QString::fromStdString(d() + " b.txt a.txt"));
    EXPECT_TRUE(state().selection.multiple());
    EXPECT_EQ(state().selection.paths().front(), dir / "b.txt");
    EXPECT_TRUE(prompter.asked.empty());

    // Nothing given: nothing happens.
    window->openGivenFiles(QStringList{});
    EXPECT_EQ(label(), QString::fromStdString(d() + " b.txt a.txt"));
}

TEST_F(GivenFilesTest, SeveralDirectoriesOrAMissingNameGiveTheExclamationBoxAndNoSelection)
{
    struct Case {
        QStringList files;
        QString message;
    };
    const Case cases[] = {
        {{path("a.txt"), path("other/c.txt")}, jobs::kGivenFilesInSeveralDirectories},
        {{path("a.txt"), path("gone.txt")}, "\"" + path("gone.txt") + "\": NO SUCH FILE OR DIRECTORY"},
        {{path("other")}, "\"" + path("other") + "\": IS A DIRECTORY"},
    };
    for (const Case& c : cases) {
        prompter.ok();
        window->openGivenFiles(c.files);
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].text, c.message);
        EXPECT_EQ(prompter.asked[0].title, "TALVORIN FOR WINDOWS");
        EXPECT_EQ(prompter.asked[0].icon, ui::Prompter::Icon::Exclamation);
        EXPECT_TRUE(state().selection.empty());
        EXPECT_EQ(label(), " ");
        prompter.asked.clear();
    }

    // A selection already made stays in force.
    window->openGivenFiles({path("a.txt")});
    prompter.ok();
    window->openGivenFiles({path("gone.txt")});
    EXPECT_EQ(label(), path("a.txt"));
}

// Given files replace what the notepad shows, so a changed notepad is asked
// about first, as the open command asks; a single file is then loaded.
TEST_F(GivenFilesTest, AChangedNotepadIsAskedAboutThenShowsTheGivenFile)
{
    click(kPadOnButton);
    ASSERT_NE(window->notepad(), nullptr);
    QTest::keyClicks(window->notepad()->activeBox(), "unsaved");
    ASSERT_TRUE(state().notepadChanged);

    prompter.no();
    window->openGivenFiles({path("a.txt")});
    EXPECT_EQ(prompter.messages(), QStringList{"FILE HAS CHANGED SINCE LOADING, SAVE NOW?"});
    EXPECT_EQ(label(), path("a.txt"));
    EXPECT_EQ(window->notepad()->windowTitle(), "TALVORIN NOTEPAD: " + path("a.txt"));
    EXPECT_EQ(window->notepad()->activeBox()->bytes().bytes, QByteArray("a"));
    EXPECT_FALSE(state().notepadChanged);
}

TEST_F(GivenFilesTest, FilesDroppedOnTheWindowBecomeTheSelection)
{
    QMimeData one;
    setUrls(one, {path("a.txt")});
    EXPECT_TRUE(dropOn(find<QLabel>(kFileLabel), one));
    EXPECT_EQ(label(), path("a.txt"));

    QMimeData two;
    setUrls(two, {path("a.txt"), path("b.txt")});
    EXPECT_TRUE(dropOn(find<QWidget>(kOptionPanel), two));
    EXPECT_EQ(label(), QString::fromStdString(d() + " a.txt b.txt"));
    EXPECT_TRUE(state().selection.multiple());

    // Files of two directories: the usual box, the selection stays.
    QMimeData mixed;
    setUrls(mixed, {path("a.txt"), path("other/c.txt")});
    prompter.ok();
    EXPECT_TRUE(dropOn(find<QLabel>(kFileLabel), mixed));
    EXPECT_EQ(prompter.messages(), QStringList{jobs::kGivenFilesInSeveralDirectories});
    EXPECT_EQ(label(), QString::fromStdString(d() + " a.txt b.txt"));
}

TEST_F(GivenFilesTest, TheTrashCanAndOtherDragsAreNotTaken)
{
    window->openGivenFiles({path("b.txt")});

    // Dropping files on the trash can must never select, let alone delete, them.
    QMimeData files;
    setUrls(files, {path("a.txt")});
    EXPECT_FALSE(dropOn(find<QGroupBox>(kTrashFrame), files));
    EXPECT_FALSE(dropOn(find<QLabel>(kTrashPicture), files));

    // A link from a web page is no file.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/a.txt")});
    EXPECT_FALSE(dropOn(find<QLabel>(kFileLabel), web));

    // The file label's own drag is the trash can's business, not a selection.
    auto* fileLabel = qobject_cast<app::DragLabel*>(find<QLabel>(kFileLabel));
    ASSERT_NE(fileLabel, nullptr);
    std::unique_ptr<QMimeData> own(fileLabel->makeMimeData());
    EXPECT_FALSE(dropOn(find<QWidget>(kOptionPanel), *own));

    // While a command runs, the guard takes no drop either.
    bool droppedDuringCommand = true;
    window->guard().run([&] { droppedDuringCommand = dropOn(find<QLabel>(kFileLabel), files); });
    EXPECT_FALSE(droppedDuringCommand);

    EXPECT_EQ(label(), path("b.txt"));
    EXPECT_TRUE(fs::exists(dir / "a.txt"));
    EXPECT_TRUE(fs::exists(dir / "b.txt"));
    EXPECT_TRUE(prompter.asked.empty());
}

// A file manager's action: the files become the selection and the command
// then runs on them, asking as it always does.
TEST_F(GivenFilesTest, ACommandGivenWithTheFilesRunsOnThemOnceSelected)
{
    using Command = app::StartCommand;
    using Kind = ScriptedPrompter::Asked::Kind;
    const auto kinds = [&](std::size_t from) {
        std::vector<Kind> k;
        for (std::size_t i = from; i < prompter.asked.size(); ++i)
            k.push_back(prompter.asked[i].kind);
        return k;
    };
    const std::string trailer = "-FULL METHOD/QZ-TALVORIN";

    std::size_t from = prompter.asked.size();
    prompter.password("pw").ok();
    window->openGivenFiles({path("a.txt"), path("b.txt")}, Command::Encrypt);
    EXPECT_EQ(kinds(from), (std::vector<Kind>{Kind::Password, Kind::Message}));
    EXPECT_TRUE(state().selection.multiple());
    for (const char* name : {"a.txt", "b.txt"})
        EXPECT_TRUE(read(dir / name).ends_with(trailer)) << name;

    from = prompter.asked.size();
    prompter.password("pw").ok();
    window->openGivenFiles({path("a.txt"), path("b.txt")}, Command::Decrypt);
    EXPECT_EQ(kinds(from), (std::vector<Kind>{Kind::Password, Kind::Message}));
    EXPECT_EQ(read(dir / "a.txt"), "a");
    EXPECT_EQ(read(dir / "b.txt"), "b");

    from = prompter.asked.size();
    prompter.password("a passphrase").ok();
    window->openGivenFiles({path("b.txt")}, Command::EncryptAge);
    EXPECT_EQ(kinds(from), (std::vector<Kind>{Kind::Passphrase, Kind::Message}));
    // It takes the age file's name, and the selection follows.
    EXPECT_TRUE(read(dir / "b.txt.age").starts_with("age-encryption.org/v1\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
    EXPECT_EQ(state().selection, jobs::Selection::single(dir / "b.txt.age"));

    // Files that cannot be selected are reported, and nothing is started.
    from = prompter.asked.size();
    prompter.ok();
    window->openGivenFiles({path("a.txt"), path("other/c.txt")}, Command::Encrypt);
    EXPECT_EQ(kinds(from), (std::vector<Kind>{Kind::Message}));
    EXPECT_EQ(read(dir / "a.txt"), "a");
    EXPECT_EQ(read(dir / "other/c.txt"), "c");
}

// Names as the system holds them, bytes that need not be UTF-8, reach the
// selection unchanged from the command line, a drop and the open dialog, and
// the job works on them.
TEST_F(GivenFilesTest, EveryNameIsSelectedAsTheBytesItIsOnDisk)
{
    const std::vector<std::string> names = {
        "bad\xff\xfe.txt",                                 // not UTF-8
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",           // 日本語
        "stra\xc3\x9f" "e.txt", "STRASSE.TXT",             // ß beside SS
        "letter one.txt", "say \"hi\".txt", "-dash.txt",   // blank, quotes, dash
        "\xc3\xa9t\xe9.txt",                               // UTF-8 and Latin-1 in one name
    };
    std::vector<std::string> given;
    for (const std::string& n : names) {
        write(n, "plain " + n);
        given.push_back(dir.string() + "/" + n);
    }
    const jobs::Selection expected = jobs::Selection::of(dir.string(), names);

    // The command line, byte for byte; relative names too.
    window->openGivenFiles(given);
    EXPECT_EQ(state().selection, expected);
    EXPECT_TRUE(prompter.asked.empty()) << prompter.messages().join(" | ").toStdString();
    {
        const fs::path before = fs::current_path();
        fs::current_path(dir);
        window->openGivenFiles(std::vector<std::string>{names[0], names[1]});
        fs::current_path(before);
        EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), {names[0], names[1]}));
    }

    // A drop: the file manager's URLs, percent-encoded byte by byte.
    window->openGivenFiles({path("a.txt")});
    QMimeData dropped;
    QList<QUrl> urls;
    for (const std::string& g : given)
        urls << QUrl::fromEncoded("file://" + QByteArray(g.data(), qsizetype(g.size())).toPercentEncoding("/"));
    dropped.setUrls(urls);
    EXPECT_TRUE(dropOn(find<QLabel>(kFileLabel), dropped));
    EXPECT_EQ(state().selection, expected);

    // The open dialog: a platform's dialog hands the bytes over too (a lone
    // U+DCxx stands for a byte that is not UTF-8, see ScriptedPrompter).
    window->openGivenFiles({path("a.txt")});
    QStringList dialogNames;
    for (const std::string& n : {names[0], names[2]})
        dialogNames << ScriptedPrompter::dialogText(n);
    prompter.open(QString::fromStdString(dir.string()), dialogNames);
    click(kOpenButton);
    EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), {names[0], names[2]}));

    // To the job and back: every file encrypted and decrypted under its own
    // name, the other ones untouched.
    window->openGivenFiles(given);
    prompter.password("pw").ok();
    click(kEncryptButton);
    for (const std::string& n : names)
        EXPECT_TRUE(read(dir / n).ends_with("-FULL METHOD/QZ-TALVORIN")) << n;
    // The closing box names them as they are, each quoted.
    EXPECT_EQ(prompter.messages().back(),
              "ENCRYPTION OF \"" + QString::fromStdString(dir.string()) +
                  QString::fromUtf8("\" \"bad\\xFF\\xFE.txt\" \"\u65e5\u672c\u8a9e.txt\" \"stra\u00dfe.txt\" "
                                    "\"STRASSE.TXT\" \"letter one.txt\" \"say \"\"hi\"\".txt\" \"-dash.txt\" "
                                    "\"\u00e9t\\xE9.txt\" COMPLETE."));
    prompter.password("pw").ok();
    click(kDecryptButton);
    for (const std::string& n : names)
        EXPECT_EQ(read(dir / n), "plain " + n);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, names.size() + 2);  // and a.txt, b.txt
}

// A shown notepad follows the one selected file under any name: loaded when
// given, reloaded after ENCRYPT and DECRYPT, and saved back into that
// very file by its own Save, with no box but the commands' own.
TEST_F(GivenFilesTest, TheNotepadLoadsAndSavesTheFileUnderItsOwnBytes)
{
    const std::string names[] = {
        "bad\xff\xfe.txt",              // not UTF-8
        "stra\xc3\x9f" "e.txt",          // ß
        "letter one.txt",                // a blank
        "\xc3\xa9t\xe9 \"x\".txt",       // UTF-8 and Latin-1, a blank, quotes
    };
    click(kPadOnButton);
    ASSERT_NE(window->notepad(), nullptr);
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const fs::path file = dir / n;
        write(n, "plain " + n);
        window->openGivenFiles({file.string()});
        EXPECT_EQ(window->notepad()->activeBox()->bytes().bytes, QByteArray::fromStdString("plain " + n));
        EXPECT_EQ(window->notepad()->windowTitle(),
                  "TALVORIN NOTEPAD: " + ui::shownName(ui::shownBytes(file.native())));
        EXPECT_TRUE(prompter.asked.empty()) << prompter.messages().join(" | ").toStdString();

        prompter.password("pw").ok();
        click(kEncryptButton);
        EXPECT_EQ(prompter.messages(), QStringList{"ENCRYPTION OF " + ui::quotedName(file.native()) + " COMPLETE."});
        EXPECT_EQ(window->notepad()->activeBox()->bytes().bytes, QByteArray::fromStdString(read(file)));
        prompter.asked.clear();

        prompter.password("pw").ok();
        click(kDecryptButton);
        EXPECT_EQ(prompter.asked.size(), 2u) << prompter.messages().join(" | ").toStdString();
        EXPECT_EQ(window->notepad()->activeBox()->bytes().bytes, QByteArray::fromStdString("plain " + n));
        prompter.asked.clear();

        // The save dialog proposes the file, bytes and all; taken as
        // offered, it is that file.
        window->notepad()->activeBox()->setBytes("saved");
        prompter.save(ScriptedPrompter::dialogText(file.native())).yes();
        window->notepad()->findChild<QAction*>(kNotepadSaveAction)->trigger();
        EXPECT_EQ(prompter.asked.front().initial, ScriptedPrompter::dialogText(file.native()));
        EXPECT_EQ(read(file), "saved");
        EXPECT_EQ(state().selection, jobs::Selection::single(file));
        prompter.asked.clear();
    }
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, std::size(names) + 2);  // and a.txt, b.txt
}

// The real open dialog starts where it was last used, also in a later run;
// the tests' settings live in a directory of their own (guimain.cpp).
TEST(OpenDialogDirectory, RememberedBetweenRuns)
{
    ASSERT_FALSE(qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
    ASSERT_NE(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath() + "/.config");
    ScratchDir first("talvorin-open1"), second("talvorin-open2");
    writeBytes(second / "x.txt", "x");
    const QString firstDir = QString::fromStdString(first.path().string());
    const QString secondDir = QString::fromStdString(second.path().string());
    const QString name = QString::fromLatin1(app::QtPrompter::kSettingsName);
    const QString key = QString::fromLatin1(app::QtPrompter::kOpenDirectoryKey);
    QSettings(QSettings::NativeFormat, QSettings::UserScope, name, name).setValue(key, firstDir);

    app::QtPrompter prompter;
    QString startedIn;
    // Answers the dialog as soon as it is up, from a timer, as a user would.
    auto answer = [&](bool choose) {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [&, timer, choose] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd)
                return;
            timer->stop();
            timer->deleteLater();
            startedIn = fd->directory().absolutePath();
            if (!choose) {
                fd->reject();
                return;
            }
            fd->setDirectory(secondDir);
            auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
            edit->setText("x.txt");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        timer->start(10);
    };
    answer(true);
    const auto got = prompter.openFiles(nullptr, "Open", {"*.* (*)"});
    EXPECT_EQ(startedIn, firstDir);
    EXPECT_EQ(got.directory, secondDir);
    EXPECT_EQ(got.names, QStringList{"x.txt"});

    // A later run reads the settings file afresh.
    QSettings later(QSettings::NativeFormat, QSettings::UserScope, name, name);
    EXPECT_EQ(later.value(key).toString(), secondDir);
    EXPECT_TRUE(later.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << later.fileName().toStdString();

    // Cancelling keeps the directory.
    answer(false);
    EXPECT_TRUE(prompter.openFiles(nullptr, "Open", {"*.* (*)"}).cancelled());
    EXPECT_EQ(startedIn, secondDir);
    EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope, name, name).value(key).toString(), secondDir);
}

}  // namespace
}  // namespace talvorin::testing
