#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <vector>

#include "app/windowfixture.h"
#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "support/expected.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

using cipher::Direction;
using cipher::Mode;

// Takes strings and passes them on to the support function that works on Bytes. The qualified name
// is needed: within this unnamed namespace the plain name finds this function first and hides the
// other, so tests that need the Bytes form write testing:: as well.
std::string encryptedForm(const std::string& plain, const std::string& password, Mode mode)
{
    const Bytes out = testing::encryptedForm(bytesOf(plain), bytesOf(password), mode);
    return std::string(out.begin(), out.end());
}

class CryptCommands : public WindowTest {};

// Types a password twice into the real dialog, in mask mode.
void typeMaskedTwice(const QString& password)
{
    // This works only while the dialog is open, so callers start it from a timer. A failed ASSERT
    // leaves just this function and not the test that queued it.
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(dlg->objectName(), kPasswordDialog);
    QTest::mouseClick(dlg->findChild<QRadioButton*>(kPasswordMaskOption), Qt::LeftButton);
    auto* field = dlg->findChild<QLineEdit*>(kPasswordField);
    QTest::keyClicks(field, password);
    QTest::keyClick(field, Qt::Key_Return);  // first entry, then the re-enter prompt
    QTest::keyClicks(field, password);
    QTest::keyClick(field, Qt::Key_Return);  // validated: the dialog closes
}

TEST_F(CryptCommands, RoundTripThroughTheRealWindowAndPasswordDialog)
{
    const std::string a = "first file\r\nwith lines\r\n", b = std::string(70000, 'x') + "tail", c = "";
    write("a.txt", a);
    write("my notes.txt", b);
    write("c.bin", c);
    select({"a.txt", "my notes.txt", "c.bin"});
    // A name with a blank is quoted on screen, so it reads as one name.
    const QString shown = QString::fromStdString(dir.string()) + " a.txt \"my notes.txt\" c.bin";
    EXPECT_EQ(find<QLabel>(kFileLabel)->text(), shown);

    prompter.realPasswordDialog().ok();
    bool typed = false;
    QTimer::singleShot(0, [&] { typeMaskedTwice("Secret 7"); typed = true; });
    click(kEncryptButton);
    ASSERT_TRUE(typed);

    const QString quoted = '"' + QString::fromStdString(dir.string()) + "\" \"a.txt\" \"my notes.txt\" \"c.bin\"";
    EXPECT_EQ(prompter.messages().back(), "ENCRYPTION OF " + quoted + " COMPLETE.");
    EXPECT_EQ(read(dir / "a.txt"), encryptedForm(a, "Secret 7", Mode::Full));
    EXPECT_EQ(read(dir / "my notes.txt"), encryptedForm(b, "Secret 7", Mode::Full));
    EXPECT_EQ(read(dir / "c.bin"), std::string(cipher::kFullTrailer));
    EXPECT_FALSE(std::filesystem::exists(dir / "SEtemp.bfr"));

    // c.bin is now the trailer alone, and decrypts back to the empty file.
    prompter.realPasswordDialog().ok();
    QTimer::singleShot(0, [&] { typeMaskedTwice("Secret 7"); });
    click(kDecryptButton);
    EXPECT_EQ(prompter.messages().back(), "DECRYPTION OF " + quoted + " COMPLETE.");
    EXPECT_EQ(read(dir / "a.txt"), a);
    EXPECT_EQ(read(dir / "my notes.txt"), b);
    EXPECT_EQ(read(dir / "c.bin"), c);
    EXPECT_TRUE(find<QToolButton>(kEncryptButton)->isVisible());
    EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
}

TEST_F(CryptCommands, EncryptUsesTheModeTheControlsShowAndBeeps)
{
    write("t.txt", "Hello, World!\n");
    select({"t.txt"});
    QTest::mouseClick(find<QRadioButton>(kTextModeOption), Qt::LeftButton);
    const int beeps = prompter.beeps;
    prompter.password("pw").ok();
    click(kEncryptButton);
    EXPECT_EQ(read(dir / "t.txt"), encryptedForm("Hello, World!\n", "pw", Mode::Text));
    EXPECT_EQ(prompter.beeps, beeps + 1);
    EXPECT_EQ(prompter.messages().back(), "ENCRYPTION OF \"" + QString::fromStdString((dir / "t.txt").string()) + "\" COMPLETE.");
}

TEST_F(CryptCommands, DecryptTakesEachFilesModeAndReportsARefusalInTheMiddle)
{
    write("t.txt", encryptedForm("text mode file", "pw", Mode::Text));
    write("plain.txt", "never encrypted, long enough to check");
    write("f.bin", encryptedForm("full mode file", "pw", Mode::Full));
    select({"t.txt", "plain.txt", "f.bin"});
    const std::size_t from = prompter.asked.size();
    prompter.ok().password("pw").ok();
    click(kDecryptButton);
    const QStringList m = prompter.messages();
    ASSERT_EQ(m.size(), 2);
    // The refusal names its file and comes before the password is asked.
    EXPECT_EQ(m[0].toStdString(), '"' + (dir / "plain.txt").string() + "\": " + std::string(cipher::kNoTrailerRefusal));
    ASSERT_EQ(prompter.asked.size(), from + 3);
    EXPECT_EQ(prompter.asked[from].icon, ui::Prompter::Icon::Stop);
    EXPECT_EQ(prompter.asked[from + 1].kind, ScriptedPrompter::Asked::Password);
    EXPECT_TRUE(m[1].startsWith("DECRYPTION OF ") && m[1].endsWith(" \"t.txt\" \"plain.txt\" \"f.bin\" COMPLETE."))
        << m[1].toStdString();
    EXPECT_EQ(read(dir / "t.txt"), "text mode file");
    EXPECT_EQ(read(dir / "f.bin"), "full mode file");
    EXPECT_EQ(read(dir / "plain.txt"), "never encrypted, long enough to check");
    EXPECT_EQ(state().mode, Mode::Full);  // a decryption never moves the mode controls
}

// Files DECRYPT cannot take are named in one stop box before the password
// is asked; a selection of none it can take asks nothing at all.
TEST_F(CryptCommands, RefusedFilesAreNamedOnceBeforeThePassword)
{
    write("p1.txt", "never encrypted, long enough to check");
    write("short", "abc");
    write("t.txt", encryptedForm("text mode file", "pw", Mode::Text));
    select({"p1.txt", "short", "t.txt"});
    std::size_t from = prompter.asked.size();
    prompter.ok().password("pw").ok();
    click(kDecryptButton);
    ASSERT_EQ(prompter.asked.size(), from + 3);
    EXPECT_EQ(prompter.asked[from].icon, ui::Prompter::Icon::Stop);
    EXPECT_EQ(prompter.asked[from].text.toStdString(),
              '"' + (dir / "p1.txt").string() + "\": " + std::string(cipher::kNoTrailerRefusal) + "\n\"" +
                  (dir / "short").string() + "\": " + std::string(cipher::kTooShortRefusal));
    EXPECT_EQ(prompter.asked[from + 1].kind, ScriptedPrompter::Asked::Password);
    EXPECT_TRUE(prompter.asked[from + 2].text.endsWith(" \"p1.txt\" \"short\" \"t.txt\" COMPLETE."))
        << prompter.asked[from + 2].text.toStdString();
    EXPECT_EQ(read(dir / "t.txt"), "text mode file");

    select({"p1.txt", "short"});
    from = prompter.asked.size();
    prompter.ok();
    click(kDecryptButton);
    ASSERT_EQ(prompter.asked.size(), from + 1);
    EXPECT_EQ(prompter.asked[from].icon, ui::Prompter::Icon::Stop);
}

// Backups under default names for several files, one of which is refused:
// the one left is still asked about before its backup replaces a file.
TEST_F(CryptCommands, TheFileLeftAfterARefusalIsAskedAboutItsBackup)
{
    write("p.txt", "never encrypted, long enough to check");
    write("t.txt", encryptedForm("text mode file", "pw", Mode::Text));
    write("t.tlv", "user's file");
    select({"p.txt", "t.txt"});
    prompter.ok();  // several files: default names
    QTest::mouseClick(find<QCheckBox>(kBackupBox), Qt::LeftButton);
    const std::size_t from = prompter.asked.size();
    prompter.ok().no();
    click(kDecryptButton);
    ASSERT_EQ(prompter.asked.size(), from + 2);
    EXPECT_EQ(prompter.asked[from + 1].text,
              '"' + QString::fromStdString((dir / "t.tlv").string()) + "\" ALREADY EXISTS, OVERWRITE?");
    EXPECT_EQ(read(dir / "t.tlv"), "user's file");
    EXPECT_EQ(read(dir / "t.txt"), encryptedForm("text mode file", "pw", Mode::Text));
}

// An encrypted file is encrypted again only when the user says so; of
// several, No skips that one and the rest go ahead.
TEST_F(CryptCommands, EncryptingAnEncryptedFileAsksFirst)
{
    const std::string once = encryptedForm("secret", "pw", Mode::Full);
    write("done.txt", once);
    write("new.txt", "plain");
    select({"done.txt", "new.txt"});
    const std::size_t from = prompter.asked.size();
    prompter.no().password("pw").ok();
    click(kEncryptButton);
    ASSERT_EQ(prompter.asked.size(), from + 3);
    EXPECT_EQ(prompter.asked[from].text,
              '"' + QString::fromStdString((dir / "done.txt").string()) +
                  "\" IS ALREADY ENCRYPTED (FULL MODE). ENCRYPT IT AGAIN?");
    EXPECT_EQ(prompter.asked[from].buttons, ui::Prompter::Buttons::YesNoCancel);
    EXPECT_EQ(prompter.asked[from].defaultAnswer, ui::Prompter::Answer::No);
    EXPECT_EQ(read(dir / "done.txt"), once);
    EXPECT_EQ(read(dir / "new.txt"), encryptedForm("plain", "pw", Mode::Full));
}

TEST_F(CryptCommands, NothingSelectedOrPasswordCancelledChangesNothing)
{
    // With no file selected, neither command gets as far as asking for a password.
    click(kDecryptButton);
    click(kEncryptButton);
    EXPECT_TRUE(prompter.asked.empty());

    write("a.txt", "data");
    select({"a.txt"});
    prompter.input(QString::fromStdString((dir / "a.bak").string()));
    QTest::mouseClick(find<QCheckBox>(kBackupBox), Qt::LeftButton);
    // The command ends at the password prompt, before any file is written. The option for a backup
    // stays on in that case, whereas a finished command switches it off, so the user can start
    // again without choosing the name anew.
    prompter.password("");
    click(kEncryptButton);
    EXPECT_EQ(read(dir / "a.txt"), "data");
    EXPECT_TRUE(find<QCheckBox>(kBackupBox)->isChecked());
    EXPECT_TRUE(state().backup);
    EXPECT_TRUE(find<QToolButton>(kEncryptButton)->isVisible());
}

TEST_F(CryptCommands, FailedFileIsReportedAndTheCloseSaysSo)
{
    write("ok.txt", "fine");
    // No file missing.txt was ever written, so its turn fails while ok.txt goes through normally.
    // One failure does not undo or stop the others, and the closing message counts it as 1 of 2.
    select({"ok.txt", "missing.txt"});
    prompter.password("pw").ok().ok();
    click(kEncryptButton);
    const QStringList m = prompter.messages();
    ASSERT_EQ(m.size(), 2);
    EXPECT_TRUE(m[0].contains("missing.txt")) << m[0].toStdString();
    EXPECT_TRUE(m[0].contains("NO SUCH FILE OR DIRECTORY"));
    EXPECT_TRUE(m[1].endsWith("NOT COMPLETE: 1 OF 2 FILES FAILED.")) << m[1].toStdString();
    EXPECT_EQ(read(dir / "ok.txt"), encryptedForm("fine", "pw", Mode::Full));
}

TEST_F(CryptCommands, PasswordOutsideTheCharacterSetIsRefused)
{
    write("a.txt", "data");
    select({"a.txt"});
    // The umlauts have code points below U+0100 and fit in one byte each. U+0100 is the first that
    // does not, and that one character is enough to have the whole password refused.
    prompter.password(QString::fromUtf8("pässwörd\u0100")).ok();
    click(kEncryptButton);
    EXPECT_TRUE(prompter.messages().back().startsWith("THE PASSWORD HOLDS A CHARACTER"));
    EXPECT_EQ(read(dir / "a.txt"), "data");
}

// "^" in text mode and "\u00ff" in full mode make every key-table entry 0,
// "U" in full mode and "/" in text mode keep the key on a few shifts:
// encryption refuses them before any file is touched, decryption takes them.
TEST_F(CryptCommands, PasswordThatChangesNothingIsRefusedForEncryption)
{
    const QString nothing = "THIS PASSWORD DOES NOT CHANGE THE TEXT IN THIS MODE. PLEASE USE ANOTHER PASSWORD.";
    struct Case { const char* option; QString password; QString message; } cases[] = {
        {kTextModeOption, QStringLiteral("^^"), nothing},
        {kFullModeOption, QString(QChar(0xff)), nothing},
        {kFullModeOption, QStringLiteral("U"), QString::fromStdString(cipher::passwordBarelyChanges(67))},
        {kTextModeOption, QStringLiteral("////"), QString::fromStdString(cipher::passwordBarelyChanges(50))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        write("a.txt", "stays readable");
        select({"a.txt"});
        QTest::mouseClick(find<QRadioButton>(c.option), Qt::LeftButton);
        prompter.password(c.password).ok();
        click(kEncryptButton);
        ASSERT_EQ(prompter.messages().size(), 1);
        EXPECT_EQ(prompter.messages().back(), c.message);
        EXPECT_EQ(prompter.asked.back().icon, ui::Prompter::Icon::Exclamation);
        EXPECT_EQ(read(dir / "a.txt"), "stays readable");
        EXPECT_TRUE(find<QToolButton>(kEncryptButton)->isVisible());
        EXPECT_TRUE(prompter.queue.empty());
        prompter.asked.clear();
    }

    // Decrypting with such a password is harmless and goes ahead.
    write("t.txt", "plain-TEXT METHOD/QZ-TALVORIN");
    select({"t.txt"});
    prompter.password(QStringLiteral("^")).ok();
    click(kDecryptButton);
    EXPECT_EQ(read(dir / "t.txt"), "plain");
    EXPECT_TRUE(prompter.messages().back().startsWith("DECRYPTION OF "));
}

TEST_F(CryptCommands, OverlengthPasswordTrimmedThroughTheRealDialog)
{
    write("a.txt", "data");
    select({"a.txt"});
    // One character more than the limit is enough to bring up the question.
    const QString typed(502, 'k');
    // The yes accepts the trimming and the ok closes the completion message. The file must then
    // match a password of exactly 501 characters.
    prompter.realPasswordDialog().yes().ok();
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        auto* field = dlg->findChild<QLineEdit*>(kPasswordField);
        field->setText(typed);  // display mode: the field is the password
        QTest::keyClick(field, Qt::Key_Return);
    });
    click(kEncryptButton);
    EXPECT_EQ(prompter.messages().front(), "PASSWORD OVERLENGTH. TRIM TO THE FIRST 501 CHARACTERS?");
    EXPECT_EQ(read(dir / "a.txt"), encryptedForm("data", std::string(501, 'k'), Mode::Full));
}

TEST_F(CryptCommands, SecondCommandDuringARunningOneIsIgnored)
{
    // The file has to be large enough for the timer below to fire while the command is still
    // running. If it never did, the check that tries is above 0 would fail instead of letting the
    // test pass with nothing tried.
    const std::string big(3'000'000, 'q');
    write("big.bin", big);
    select({"big.bin"});
    QTest::mouseClick(find<QCheckBox>(kShareCpuBox), Qt::LeftButton);
    prompter.password("pw").ok();

    // A second top-level window of the program (standing in for the
    // notepad) is held as well.
    QWidget notepad;
    auto* notepadButton = new QPushButton("save", &notepad);
    int notepadClicks = 0;
    QObject::connect(notepadButton, &QPushButton::clicked, [&] { ++notepadClicks; });
    // The second window is held back only because it is made known to the guard here.
    window->guard().addWindow(&notepad);
    notepad.show();

    int tries = 0;
    bool sawWorking = false;
    const int beepsBefore = prompter.beeps;
    QTimer poke;
    // The timer can also fire before the command starts working, when clicks would still have
    // their normal effect, so each round first asks the guard whether it is busy.
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (!window->guard().busy())
            return;
        // Each round makes six attempts, three triggers and three mouse clicks, of which only the
        // clicks beep when dropped. Five rounds would thus give 15 beeps, and the command's own
        // makes 16.
        ++tries;
        sawWorking = sawWorking || find<QWidget>(kWorkingPanel)->isVisible();
        trigger(kDecryptAction);
        trigger(kEncryptAction);
        trigger(kOpenAction);
        QTest::mouseClick(find<QToolButton>(kOpenButton), Qt::LeftButton);
        QTest::mouseClick(find<QRadioButton>(kTextModeOption), Qt::LeftButton);
        QTest::mouseClick(notepadButton, Qt::LeftButton);
    });
    poke.start(0);
    click(kEncryptButton);
    poke.stop();

    EXPECT_GT(tries, 0);
    EXPECT_TRUE(sawWorking);
    EXPECT_EQ(notepadClicks, 0);
    // One beep per dropped click (three each round), and the command's own.
    EXPECT_EQ(prompter.beeps, beepsBefore + 3 * tries + 1);
    // The same click now counts, which shows that the hold is lifted when the command ends. The
    // dropped clicks were not saved up either, since the count goes from 0 to 1.
    QTest::mouseClick(notepadButton, Qt::LeftButton);
    EXPECT_EQ(notepadClicks, 1);
    // Every round clicked the text-mode option, so a mode that is still Full confirms that those
    // clicks did nothing.
    EXPECT_EQ(state().mode, Mode::Full);
    EXPECT_EQ(prompter.messages().size(), 1);
    EXPECT_EQ(read(dir / "big.bin"), encryptedForm(big, "pw", Mode::Full));
}

// Started from the keyboard, a command gives the focus back to its button
// (hidden while working), so the next key does not land on BACKUP FILE.
// Enter presses a focused button as Space does.
TEST_F(CryptCommands, KeyboardStartedCommandGivesTheFocusBack)
{
    write("a.txt", "data");
    select({"a.txt"});
    QApplication::setActiveWindow(window.get());
    auto* encrypt = find<QToolButton>(kEncryptButton);
    encrypt->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), encrypt);

    prompter.password("pw").ok();
    QTest::keyClick(encrypt, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), encrypt);
    // Encrypted already: asked first, and Yes encrypts it again.
    prompter.yes().password("pw").ok();
    QTest::keyClick(encrypt, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), encrypt);

    EXPECT_EQ(prompter.messages().size(), 3);
    EXPECT_FALSE(find<QCheckBox>(kBackupBox)->isChecked());
    const Bytes once = testing::encryptedForm(bytesOf("data"), bytesOf("pw"), Mode::Full);
    EXPECT_EQ(readBytes(dir / "a.txt"), testing::encryptedForm(once, bytesOf("pw"), Mode::Full));
}

}  // namespace
}  // namespace talvorin::testing
