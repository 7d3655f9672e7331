// The window's age commands with queued answers: encryption with a
// passphrase, DECRYPT of age files (passphrase and identity file), a wrong
// passphrase and a damaged file in stop boxes of their own, conversion of
// legacy files, age text through the clipboard, and the password dialog
// taking a passphrase of any text.

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>

#include <map>
#include <mutex>
#include <set>

#include "age/age.h"
#include "common/workers.h"
#include "cipher/trailer.h"
#include "jobs/filecommands.h"
#include "app/commands/agecommands.h"
#include "app/windowfixture.h"
#include "notepad/notepadwindow.h"
#include "password/passworddialog.h"
#include "support/expected.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

using cipher::Mode;

// The passphrase mixes blanks with characters of two and three UTF-8 bytes. U+2603 does not fit in
// a single byte, so the tests also show that the text reaches the age code as UTF-8 and not as one
// byte per character.
const QString kPassphrase = QString::fromUtf8("s\xc3\xa9same \xe2\x98\x83 ouvre-toi");

Bytes utf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return Bytes(b.begin(), b.end());
}

// Decrypts without the window, so that the sealed bytes are checked apart from the command that
// made them. The identity list is empty and the passphrase comes through the callback. A failure
// is recorded with its message and the result is then empty, so a caller's comparison with
// non-empty text fails too, but the test goes on.
Bytes opened(const Bytes& file, const QString& passphrase)
{
    // The callback holds a reference to these bytes and copies them into a new Secret whenever it
    // is called, so they must live until decryptBuffer has returned.
    const Bytes p = utf8(passphrase);
    auto out = age::decryptBuffer(file, {}, [&] { return std::optional<age::Secret>(age::Secret::copyOf(p)); });
    EXPECT_TRUE(out) << out.message();
    return out ? out.value() : Bytes();
}

class AgeCommands : public WindowTest {
protected:
    // The path of the identity file is kept in QSettings and so outlives the window. It is removed
    // before and after each test, or a key chosen in one test would still be in force in the next,
    // and the stop box for a missing identity could not be checked.
    void SetUp() override
    {
        WindowTest::SetUp();
        forgetIdentityFile();
    }
    void TearDown() override
    {
        forgetIdentityFile();
        WindowTest::TearDown();
    }
    static void forgetIdentityFile()
    {
        QSettings("talvorin", "talvorin").remove("age/identityFile");
    }
    // Whether the questions asked from `from` on were of these kinds.
    std::vector<ScriptedPrompter::Asked::Kind> kindsFrom(std::size_t from) const
    {
        // Callers note prompter.asked.size() before a command and pass it here, which leaves out
        // what was asked earlier. If nothing was asked since, the result is empty.
        std::vector<ScriptedPrompter::Asked::Kind> k;
        for (std::size_t i = from; i < prompter.asked.size(); ++i)
            k.push_back(prompter.asked[i].kind);
        return k;
    }
};

using Kind = ScriptedPrompter::Asked::Kind;

TEST_F(AgeCommands, EncryptAsAgeFileThenDecrypt)
{
    const std::string plain = std::string(70000, 'a') + "end\n";
    write("a.txt", plain);
    write("b.txt", "second\n");
    select({"a.txt", "b.txt"});
    const std::size_t from = prompter.asked.size();
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    EXPECT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Passphrase, Kind::Message}));
    const QString shown = '"' + QString::fromStdString(dir.string()) + "\" \"a.txt\" \"b.txt\"";
    EXPECT_EQ(prompter.messages().back(), "ENCRYPTION OF " + shown + " COMPLETE.");
    // Each takes the age file's name, and the selection follows.
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"a.txt.age", "b.txt.age"}));
    EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), {"a.txt.age", "b.txt.age"}));
    const Bytes sealed = readBytes(dir / "a.txt.age");
    ASSERT_EQ(age::detectFormat(sealed), age::Format::Binary);
    EXPECT_EQ(opened(sealed, kPassphrase), bytesOf(plain));

    // DECRYPT recognises them and asks the passphrase the same way; they
    // get their names back.
    const std::size_t again = prompter.asked.size();
    prompter.password(kPassphrase).ok();
    click(kDecryptButton);
    EXPECT_EQ(kindsFrom(again), (std::vector<Kind>{Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(read(dir / "a.txt"), plain);
    EXPECT_EQ(read(dir / "b.txt"), "second\n");
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(prompter.messages().back(),
              "DECRYPTION OF \"" + QString::fromStdString(dir.string()) + "\" \"a.txt.age\" \"b.txt.age\" COMPLETE.");
    EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), {"a.txt", "b.txt"}));
}

// The backup option keeps the plain file, as ENCRYPT does.
TEST_F(AgeCommands, EncryptAsAgeFileHonoursTheBackupOption)
{
    write("LETTER.TXT", "dear reader\n");
    select({"LETTER.TXT"});
    const QString backup = QString::fromStdString((dir / "LETTER.tlv").string());
    prompter.input(backup);
    QTest::mouseClick(find<QCheckBox>(kBackupBox), Qt::LeftButton);
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    EXPECT_EQ(read(dir / "LETTER.tlv"), "dear reader\n");
    EXPECT_EQ(opened(readBytes(dir / "LETTER.TXT.age"), kPassphrase), bytesOf("dear reader\n"));
    EXPECT_FALSE(state().backup) << "reset after the command, as after ENCRYPT";
}

// Each has its own stop box; the file stays as it was, nothing beside it.
TEST_F(AgeCommands, WrongPassphraseAndDamagedFileChangeNothing)
{
    write("f.txt", "the letter\n");
    select({"f.txt"});
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    const Bytes sealed = readBytes(dir / "f.txt.age");

    prompter.password("not it").ok().ok();
    click(kDecryptButton);
    const std::size_t n = prompter.asked.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(prompter.asked[n - 2].icon, ui::Prompter::Icon::Stop);
    EXPECT_EQ(prompter.asked[n - 2].text, '"' + QString::fromStdString((dir / "f.txt.age").string()) +
                                              "\": WRONG PASSPHRASE. THE FILE IS LEFT AS IT IS.");
    EXPECT_TRUE(prompter.asked[n - 1].text.contains("NOT COMPLETE")) << prompter.asked[n - 1].text.toStdString();
    EXPECT_EQ(readBytes(dir / "f.txt.age"), sealed);

    Bytes damaged = sealed;
    damaged[damaged.size() - 5] ^= 1;
    writeBytes(dir / "f.txt.age", damaged);
    prompter.password(kPassphrase).ok().ok();
    click(kDecryptButton);
    const std::size_t m = prompter.asked.size();
    EXPECT_EQ(prompter.asked[m - 2].icon, ui::Prompter::Icon::Stop);
    EXPECT_TRUE(prompter.asked[m - 2].text.contains("THE AGE FILE WAS CHANGED OR DAMAGED"))
        << prompter.asked[m - 2].text.toStdString();
    EXPECT_EQ(readBytes(dir / "f.txt.age"), damaged);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"f.txt.age"});

    // A header that does not parse asks for nothing and says it was damaged.
    Bytes header = sealed;
    const std::string text(sealed.begin(), sealed.end());
    header[text.find("\n---") + 2] = 'x';
    writeBytes(dir / "f.txt.age", header);
    const std::size_t from = prompter.asked.size();
    prompter.ok().ok();
    click(kDecryptButton);
    EXPECT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Message, Kind::Message}));
    EXPECT_TRUE(prompter.asked[from].text.contains("THE AGE FILE WAS CHANGED OR DAMAGED"))
        << prompter.asked[from].text.toStdString();
    EXPECT_EQ(readBytes(dir / "f.txt.age"), header);
}

TEST_F(AgeCommands, RecipientFilesDecryptWithTheChosenIdentityFile)
{
    const age::X25519Identity id = age::X25519Identity::generate();
    write("me.key", std::string(age::identityFileText(id, "2026-12-20T12:00:00Z").view()));
    const age::RecipientList to{std::make_shared<const age::X25519Recipient>(id.recipient())};
    auto sealed = age::encryptBuffer(bytesOf("for me\n"), to);
    ASSERT_TRUE(sealed);
    writeBytes(dir / "r.age", sealed.value());
    select({"r.age"});

    // None chosen yet: said before anything is asked or changed.
    prompter.ok();
    click(kDecryptButton);
    EXPECT_EQ(prompter.asked.back().icon, ui::Prompter::Icon::Stop);
    EXPECT_TRUE(prompter.messages().back().contains("age Identity File...")) << prompter.messages().back().toStdString();
    EXPECT_EQ(readBytes(dir / "r.age"), sealed.value());

    // A file that is no identity file is refused and not remembered.
    write("not.key", "hello\n");
    prompter.openFile(QString::fromStdString((dir / "not.key").string())).ok();
    trigger(kAgeIdentityAction);
    EXPECT_TRUE(app::commands::ageIdentityFile().empty());

    const QString key = QString::fromStdString((dir / "me.key").string());
    prompter.openFile(key).ok();
    trigger(kAgeIdentityAction);
    EXPECT_EQ(app::commands::ageIdentityFile(), dir / "me.key");
    EXPECT_TRUE(QSettings("talvorin", "talvorin").fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));

    // No passphrase is asked for a file the identity opens.
    const std::size_t from = prompter.asked.size();
    prompter.ok();
    click(kDecryptButton);
    EXPECT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    // An age file gives up its suffix when decrypted.
    EXPECT_EQ(read(dir / "r"), "for me\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "r.age"));
}

TEST_F(AgeCommands, ConvertKeepsTheLegacyFileAndSaysWhere)
{
    const std::string plain = "old secret\n";
    const Bytes legacy = encryptedForm(bytesOf(plain), bytesOf("Key"), Mode::Full);
    writeBytes(dir / "old.txt", legacy);
    writeBytes(dir / "old.tlv", std::string_view("someone's file"));
    select({"old.txt"});

    // The existing backup is replaced only when the user says so.
    prompter.no();
    trigger(kAgeConvertAction);
    EXPECT_EQ(readBytes(dir / "old.txt"), legacy);
    EXPECT_EQ(read(dir / "old.tlv"), "someone's file");

    const std::size_t from = prompter.asked.size();
    prompter.yes().password("Key").password(kPassphrase).ok();
    trigger(kAgeConvertAction);
    EXPECT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Message, Kind::Password, Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(readBytes(dir / "old.tlv"), legacy);
    EXPECT_EQ(opened(readBytes(dir / "old.txt.age"), kPassphrase), bytesOf(plain));
    EXPECT_FALSE(std::filesystem::exists(dir / "old.txt"));
    EXPECT_TRUE(prompter.messages().back().endsWith(
        "THE LEGACY FILE IS KEPT AS \"" + QString::fromStdString((dir / "old.tlv").string()) + "\"."))
        << prompter.messages().back().toStdString();
}

// A file whose new name is held already is left out, by name, before any
// secret is asked: encrypting to NAME.age, and decrypting NAME.age to NAME.
TEST_F(AgeCommands, ANewNameThatIsTakenIsSaidFirstAndNothingReplaced)
{
    write("a.txt", "mine\n");
    write("a.txt.age", "someone's");
    write("b.txt", "also mine\n");
    select({"a.txt", "b.txt"});
    std::size_t from = prompter.asked.size();
    prompter.ok().password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Message, Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(prompter.asked[from].icon, ui::Prompter::Icon::Stop);
    EXPECT_EQ(prompter.asked[from].text, '"' + QString::fromStdString((dir / "a.txt").string()) + "\": ITS NEW NAME \"" +
                                             QString::fromStdString((dir / "a.txt.age").string()) +
                                             "\" IS TAKEN. THE FILE IS LEFT AS IT IS.");
    EXPECT_EQ(read(dir / "a.txt"), "mine\n");
    EXPECT_EQ(read(dir / "a.txt.age"), "someone's");
    EXPECT_EQ(opened(readBytes(dir / "b.txt.age"), kPassphrase), bytesOf("also mine\n"));
    EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), {"a.txt", "b.txt.age"}));

    // Back: b.txt is free, so only a plain b.txt in the way stops it.
    write("b.txt", "in the way\n");
    select({"b.txt.age"});
    from = prompter.asked.size();
    prompter.ok();
    click(kDecryptButton);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_TRUE(prompter.asked[from].text.contains("IS TAKEN")) << prompter.asked[from].text.toStdString();
    EXPECT_EQ(read(dir / "b.txt"), "in the way\n");
}

// A user's file under a default backup name is replaced only when the user
// says so, by the age commands as by ENCRYPT: No leaves both that file and
// the file whose backup it would have been as they are.
TEST_F(AgeCommands, BackupNamesTakenAreAskedAboutBothWays)
{
    write("a.txt", "plain a\n");
    write("b.txt", "plain b\n");
    write("a.tlv", "someone's file");
    const QString question =
        '"' + QString::fromStdString((dir / "a.tlv").string()) + "\" ALREADY EXISTS, OVERWRITE?";
    auto tickBackup = [&] {
        prompter.ok();  // several files: default names
        QTest::mouseClick(find<QCheckBox>(kBackupBox), Qt::LeftButton);
        ASSERT_TRUE(state().backup);
    };
    select({"a.txt", "b.txt"});
    tickBackup();
    std::size_t from = prompter.asked.size();
    prompter.no().password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Message, Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(prompter.asked[from].text, question);
    EXPECT_EQ(prompter.asked[from].defaultAnswer, ui::Prompter::Answer::No);
    EXPECT_EQ(read(dir / "a.tlv"), "someone's file");
    EXPECT_EQ(read(dir / "a.txt"), "plain a\n");
    EXPECT_EQ(read(dir / "b.tlv"), "plain b\n");
    EXPECT_EQ(opened(readBytes(dir / "b.txt.age"), kPassphrase), bytesOf("plain b\n"));
    EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), {"a.txt", "b.txt.age"}));

    // Both age files now; DECRYPT with backups asks the same of their own
    // backup names.
    std::filesystem::remove(dir / "b.tlv");
    select({"a.txt"});
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    const Bytes sealedA = readBytes(dir / "a.txt.age");
    write("a.txt.tlv", "someone's file");
    select({"a.txt.age", "b.txt.age"});
    tickBackup();
    from = prompter.asked.size();
    prompter.no().password(kPassphrase).ok();
    click(kDecryptButton);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Message, Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(prompter.asked[from].text,
              '"' + QString::fromStdString((dir / "a.txt.tlv").string()) + "\" ALREADY EXISTS, OVERWRITE?");
    EXPECT_EQ(read(dir / "a.txt.tlv"), "someone's file");
    EXPECT_EQ(readBytes(dir / "a.txt.age"), sealedA);
    EXPECT_EQ(read(dir / "b.txt"), "plain b\n");
    EXPECT_EQ(age::detectFormat(readBytes(dir / "b.txt.tlv")), age::Format::Binary);
}

// A legacy file and an age file decrypted together: each format gets its
// own secret, asked in its own words, the legacy password never taken for
// the passphrase nor the passphrase for the legacy password.
TEST_F(AgeCommands, EachFormatOfASelectionGetsItsOwnSecret)
{
    const std::string plain = "old letter\n";
    writeBytes(dir / "old.txt", encryptedForm(bytesOf(plain), bytesOf("Key"), Mode::Full));
    write("new.txt", "new letter\n");
    select({"new.txt"});
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptAction);

    select({"old.txt", "new.txt.age"});
    const std::size_t from = prompter.asked.size();
    prompter.password("Key").password(kPassphrase).ok();
    click(kDecryptButton);
    EXPECT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Password, Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(read(dir / "old.txt"), plain);
    EXPECT_EQ(read(dir / "new.txt"), "new letter\n");
    EXPECT_TRUE(prompter.messages().back().startsWith("DECRYPTION OF ")) << prompter.messages().back().toStdString();
}

// Conversion asks before replacing a user's file under a backup name, with
// No as the default; of several files, No skips that one and Cancel ends
// the command. Its first prompt says it wants the legacy password, and a
// file it cannot take is named before any secret is asked.
TEST_F(AgeCommands, ConvertAsksFileByFileAndSaysWhatItWants)
{
    const Bytes a = encryptedForm(bytesOf("letter a\n"), bytesOf("Key"), Mode::Full);
    const Bytes b = encryptedForm(bytesOf("letter b\n"), bytesOf("Key"), Mode::Text);
    writeBytes(dir / "a.txt", a);
    writeBytes(dir / "b.txt", b);
    write("a.tlv", "someone's a");
    write("b.tlv", "someone's b");
    write("plain.txt", "never encrypted, long enough to check");
    select({"a.txt", "b.txt", "plain.txt"});
    auto question = [&](const char* backup, const char* file) {
        return '"' + QString::fromStdString((dir / backup).string()) + "\" ALREADY EXISTS. REPLACE IT WITH THE "
               "LEGACY FILE \"" + QString::fromStdString((dir / file).string()) + "\"?";
    };

    // plain.txt is refused, by name, first; Cancel then ends it before
    // anything is asked or changed.
    std::size_t from = prompter.asked.size();
    prompter.ok().cancel();
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Message, Kind::Message}));
    EXPECT_EQ(prompter.asked[from].icon, ui::Prompter::Icon::Stop);
    EXPECT_EQ(prompter.asked[from].text,
              QString::fromStdString('"' + (dir / "plain.txt").string() + "\": " + std::string(cipher::kNoTrailerRefusal)));
    EXPECT_EQ(prompter.asked[from + 1].text, question("a.tlv", "a.txt"));
    EXPECT_EQ(prompter.asked[from + 1].buttons, ui::Prompter::Buttons::YesNoCancel);
    EXPECT_EQ(prompter.asked[from + 1].defaultAnswer, ui::Prompter::Answer::No);

    // No skips a.txt; Yes takes b.txt.
    from = prompter.asked.size();
    prompter.ok().no().yes().password("Key").password(kPassphrase).ok();
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Message, Kind::Message, Kind::Message, Kind::Password,
                                                  Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(prompter.asked[from + 2].text, question("b.tlv", "b.txt"));
    EXPECT_EQ(prompter.asked[from + 2].defaultAnswer, ui::Prompter::Answer::No);
    EXPECT_EQ(prompter.asked[from + 3].text, QString::fromLatin1(password::kConversionPrompt).trimmed());
    EXPECT_EQ(readBytes(dir / "a.txt"), a);
    EXPECT_EQ(read(dir / "a.tlv"), "someone's a");
    EXPECT_EQ(readBytes(dir / "b.tlv"), b);
    EXPECT_EQ(opened(readBytes(dir / "b.txt.age"), kPassphrase), bytesOf("letter b\n"));
    EXPECT_EQ(read(dir / "plain.txt"), "never encrypted, long enough to check");

    // One file: Enter (No) keeps the user's file and ends the command.
    select({"a.txt"});
    from = prompter.asked.size();
    prompter.no();
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_EQ(prompter.asked[from].buttons, ui::Prompter::Buttons::YesNo);
    EXPECT_EQ(prompter.asked[from].defaultAnswer, ui::Prompter::Answer::No);
    EXPECT_EQ(read(dir / "a.tlv"), "someone's a");

    // Only age files: said, and nothing asked.
    select({"b.txt.age"});
    from = prompter.asked.size();
    prompter.ok();
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_TRUE(prompter.asked[from].text.endsWith(QString::fromLatin1(jobs::kNotLegacyRefusal)))
        << prompter.asked[from].text.toStdString();
}

// Guards against the easy mistakes: a file that is encrypted already is
// encrypted again only when the user says so (No by default), and a public
// key pasted where the passphrase goes is refused with a word on recipients.
TEST_F(AgeCommands, EncryptingAgainAndAPublicKeyAsPassphraseAreGuarded)
{
    write("f.txt", "the letter\n");
    select({"f.txt"});
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    const Bytes sealed = readBytes(dir / "f.txt.age");

    std::size_t from = prompter.asked.size();
    prompter.no();
    trigger(kAgeEncryptAction);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_EQ(prompter.asked[from].text,
              '"' + QString::fromStdString((dir / "f.txt.age").string()) + "\" IS ALREADY ENCRYPTED (AGE). ENCRYPT IT AGAIN?");
    EXPECT_EQ(prompter.asked[from].defaultAnswer, ui::Prompter::Answer::No);
    EXPECT_EQ(readBytes(dir / "f.txt.age"), sealed);

    // ENCRYPT on it asks the same, naming the format it found.
    from = prompter.asked.size();
    prompter.no();
    click(kEncryptButton);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_TRUE(prompter.asked[from].text.endsWith(" IS ALREADY ENCRYPTED (AGE). ENCRYPT IT AGAIN?"));
    EXPECT_EQ(readBytes(dir / "f.txt.age"), sealed);

    write("g.txt", "for a friend\n");
    select({"g.txt"});
    for (const QString& key : {QStringLiteral("age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p"),
                               QStringLiteral("  ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isGN alice@host\n")}) {
        from = prompter.asked.size();
        prompter.password(key).ok();
        trigger(kAgeEncryptAction);
        ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Passphrase, Kind::Message}));
        EXPECT_TRUE(prompter.asked[from + 1].text.contains("AS A RECIPIENT")) << prompter.asked[from + 1].text.toStdString();
        EXPECT_EQ(read(dir / "g.txt"), "for a friend\n");
    }
    // Nor does a conversion take one for the new age file.
    const Bytes legacy = encryptedForm(bytesOf("old letter\n"), bytesOf("Key"), Mode::Full);
    writeBytes(dir / "old.txt", legacy);
    select({"old.txt"});
    from = prompter.asked.size();
    prompter.password("Key").password(QStringLiteral("age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p")).ok();
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Password, Kind::Passphrase, Kind::Message}));
    EXPECT_TRUE(prompter.asked[from + 2].text.contains("AS A RECIPIENT")) << prompter.asked[from + 2].text.toStdString();
    EXPECT_EQ(readBytes(dir / "old.txt"), legacy);
    EXPECT_FALSE(std::filesystem::exists(dir / "old.tlv"));
}

TEST_F(AgeCommands, ClipboardAgeTextBothWays)
{
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // Longer than the legacy text commands take.
    const QString text = QString(40000, QChar('x')) + QString::fromUtf8(" \xe6\xbc\xa2\xe5\xad\x97\r\n");
    clipboard.setText(text);
    // With SHARE CPU the key derivation runs aside while the window answers.
    QTest::mouseClick(find<QCheckBox>(kShareCpuBox), Qt::LeftButton);
    ASSERT_TRUE(state().shareCpu);
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptClipboardAction);
    const QString armored = clipboard.text();
    ASSERT_TRUE(armored.startsWith("-----BEGIN AGE ENCRYPTED FILE-----\n")) << armored.left(80).toStdString();
    const QByteArray a = armored.toLatin1();
    EXPECT_EQ(opened(Bytes(a.begin(), a.end()), kPassphrase), utf8(text));

    // "Decrypt Clipboard" recognises it and asks the passphrase.
    const std::size_t from = prompter.asked.size();
    prompter.password(kPassphrase).ok();
    trigger(kDecryptClipboardAction);
    EXPECT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(clipboard.text(), text);

    clipboard.setText(armored);
    prompter.password("wrong").ok();
    trigger(kDecryptClipboardAction);
    EXPECT_EQ(prompter.asked.back().icon, ui::Prompter::Icon::Stop);
    EXPECT_EQ(prompter.messages().back(), "WRONG PASSPHRASE. THE TEXT IS LEFT AS IT IS.");
    EXPECT_EQ(clipboard.text(), armored);
}

// A close while the age text's key is derived aside (SHARE CPU, the window
// answering): the clipboard keeps its text, which this program's own would
// not outlive, nothing more is said, and the program ends.
TEST_F(AgeCommands, ClosingWhileAnAgeTextIsSealedLeavesTheClipboardAlone)
{
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText("plain");
    QTest::mouseClick(find<QCheckBox>(kShareCpuBox), Qt::LeftButton);
    ASSERT_TRUE(state().shareCpu);
    prompter.password(kPassphrase);
    // Well past the working indicator's own yields, well within the key's
    // derivation.
    QElapsedTimer working;
    bool closed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closed || !find<QWidget>(kWorkingPanel)->isVisible())
            return;
        if (!working.isValid())
            working.start();
        else if (working.elapsed() >= 30) {
            window->close();
            closed = true;
        }
    });
    watch.start(5);
    trigger(kAgeEncryptClipboardAction);
    watch.stop();

    ASSERT_TRUE(closed);
    EXPECT_TRUE(prompter.messages().isEmpty()) << prompter.messages().join("; ").toStdString();
    EXPECT_EQ(clipboard.text(), QStringLiteral("plain"));
    EXPECT_FALSE(window->isVisible());
}

// A close as the age text's working indicator paints, the exit then called
// off at the save question: the program runs on with the command buttons
// back in place and the clipboard as it was.
TEST_F(AgeCommands, AnAgeTextClosedAndKeptOnShowsTheButtonsAgain)
{
    click(kPadOnButton);
    ASSERT_NE(window->notepad(), nullptr);
    QTest::keyClicks(window->notepad()->activeBox(), "x");
    ASSERT_TRUE(state().notepadChanged);
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText("plain");
    prompter.password(kPassphrase).yes().save("");  // the save dialog cancelled: the program stays
    QTimer::singleShot(0, [&] { window->close(); });
    trigger(kAgeEncryptClipboardAction);

    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(prompter.messages(), QStringList{"FILE HAS CHANGED SINCE LOADING, SAVE NOW?"});
    EXPECT_TRUE(find<QWidget>(kEncryptButton)->isVisible());
    EXPECT_TRUE(find<QWidget>(kDecryptButton)->isVisible());
    EXPECT_FALSE(find<QWidget>(kWorkingPanel)->isVisible());
    EXPECT_EQ(clipboard.text(), QStringLiteral("plain"));
}

// The dialog in its passphrase form: any characters in mask mode, and no
// 501-character limit.
TEST_F(AgeCommands, ThePasswordDialogTakesAnyPassphrase)
{
    // This makes 602 characters, 101 above the old limit. Each of them is a single QChar, which
    // lets the loop below send them one by one.
    const QString snowmen = QString::fromUtf8("\xe2\x98\x83\xc3\xa9") + QString(600, QChar('z'));
    QString result;
    // ask() does not return until the dialog closes, so the typing is queued first and runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<password::PasswordDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        QTest::mouseClick(dlg->findChild<QRadioButton*>(kPasswordMaskOption), Qt::LeftButton);
        auto* field = dlg->findChild<QLineEdit*>(kPasswordField);
        // In mask mode the passphrase is entered twice, the second time as a check, and Return
        // ends each round. The snowman has no key code, so the character travels as the text of
        // the key event.
        for (int round = 0; round < 2; ++round) {
            for (const QChar c : snowmen)
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::keyClick(field, Qt::Key_Return);
        }
    });
    result = password::PasswordDialog::ask(prompter, window.get(), {20, 20}, password::PasswordKind::AgePassphrase);
    EXPECT_EQ(result, snowmen);
    EXPECT_EQ(prompter.beeps, 0);
}

// The jobs that record each thread they write on.
class ThreadsSeen : public SystemEnv {
public:
    ssize_t write(int fd, const void* buf, size_t n) override
    {
        {
            std::lock_guard lock(mutex);
            threads.insert(currentThreadId());
        }
        return SystemEnv::write(fd, buf, n);
    }
    std::mutex mutex;
    std::set<int> threads;
};

// Several age files run side by side, as the command line runs them, yet
// the boxes come in the files' order and the closing box counts right.
TEST_F(AgeCommands, SeveralAgeFilesRunSideBySideAndSpeakInTheirOrder)
{
    ThreadsSeen env;
    window->setFileEnv(env);
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
    for (const auto& n : names)
        write(n, "plain " + n + "\n");
    select({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    prompter.password(kPassphrase).ok();
    trigger(kAgeEncryptAction);
    EXPECT_TRUE(prompter.messages().back().endsWith(" COMPLETE.")) << prompter.messages().back().toStdString();
    if (availableCores() > 1) {
        EXPECT_GT(env.threads.size(), 1u) << "the files ran one after another";
    }

    // Each took the age file's name.
    std::vector<std::string> sealedNames;
    for (const auto& n : names)
        sealedNames.push_back(n + ".age");
    EXPECT_EQ(entriesOf(dir), sealedNames);
    EXPECT_EQ(state().selection, jobs::Selection::of(dir.string(), sealedNames));
    std::map<std::string, Bytes> damaged;
    for (const char* n : {"b.txt.age", "d.txt.age"}) {
        Bytes b = readBytes(dir / n);
        b[b.size() - 3] ^= 1;
        writeBytes(dir / n, b);
        damaged[n] = b;
    }
    const std::size_t from = prompter.asked.size();
    prompter.password(kPassphrase).ok().ok().ok();
    click(kDecryptButton);
    ASSERT_EQ(prompter.asked.size(), from + 4);
    EXPECT_TRUE(prompter.asked[from + 1].text.contains("b.txt")) << prompter.asked[from + 1].text.toStdString();
    EXPECT_TRUE(prompter.asked[from + 2].text.contains("d.txt")) << prompter.asked[from + 2].text.toStdString();
    EXPECT_TRUE(prompter.asked[from + 3].text.contains("NOT COMPLETE: 2 OF 5 FILES FAILED"))
        << prompter.asked[from + 3].text.toStdString();
    for (const char* n : {"a.txt", "c.txt", "e.txt"})
        EXPECT_EQ(read(dir / n), std::string("plain ") + n + "\n");
    for (const auto& [n, b] : damaged)
        EXPECT_EQ(readBytes(dir / n), b) << n;
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"a.txt", "b.txt.age", "c.txt", "d.txt.age", "e.txt"}));
    window->setFileEnv(systemEnv());
}

}  // namespace
}  // namespace talvorin::testing
