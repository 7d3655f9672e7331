#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QToolButton>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QAction>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "app/qtprompter.h"
#include "support/scratch.h"
#include "support/whenmodal.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

// The real open dialog, input box, message boxes and password dialog, each
// answered from a timer the way a user would.
TEST(RealDialogs, OpenBackupEncryptThroughTheRealDialogs)
{
    ScratchDir scratch("talvorin-real");
    const fs::path& dir = scratch.path();
    writeBytes(dir / "notes one.txt", "alpha");
    writeBytes(dir / "b", "beta");  // no dot: the first filter must still show it

    app::QtPrompter prompter;
    app::MainWindow window(prompter);
    window.show();

    QStringList seenFilters;
    whenModal([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        seenFilters = fd->nameFilters();
        fd->setDirectory(QString::fromStdString(dir.string()));
        // The object name Qt gives the file name field in its own file dialog; a native platform
        // dialog would have no such child.
        auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Quotes separate several names in this field, and they also keep the space inside the
        // first name.
        name->setText("\"notes one.txt\" \"b\"");
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(window.findChild<QToolButton*>(kOpenButton), Qt::LeftButton);
    ASSERT_EQ(window.state().selection.names, (std::vector<std::string>{"notes one.txt", "b"}));
    // The pattern is the part in parentheses, a bare star, so names without a dot match too.
    // value(0) gives an empty string if no filter was seen, where an index would be out of range.
    EXPECT_EQ(seenFilters.value(0), "*.* (*)");

    // Backup for two files: an information box, answered with OK.
    QString info;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        info = box->text();
        EXPECT_EQ(box->windowTitle(), "TALVORIN FOR WINDOWS");
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(window.findChild<QCheckBox*>(kBackupBox), Qt::LeftButton);
    EXPECT_EQ(info, "MULTIPLE FILES SELECTED, WILL USE DEFAULT BACKUP NAMES.");

    QString done;
    whenModal([&](QWidget* pw) {
        ASSERT_EQ(pw->objectName(), kPasswordDialog);
        auto* field = pw->findChild<QLineEdit*>(kPasswordField);
        QTest::keyClicks(field, "open sesame");
        QTest::keyClick(field, Qt::Key_Return);
        // Return has accepted the password dialog, but the command goes on after this handler
        // returns, so arming the next answer here is in time for the closing box.
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            done = box->text();
            box->button(QMessageBox::Ok)->click();
        });
    });
    QTest::mouseClick(window.findChild<QToolButton*>(kEncryptButton), Qt::LeftButton);
    // The selection is reported as the quoted folder, then each quoted name, with single spaces
    // between.
    const QString sel = '"' + QString::fromStdString(dir.string()) + "\" \"notes one.txt\" \"b\"";
    EXPECT_EQ(done, "ENCRYPTION OF " + sel + " COMPLETE.");
    // The default backup name replaces the last three characters with tlv, so "notes one.txt"
    // becomes "notes one.tlv". The backup holds the plain text from before the encryption.
    EXPECT_EQ(readString(dir / "notes one.tlv"), "alpha");
    EXPECT_EQ(readString(dir / "tlv"), "beta");  // "b" is shorter than three characters
    // The file is encrypted in place and grows by 24 bytes: the 4 of "beta" become 28.
    EXPECT_EQ(readString(dir / "b").size(), 4u + 24u);
    // The backup option goes off once the command has used it.
    EXPECT_FALSE(window.findChild<QCheckBox*>(kBackupBox)->isChecked());
}

// A short message still shows its whole title, and the backup-name box
// opens below the main window's strip instead of over the file label.
TEST(RealDialogs, BoxesFitTheirTitleAndTheInputBoxLeavesTheStripInView)
{
    app::QtPrompter prompter;
    app::MainWindow window(prompter);
    window.show();

    int boxWidth = 0, titleWidth = 0;
    whenModal([&](QWidget* w) {
        boxWidth = w->width();
        // The title's width is estimated with the box's own font. The message is just "OK.", so
        // the text alone would not make the box wide enough for its title.
        titleWidth = QFontMetrics(w->font()).horizontalAdvance(w->windowTitle());
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    prompter.message(&window, ui::Prompter::Icon::Information, "TALVORIN FOR WINDOWS", "OK.",
                     ui::Prompter::Buttons::Ok);
    EXPECT_GT(boxWidth, titleWidth + 60);

    QRect box;
    whenModal([&](QWidget* w) {
        box = w->frameGeometry();
        qobject_cast<QInputDialog*>(w)->reject();
    });
    // A cancelled box gives a null string, which isNull tells apart from an empty name the user
    // confirmed.
    EXPECT_TRUE(prompter.input(&window, "INPUT BACKUP FILENAME", "prompt", "/tmp/a.tlv").isNull());
    // Frames are compared, not client areas, so the title bars count as well and the box may not
    // cover any part of the strip.
    EXPECT_GT(box.top(), window.frameGeometry().bottom());
    EXPECT_EQ(box.left(), window.frameGeometry().left());
}

// What a screen reader says of each box of the seam: the box by its title,
// the field or list in it by what it asks, the row of its buttons.
TEST(RealDialogs, EveryBoxAndItsFieldHaveAccessibleNames)
{
    ScratchDir scratch("talvorin-real");
    writeBytes(scratch.path() / "LETTER.TXT", "dear reader");
    app::QtPrompter prompter;
    app::MainWindow window(prompter);
    window.show();
    // One file, not several: with a single file selected, ticking the backup option asks for a
    // name, where two files got an information box.
    window.openGivenFiles({QString::fromStdString((scratch.path() / "LETTER.TXT").string())});
    using Icon = ui::Prompter::Icon;
    // Each case opens one box through ask and says what accessible name the box must have and how
    // many fields it must show.
    const struct {
        const char* what;
        std::function<void()> ask;
        QString box;
        int fields;  // line edits and lists
    } cases[] = {
        {"the backup name", [&] { QTest::mouseClick(window.findChild<QCheckBox*>(kBackupBox), Qt::LeftButton); },
         "INPUT BACKUP FILENAME", 1},
        {"a list choice", [&] { prompter.choice(&window, "CHOOSE ONE", "WHICH ONE?", {"a", "b"}, "a"); },
         "CHOOSE ONE", 1},
        {"an identity file's passphrase", [&] { prompter.identityPassphrase(&window, "/tmp/id_ed25519", false); },
         "TALVORIN FOR WINDOWS", 1},
        {"a message", [&] { prompter.error(&window, "TALVORIN FOR WINDOWS", "DISK FULL."); }, "TALVORIN FOR WINDOWS", 0},
        {"a question with named buttons",
         [&] { prompter.askButtons(&window, Icon::Question, "TALVORIN FOR WINDOWS", "WHICH WAY?", {"&One", "&Two"}, 0); },
         "TALVORIN FOR WINDOWS", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString boxName;
        QStringList unnamed;
        int fields = 0;
        whenModal([&](QWidget* w) {
            boxName = w->accessibleName();
            for (QWidget* f : w->findChildren<QWidget*>()) {
                const bool field = qobject_cast<QLineEdit*>(f) || qobject_cast<QComboBox*>(f);
                // Dialogs may hold hidden children, which a user never meets, so those are left
                // out. A button row must have a name as well, but just line edits and combo boxes
                // add to the count.
                if (!f->isVisible() || !(field || qobject_cast<QDialogButtonBox*>(f)))
                    continue;
                fields += field;
                if (f->accessibleName().isEmpty())
                    unnamed << f->metaObject()->className();
            }
            // Rejecting closes any of these boxes without choosing anything, which lets ask()
            // return.
            qobject_cast<QDialog*>(w)->reject();
        });
        c.ask();
        EXPECT_EQ(boxName, c.box);
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
        EXPECT_EQ(fields, c.fields);
    }
    EXPECT_FALSE(window.findChild<QCheckBox*>(kBackupBox)->isChecked()) << "a cancelled name leaves the option off";
}

// The dialog for key files starts where it is told and lists hidden files
// and folders, so ~/.ssh is reached without typing it.
TEST(RealDialogs, AKeyFileDialogListsHiddenFolders)
{
    ScratchDir scratch("talvorin-real");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / ".ssh");
    writeBytes(dir / "visible.txt", "x");
    app::QtPrompter prompter;
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden listed" : "hidden not asked for");
        QString started;
        QStringList listed;
        whenModal([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr);
            started = fd->directory().absolutePath();
            // Qt's own name for the file list in its dialog, so this too depends on the dialog not
            // being the native one.
            auto* view = fd->findChild<QListView*>("listView");
            ASSERT_NE(view, nullptr);
            // The folder is read on a thread of the dialog's own.
            for (int i = 0; i < 200 && view->model()->rowCount(view->rootIndex()) < (hidden ? 2 : 1); ++i)
                QTest::qWait(10);
            // The loop above stops as soon as the expected number of rows is there, after about
            // two seconds at most. This extra wait gives an unwanted row, such as .ssh when hidden
            // files were not asked for, time to turn up.
            QTest::qWait(50);
            // The model is a tree of the file system, so rows are counted and read under the
            // view's root, the folder shown.
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
            fd->reject();
        });
        EXPECT_TRUE(prompter.openFile(nullptr, "age Identity File", {"*.* (*)"},
                                      {QString::fromStdString(dir.string()), hidden})
                        .empty());
        EXPECT_EQ(started, QString::fromStdString(dir.string()));
        listed.sort();
        EXPECT_EQ(listed, hidden ? QStringList({".ssh", "visible.txt"}) : QStringList({"visible.txt"}));
    }
}

// 400 selected files: the delete question and the second wipe question
// list the first names and count the rest, and each box, buttons and all,
// stays within the screen. A text no list rule shortens (one very long
// message) is cut to fit and shown whole in the scrolled detail.
TEST(RealDialogs, EveryBoxStaysWithinTheScreen)
{
    ScratchDir scratch("talvorin-real");
    const fs::path& dir = scratch.path();
    QStringList files;
    for (int i = 0; i < 400; ++i) {
        // Counting from 1000 gives all names four digits and the same length, so 1000.txt comes
        // first and 1399.txt last in text order as well.
        const std::string name = "a rather long file name " + std::to_string(1000 + i) + ".txt";
        writeBytes(dir / name, "x");
        files << QString::fromStdString((dir / name).string());
    }
    app::QtPrompter prompter;
    app::MainWindow window(prompter);
    window.show();
    window.openGivenFiles(files);
    ASSERT_EQ(window.state().selection.names.size(), 400u);
    const QRect room = window.screen()->availableGeometry();

    struct Seen { QString text; QRect frame; };
    std::vector<Seen> seen;
    auto answer = [&](QMessageBox::StandardButton button) {
        // The button is captured by value because the parameter is gone by the time the handler
        // runs; seen outlives it and is captured by reference.
        return [&seen, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            seen.push_back({box->text(), box->frameGeometry()});
            box->button(button)->click();
        };
    };
    whenModal(answer(QMessageBox::No));
    window.findChild<QAction*>(kDeleteAction)->trigger();
    // A wipe asks twice. Yes to the first question brings up the second, whose No is armed from
    // inside the first handler and ends the command.
    whenModal([&](QWidget* w) {
        answer(QMessageBox::Yes)(w);
        whenModal(answer(QMessageBox::No));
    });
    QTest::mouseClick(window.findChild<QToolButton*>(kWipeButton), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 3u);
    // The delete question and the second wipe question list the files. The first wipe question,
    // seen[1], is not checked for names.
    for (const Seen& s : {seen[0], seen[2]}) {
        // The number of names left out is not fixed here, so any count is accepted.
        EXPECT_TRUE(s.text.contains(QRegularExpression(" \u2026 AND \\d+ MORE FILES"))) << s.text.toStdString();
        EXPECT_TRUE(s.text.contains("\"a rather long file name 1000.txt\"")) << s.text.toStdString();
        EXPECT_LE(s.frame.height(), room.height()) << s.text.toStdString();
    }
    // Both commands were answered No in the end, so even the last file must still be there.
    EXPECT_TRUE(fs::exists(dir / "a rather long file name 1399.txt"));

    // One unbroken word, with no names to leave out and no spaces to wrap at.
    const QString huge = QString(20000, QLatin1Char('W'));
    QRect frame;
    QString shown, detail;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        frame = box->frameGeometry();
        shown = box->text();
        detail = box->detailedText();
        box->button(QMessageBox::Ok)->click();
    });
    prompter.error(&window, "TALVORIN FOR WINDOWS", huge);
    EXPECT_LE(frame.height(), room.height());
    // The visible text is a shortened form that ends in an ellipsis, while the detail must keep
    // all 20000 characters.
    EXPECT_LT(shown.size(), huge.size());
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" \u2026")));
    EXPECT_EQ(detail, huge);
}

}  // namespace
}  // namespace talvorin::testing
