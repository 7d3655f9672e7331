#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QAction>
#include <functional>
#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "app/qtprompter.h"
#include "notepad/notepadwindow.h"
#include "support/scratch.h"
#include "support/whenmodal.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

void typeName(QWidget* w, const fs::path& dir, const QString& name)
{
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    fd->setDirectory(QString::fromStdString(dir.string()));
    auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Qt's own save dialog shows a proposed name that is not UTF-8 in a lossy
// spelling and, accepted as offered, gives that spelling back: the seam
// gives the proposed file's bytes instead. A name typed there stays itself.
TEST(RealNotepadDialogs, TheSaveDialogKeepsAProposedNamesBytes)
{
    ScratchDir scratch("talvorin-realpad");
    const fs::path& dir = scratch.path();
    writeBytes(dir / "bad\xff\xfe.txt", "old");
    const struct {
        fs::path suggested;
        QString typed;  // null: accepted as offered
        fs::path chosen;
    } cases[] = {
        {dir / "bad\xff\xfe.txt", {}, dir / "bad\xff\xfe.txt"},
        {dir / "bad\xff\xfe.txt", "other.txt", dir / "other.txt"},
        {dir / "\xc3\xa9t\xc3\xa9.txt", {}, dir / "\xc3\xa9t\xc3\xa9.txt"},
        {dir / "\xc3\xa9t\xc3\xa9.txt", QString::fromUtf8("\xef\xbf\xbd.txt"), dir / "\xef\xbf\xbd.txt"},
    };
    app::QtPrompter prompter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        whenModal([&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            if (!c.typed.isNull())
                edit->setText(c.typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        EXPECT_EQ(prompter.saveFile(nullptr, "Save As", {"*.* (*)"}, c.suggested), c.chosen);
    }
    EXPECT_EQ(readString(dir / "bad\xff\xfe.txt"), "old");
}

// "New" through the notepad's own real dialog: a typed name that does not
// exist is accepted and made a file. Saving over it goes through the real
// save dialog, which leaves the overwrite question to the notepad.
TEST(RealNotepadDialogs, NewThenSaveOverAnExistingFile)
{
    ScratchDir scratch("talvorin-realpad");
    const fs::path& dir = scratch.path();
    writeBytes(dir / "kept.txt", "old");

    app::QtPrompter prompter;
    app::MainWindow window(prompter);
    window.show();
    QTest::mouseClick(window.findChild<QToolButton*>(kPadOnButton), Qt::LeftButton);
    notepad::NotepadWindow* pad = window.notepad();
    ASSERT_NE(pad, nullptr);

    QString dialogName;
    QStringList filters;
    whenModal([&](QWidget* w) {
        dialogName = w->objectName();
        filters = qobject_cast<QFileDialog*>(w)->nameFilters();
        typeName(w, dir, "fresh.txt");
    });
    pad->findChild<QAction*>(kNotepadNewAction)->trigger();
    EXPECT_EQ(dialogName, kFileDialog);
    EXPECT_EQ(filters, (QStringList{"*.* (*)", "*.txt (*.txt)", "*.wri (*.wri)", "*.doc (*.doc)"}));
    EXPECT_TRUE(fs::exists(dir / "fresh.txt"));
    EXPECT_EQ(pad->windowTitle(), "TALVORIN NOTEPAD: " + QString::fromStdString((dir / "fresh.txt").string()));

    QTest::keyClicks(pad->activeBox(), "typed");
    QString question;
    whenModal([&](QWidget* w) {
        typeName(w, dir, "kept.txt");
        whenModal([&](QWidget* q) {
            auto* box = qobject_cast<QMessageBox*>(q);
            ASSERT_NE(box, nullptr);
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
    });
    pad->findChild<QAction*>(kNotepadSaveAction)->trigger();
    EXPECT_EQ(question, "Overwrite " + QString::fromStdString((dir / "kept.txt").string()) + "?");
    EXPECT_EQ(readString(dir / "kept.txt"), "typed");
}

// Enter presses the focused button, which is the default one.
void pressEnter(QWidget* dialog)
{
    QWidget* focus = dialog->focusWidget();
    QTest::keyClick(focus ? focus : dialog, Qt::Key_Return);
}

// The trap of a file too large for the notepad: PAD ON empties the notepad,
// and Enter, Enter after SAVE used to replace the file with what was typed.
// Now the dialog proposes no name, and chosen anyway, the file is asked
// about with No as the default.
TEST(RealNotepadDialogs, EnterEnterAfterATooLargeFileReplacesNothing)
{
    ScratchDir scratch("talvorin-realpad");
    const fs::path& dir = scratch.path();
    writeBytes(dir / "big.txt", std::string(40000, 'b'));

    app::QtPrompter prompter;
    app::MainWindow window(prompter);
    window.show();
    window.openGivenFiles({QString::fromStdString((dir / "big.txt").string())});
    QString report;
    whenModal([&](QWidget* w) {
        report = qobject_cast<QMessageBox*>(w)->text();
        pressEnter(w);
    });
    QTest::mouseClick(window.findChild<QToolButton*>(kPadOnButton), Qt::LeftButton);
    EXPECT_EQ(report, "SELECTED FILE IS TOO LARGE FOR NOTEPAD.");
    notepad::NotepadWindow* pad = window.notepad();
    ASSERT_NE(pad, nullptr);
    QTest::keyClicks(pad->activeBox(), "note");

    QString proposedDirectory;
    QString proposedName = "unset";
    bool stillOpen = false;
    QString question;
    bool defaultIsNo = false;
    bool askedAgain = false;
    whenModal([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        proposedDirectory = fd->directory().absolutePath();
        auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        proposedName = edit->text();
        QTest::keyClick(edit, Qt::Key_Return);  // no name: nothing is accepted
        stillOpen = fd->isVisible();
        typeName(w, dir, "big.txt");  // the user names it anyway
        whenModal([&](QWidget* q) {
            auto* box = qobject_cast<QMessageBox*>(q);
            ASSERT_NE(box, nullptr);
            question = box->text();
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            pressEnter(q);
            whenModal([&](QWidget* again) {
                askedAgain = qobject_cast<QFileDialog*>(again) != nullptr;
                qobject_cast<QDialog*>(again)->reject();
            });
        });
    });
    QTest::mouseClick(window.findChild<QToolButton*>(kSaveButton), Qt::LeftButton);
    EXPECT_EQ(proposedDirectory, QString::fromStdString(dir.string()));
    EXPECT_EQ(proposedName, "");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(question, "Overwrite " + QString::fromStdString((dir / "big.txt").string()) + "?");
    EXPECT_TRUE(defaultIsNo);
    EXPECT_TRUE(askedAgain);  // No: the dialog comes back
    EXPECT_TRUE(readString(dir / "big.txt") == std::string(40000, 'b')) << "big.txt was replaced";
}

}  // namespace
}  // namespace talvorin::testing

namespace talvorin::testing {
namespace {

// Fonts through the real dialog: it starts at the box's font, offers
// scalable fonts and only what the notepad applies (name, style, size: no
// effects, no writing system), and a cancel leaves the box as it was.
TEST(RealNotepadDialogs, TheFontDialogStartsAtTheBoxFontAndCancelKeepsIt)
{
    app::QtPrompter prompter;
    app::MainWindow window(prompter);
    window.show();
    QTest::mouseClick(window.findChild<QToolButton*>(kPadOnButton), Qt::LeftButton);
    notepad::NotepadWindow* pad = window.notepad();
    ASSERT_NE(pad, nullptr);
    QFont start(QStringLiteral("Liberation Serif"));
    start.setPointSizeF(13);
    pad->activeBox()->setFont(start);

    QString name;
    QString family;
    bool scalable = false;
    QStringList unapplied, shownLabels;
    int lists = 0;
    int sampleHeight = 0;
    whenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFontDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        name = dialog->objectName();
        family = dialog->currentFont().family();
        scalable = dialog->testOption(QFontDialog::ScalableFonts);
        for (QWidget* c : dialog->findChildren<QWidget*>()) {
            if (!c->isVisible())
                continue;
            if (qobject_cast<QCheckBox*>(c) || qobject_cast<QComboBox*>(c))
                unapplied << c->metaObject()->className();
            if (auto* label = qobject_cast<QLabel*>(c))
                shownLabels << label->text();
            if (auto* list = qobject_cast<QListView*>(c))
                lists += list->model()->rowCount() > 0;
        }
        if (auto* sample = dialog->findChild<QLineEdit*>("qt_fontDialog_sampleEdit"))
            sampleHeight = sample->height();
        dialog->setCurrentFont(QFont(QStringLiteral("Liberation Mono"), 20));
        dialog->reject();
    });
    pad->findChild<QAction*>(kFontsAction)->trigger();
    EXPECT_EQ(name, kFileDialog);
    EXPECT_EQ(family, "Liberation Serif");
    EXPECT_TRUE(scalable);
    EXPECT_TRUE(unapplied.isEmpty()) << unapplied.join(' ').toStdString();
    EXPECT_EQ(shownLabels, (QStringList{"&Font", "Font st&yle", "&Size"}));
    EXPECT_EQ(lists, 3);  // family, style, size
    EXPECT_GT(sampleHeight, 30);  // the sample keeps its room
    EXPECT_EQ(pad->activeBox()->font(), start);

    whenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFontDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentFont(QFont(QStringLiteral("Liberation Mono"), 20));
        dialog->accept();
    });
    pad->findChild<QAction*>(kFontsAction)->trigger();
    EXPECT_EQ(pad->activeBox()->font().family(), "Liberation Mono");
    EXPECT_DOUBLE_EQ(pad->activeBox()->font().pointSizeF(), 20);
}

}  // namespace
}  // namespace talvorin::testing
