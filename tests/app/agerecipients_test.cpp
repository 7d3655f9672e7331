// Recipients in the window: OPTIONS > "age Recipients..." keeps them in the
// settings, each with its kind and a short form; "Encrypt as age File" asks
// whether to encrypt to them or with a passphrase; the identity file may be
// an SSH key or a protected file, whose passphrase is asked when it is used.

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include "age/age.h"
#include "age/identityfile.h"
#include "age/recipientnames.h"
#include "age/x25519.h"
#include "app/commands/agecommands.h"
#include "app/recipientsdialog.h"
#include "app/windowfixture.h"
#include "support/expected.h"
#include "support/process.h"
#include "support/terminal.h"
#include "support/whenmodal.h"
#include "ui/shownnames.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedPrompter::Asked::Kind;
using ui::RecipientEditor;

const std::string kSshKeygen = "/usr/bin/ssh-keygen";
const std::string kAge = "/usr/bin/age";
const QString kEllipsis = QString(QChar(0x2026));

class AgeRecipients : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        forget();
    }
    void TearDown() override
    {
        forget();
        WindowTest::TearDown();
    }
    static void forget()
    {
        QSettings s("talvorin", "talvorin");
        s.remove("age/identityFile");
        s.remove("age/recipients");
    }
    std::vector<Kind> kindsFrom(std::size_t from) const
    {
        std::vector<Kind> k;
        for (std::size_t i = from; i < prompter.asked.size(); ++i)
            k.push_back(prompter.asked[i].kind);
        return k;
    }
    QString path(const std::string& name) const { return QString::fromStdString((dir / name).string()); }

    // An SSH key as ssh-keygen makes it: NAME and NAME.pub, commented NAME@host.
    bool sshKey(const std::string& name, const std::string& type, const std::string& passphrase)
    {
        if (!std::filesystem::exists(kSshKeygen))
            return false;
        std::vector<std::string> args = {"-q", "-t", type, "-N", passphrase, "-C", name + "@host", "-f", (dir / name).string()};
        if (type == "rsa")
            args.insert(args.end(), {"-b", "2048"});
        Process p = Process::start(Command(kSshKeygen, args).out(Stream::null()).err(Stream::null()));
        return p && p.wait() == 0;
    }
    std::string publicLine(const std::string& name) const
    {
        const std::string s = read(dir / (name + ".pub"));
        return s.substr(0, s.find('\n'));
    }
    // The question every command that seals age asks, with these short forms.
    static QString sealQuestion(const QString& named)
    {
        return "ENCRYPT TO THE AGE RECIPIENTS OF OPTIONS, \"age Recipients...\" (" + named +
               "), OR WITH A PASSPHRASE?";
    }
    // An age identity of its own, kept as the recipient and chosen as the
    // identity file me.key; its recipient's short form.
    QString keepOwnIdentity(const age::X25519Identity& id)
    {
        write("me.key", std::string(age::identityFileText(id).view()));
        keepRecipients(QString::fromStdString(id.recipient().toString()));
        prompter.openFile(path("me.key")).ok();
        trigger(kAgeIdentityAction);
        const std::string line = id.recipient().toString();
        return QString::fromStdString(line.substr(0, 8)) + kEllipsis + QString::fromStdString(line.substr(line.size() - 4));
    }
    // Keeps `lines` through the dialog, as a user pasting them and pressing OK.
    void keepRecipients(const QString& lines)
    {
        prompter.recipients([lines](RecipientEditor& e, QWidget* parent) { return e.addText(parent, lines); });
        trigger(kAgeRecipientsAction);
    }
};

// What the dialog offers: pasted lines and files, each shown by its kind and
// a short form, a key given twice kept once; Remove; OK keeps the list in
// the settings, Cancel keeps what was there.
TEST_F(AgeRecipients, TheListKeepsKindsAndShortFormsInTheSettings)
{
    const age::X25519Identity a = age::X25519Identity::generate();
    const std::string aLine = a.recipient().toString();
    const age::X25519Identity b = age::X25519Identity::generate();
    const std::string bLine = b.recipient().toString();
    write("team.txt", "# the team\n\n" + bLine + "\n" + aLine + "\n");
    const bool haveSsh = sshKey("alice", "ed25519", "") && sshKey("bob", "rsa", "");

    std::vector<RecipientEditor::Entry> seen;
    prompter.recipients([&](RecipientEditor& e, QWidget* parent) {
        EXPECT_TRUE(e.entries().isEmpty());
        EXPECT_TRUE(e.addText(parent, QString::fromStdString("  " + aLine + "  \r\n")));
        EXPECT_TRUE(e.addFromFile(parent));  // team.txt: b, and a again
        if (haveSsh) {
            EXPECT_TRUE(e.addFromFile(parent));  // alice.pub
            EXPECT_TRUE(e.addText(parent, QString::fromStdString(publicLine("bob"))));
        }
        for (const auto& entry : e.entries())
            seen.push_back(entry);
        return true;
    });
    prompter.openFile(path("team.txt"));
    if (haveSsh)
        prompter.openFile(path("alice.pub"));
    trigger(kAgeRecipientsAction);
    ASSERT_EQ(seen.size(), haveSsh ? 4u : 2u);
    EXPECT_EQ(seen[0].kind, "age");
    EXPECT_EQ(seen[0].shortForm, QString::fromStdString(aLine.substr(0, 8)) + kEllipsis +
                                     QString::fromStdString(aLine.substr(aLine.size() - 4)));
    EXPECT_EQ(seen[0].line, QString::fromStdString(aLine));
    EXPECT_EQ(seen[1].line, QString::fromStdString(bLine));
    if (haveSsh) {
        EXPECT_EQ(seen[2].kind, "ssh-ed25519");
        EXPECT_EQ(seen[2].shortForm, "alice@host");
        EXPECT_EQ(seen[2].line, QString::fromStdString(publicLine("alice")));
        EXPECT_EQ(seen[3].kind, "ssh-rsa");
        EXPECT_EQ(seen[3].shortForm, "bob@host");
    }
    QStringList kept;
    for (const auto& entry : seen)
        kept << entry.line;
    EXPECT_EQ(app::commands::ageRecipientLines(), kept);

    // Remove, then Cancel: the settings keep the list as it was.
    prompter.recipients([](RecipientEditor& e, QWidget*) {
        e.remove(0);
        EXPECT_EQ(e.entries().front().line.left(4), "age1");
        return false;
    });
    trigger(kAgeRecipientsAction);
    EXPECT_EQ(app::commands::ageRecipientLines(), kept);
    // Remove, then OK.
    prompter.recipients([](RecipientEditor& e, QWidget*) {
        e.remove(0);
        return true;
    });
    trigger(kAgeRecipientsAction);
    EXPECT_EQ(app::commands::ageRecipientLines(), kept.mid(1));

    // An SSH key without a comment is told by its fingerprint, as ssh-keygen -l shows it.
    if (haveSsh) {
        const std::string bare = publicLine("alice").substr(0, publicLine("alice").rfind(' '));
        auto named = age::nameRecipient(bare);
        ASSERT_TRUE(named) << named.message();
        EXPECT_TRUE(named.value().shortForm.starts_with("SHA256:")) << named.value().shortForm;
        EXPECT_EQ(named.value().shortForm.size(), 7u + 43u);
    }
}

// What is not a recipient is refused in a box and adds nothing; a secret key
// (pasted, or a file chosen by mistake) is never repeated, nor kept.
TEST_F(AgeRecipients, WhatIsNoRecipientIsRefusedAndASecretKeyNeverShown)
{
    const age::X25519Identity id = age::X25519Identity::generate();
    const std::string secret(id.toString().view());
    const std::string good = id.recipient().toString();
    write("me.key", std::string(age::identityFileText(id).view()));
    write("empty.txt", "# nothing here\n");
    const struct {
        const char* what;
        QString pasted;  // empty: Add from File with `file`
        std::string file;
        const char* says;
    } cases[] = {
        {"a secret key pasted", QString::fromStdString(secret), {}, "SECRET KEY"},
        {"a good line, then a secret key", QString::fromStdString(good + "\n" + secret), {}, "LINE 2"},
        {"an identity file chosen", {}, "me.key", "SECRET KEY"},
        {"a file without recipients", {}, "empty.txt", "NO RECIPIENT"},
        {"a file that is not there", {}, "missing.pub", "NO SUCH FILE"},
        {"words", QStringLiteral("my friend's key"), {}, "NOT AN AGE RECIPIENT"},
        {"an SSH key age cannot use", QStringLiteral("ssh-dss AAAAB3NzaC1kc3MAAACBAP1/U4Ed"), {}, "NOT AN AGE RECIPIENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = prompter.asked.size();
        prompter.recipients([&](RecipientEditor& e, QWidget* parent) {
            EXPECT_FALSE(c.pasted.isEmpty() ? e.addFromFile(parent) : e.addText(parent, c.pasted));
            EXPECT_TRUE(e.entries().isEmpty());
            return true;
        });
        if (c.pasted.isEmpty())
            prompter.openFile(path(c.file));
        prompter.ok();
        trigger(kAgeRecipientsAction);
        const QString box = prompter.messages().back();
        EXPECT_EQ(prompter.asked.back().icon, ui::Prompter::Icon::Exclamation);
        EXPECT_TRUE(box.contains(c.says)) << box.toStdString();
        EXPECT_TRUE(box.endsWith("NOTHING WAS ADDED.")) << box.toStdString();
        EXPECT_FALSE(box.contains(QString::fromStdString(secret.substr(16)), Qt::CaseInsensitive)) << box.toStdString();
        EXPECT_EQ(kindsFrom(from).back(), Kind::Message);
        EXPECT_TRUE(app::commands::ageRecipientLines().isEmpty());
    }
}

// The round trip through the window: encrypted to a recipient (age's own
// key, and an SSH key), decrypted with its identity file without a
// passphrase question; the user may still choose a passphrase, or cancel.
TEST_F(AgeRecipients, EncryptToTheRecipientsThenDecryptWithTheIdentity)
{
    const age::X25519Identity id = age::X25519Identity::generate();
    write("me.key", std::string(age::identityFileText(id).view()));
    keepRecipients(QString::fromStdString(id.recipient().toString()));
    prompter.openFile(path("me.key")).ok();
    trigger(kAgeIdentityAction);

    write("letter.txt", "dear friend\n");
    select({"letter.txt"});
    // Cancel: nothing asked after, nothing changed.
    std::size_t from = prompter.asked.size();
    prompter.button(-1);
    trigger(kAgeEncryptAction);
    EXPECT_EQ(kindsFrom(from), std::vector<Kind>{Kind::ButtonQuestion});
    EXPECT_EQ(read(dir / "letter.txt"), "dear friend\n");

    from = prompter.asked.size();
    prompter.button(0).ok();
    trigger(kAgeEncryptAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::ButtonQuestion, Kind::Message}));
    const auto& question = prompter.asked[from];
    EXPECT_TRUE(question.text.contains(QString::fromStdString(id.recipient().toString().substr(0, 8)) + kEllipsis))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.contains("\"age Recipients...\"")) << question.text.toStdString();
    EXPECT_EQ(question.items, (QStringList{"To the &Recipients", "With a &Passphrase"}));
    EXPECT_EQ(question.initial, "0") << "Enter encrypts to the recipients the user chose";
    EXPECT_TRUE(prompter.messages().back().startsWith("ENCRYPTION OF ")) << prompter.messages().back().toStdString();
    const age::Secret keyText = age::identityFileText(id);
    auto ids = age::parseIdentityFile(keyText.view());
    ASSERT_TRUE(ids) << ids.message();
    auto byKey = age::decryptBuffer(readBytes(dir / "letter.txt.age"), ids.value(), {});
    ASSERT_TRUE(byKey) << byKey.message();
    EXPECT_EQ(byKey.value(), bytesOf("dear friend\n"));
    // The file took the age file's name; the selection and the label follow.
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"letter.txt.age", "me.key"}));
    EXPECT_EQ(state().selection, jobs::Selection::single(dir / "letter.txt.age"));
    EXPECT_TRUE(find<QLabel>(kFileLabel)->text().endsWith("letter.txt.age")) << find<QLabel>(kFileLabel)->text().toStdString();

    from = prompter.asked.size();
    prompter.ok();
    click(kDecryptButton);
    EXPECT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_EQ(read(dir / "letter.txt"), "dear friend\n");
    EXPECT_EQ(state().selection, jobs::Selection::single(dir / "letter.txt"));
    EXPECT_TRUE(find<QLabel>(kFileLabel)->text().endsWith("letter.txt")) << find<QLabel>(kFileLabel)->text().toStdString();

    // With a passphrase instead: asked as before.
    from = prompter.asked.size();
    prompter.button(1).password("open sesame").ok();
    trigger(kAgeEncryptAction);
    EXPECT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::ButtonQuestion, Kind::Passphrase, Kind::Message}));
    prompter.password("open sesame").ok();
    click(kDecryptButton);
    EXPECT_EQ(read(dir / "letter.txt"), "dear friend\n");

    // An unprotected SSH key as the recipient and as the identity file.
    if (!sshKey("id_ed25519", "ed25519", ""))
        GTEST_SKIP() << "ssh-keygen is not installed (scripts/setup installs it)";
    prompter.recipients([](RecipientEditor& e, QWidget*) {
        e.remove(0);
        return true;
    });
    trigger(kAgeRecipientsAction);
    keepRecipients(QString::fromStdString(publicLine("id_ed25519")));
    prompter.openFile(path("id_ed25519")).ok();
    trigger(kAgeIdentityAction);
    prompter.button(0).ok();
    trigger(kAgeEncryptAction);
    EXPECT_NE(read(dir / "letter.txt.age").find("-> ssh-ed25519 "), std::string::npos);
    from = prompter.asked.size();
    prompter.ok();
    click(kDecryptButton);
    EXPECT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_EQ(read(dir / "letter.txt"), "dear friend\n");
}

// A protected identity file is taken without its passphrase, which is asked
// (naming the file, saying it is a passphrase) each time it is used: again
// after a wrong one; none given ends the command without a box.
TEST_F(AgeRecipients, AProtectedIdentityFileAsksItsPassphraseWhenUsed)
{
    const age::X25519Identity id = age::X25519Identity::generate();
    const age::Secret text = age::identityFileText(id);
    auto sealedKey = age::encryptBuffer(text.bytes(), "key pass", 10);
    ASSERT_TRUE(sealedKey);
    writeBytes(dir / "me.key.age", sealedKey.value());
    std::vector<std::pair<std::string, std::string>> keys = {{"me.key.age", id.recipient().toString()}};
    if (sshKey("id_locked", "ed25519", "key pass"))
        keys.push_back({"id_locked", publicLine("id_locked")});

    for (const auto& [key, recipient] : keys) {
        SCOPED_TRACE(key);
        forget();
        keepRecipients(QString::fromStdString(recipient));
        std::size_t from = prompter.asked.size();
        prompter.openFile(path(key)).ok();
        trigger(kAgeIdentityAction);
        ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::OpenFile, Kind::Message}));
        EXPECT_TRUE(prompter.messages().back().contains("PASSPHRASE IS ASKED")) << prompter.messages().back().toStdString();
        EXPECT_EQ(app::commands::ageIdentityFile(), dir / key);

        write("note.txt", "kept close\n");
        select({"note.txt"});
        prompter.button(0).ok();
        trigger(kAgeEncryptAction);
        const Bytes sealed = readBytes(dir / "note.txt.age");
        ASSERT_FALSE(sealed.empty());

        // None given: nothing changed, nothing more said.
        from = prompter.asked.size();
        prompter.identityPassphrase({});
        click(kDecryptButton);
        EXPECT_EQ(kindsFrom(from), std::vector<Kind>{Kind::IdentityPassphrase});
        EXPECT_EQ(readBytes(dir / "note.txt.age"), sealed);

        from = prompter.asked.size();
        prompter.identityPassphrase("wrong").identityPassphrase("key pass").ok();
        click(kDecryptButton);
        ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::IdentityPassphrase, Kind::IdentityPassphrase, Kind::Message}));
        EXPECT_EQ(prompter.asked[from].text, path(key));
        EXPECT_EQ(prompter.asked[from].initial, "");
        EXPECT_EQ(prompter.asked[from + 1].initial, "again");
        EXPECT_EQ(read(dir / "note.txt"), "kept close\n");
    }
}

// Key files chosen under names that are not UTF-8 are those files: the
// recipients file is read, the identity file is kept (in the settings as its
// bytes; a UTF-8 name as text, as before) and decrypts, a protected one's
// passphrase asked naming it. The boxes show such a byte as \xHH.
TEST_F(AgeRecipients, KeyFilesUnderNamesThatAreNotUtf8)
{
    const struct {
        const char* identity;
        const char* recipients;
        bool isProtected;
        bool utf8;
    } cases[] = {
        {"me\xff.key", "team\xfe.txt", false, false},
        {"\xe9t\xe9.key.age", "\xed\xa0\x80.txt", true, false},  // Latin-1; an encoded surrogate
        {"m\xc3\xa9.key", "t\xc3\xa9" "am.txt", false, true},
    };
    auto answer = [&](const std::string& name) { return ScriptedPrompter::dialogText((dir / name).native()); };

    write("not\xff.key", "hello\n");
    prompter.openFile(answer("not\xff.key")).ok();
    trigger(kAgeIdentityAction);
    EXPECT_TRUE(prompter.messages().back().startsWith(ui::quotedName((dir / "not\xff.key").native()) + ": "))
        << prompter.messages().back().toStdString();
    EXPECT_TRUE(prompter.messages().back().contains("\\xFF.key\": ")) << prompter.messages().back().toStdString();
    EXPECT_TRUE(app::commands::ageIdentityFile().empty());

    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity);
        forget();
        const fs::path identity = dir / c.identity;
        const age::X25519Identity id = age::X25519Identity::generate();
        const age::Secret text = age::identityFileText(id);
        if (c.isProtected) {
            auto sealedKey = age::encryptBuffer(text.bytes(), "key pass", 10);
            ASSERT_TRUE(sealedKey);
            writeBytes(identity, sealedKey.value());
        } else {
            write(c.identity, std::string(text.view()));
        }
        write(c.recipients, id.recipient().toString() + "\n");

        prompter.recipients([](RecipientEditor& e, QWidget* parent) { return e.addFromFile(parent); });
        prompter.openFile(answer(c.recipients));
        trigger(kAgeRecipientsAction);
        EXPECT_EQ(app::commands::ageRecipientLines(), QStringList{QString::fromStdString(id.recipient().toString())});

        prompter.openFile(answer(c.identity)).ok();
        trigger(kAgeIdentityAction);
        EXPECT_TRUE(prompter.messages().back().startsWith(
            "FILES ENCRYPTED TO AN AGE RECIPIENT WILL BE DECRYPTED WITH THE IDENTITY FILE " +
            ui::quotedName(identity.native()) + "."))
            << prompter.messages().back().toStdString();
        EXPECT_EQ(app::commands::ageIdentityFile(), identity);
        {
            // What the settings file holds, read afresh.
            QSettings kept("talvorin", "talvorin");
            kept.sync();
            const fs::path copy = dir / "copy.conf";
            fs::copy_file(kept.fileName().toStdString(), copy, fs::copy_options::overwrite_existing);
            const QVariant value = QSettings(QString::fromStdString(copy.string()), QSettings::IniFormat)
                                       .value("age/identityFile");
            EXPECT_EQ(value.typeId() == QMetaType::QString, c.utf8);
            EXPECT_EQ(value.toByteArray().toStdString(), identity.native());
        }

        const std::string note = "note" + std::to_string(++n) + ".txt";
        write(note, "kept close\n");
        select({QString::fromStdString(note)});
        prompter.button(0).ok();
        trigger(kAgeEncryptAction);
        ASSERT_TRUE(fs::exists(dir / (note + ".age")));
        const std::size_t from = prompter.asked.size();
        if (c.isProtected)
            prompter.identityPassphrase("key pass");
        prompter.ok();
        click(kDecryptButton);
        if (c.isProtected) {
            ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::IdentityPassphrase, Kind::Message}));
            EXPECT_EQ(prompter.asked[from].text, answer(c.identity));
        }
        EXPECT_EQ(read(dir / note), "kept close\n");
    }
}

// "Convert to age File" asks the same question as "Encrypt as age File":
// to the recipients, the legacy password alone is asked and the age file is
// one the identity opens (Debian's age, where it is installed); with a
// passphrase, both are asked; Cancel changes nothing.
TEST_F(AgeRecipients, ConvertSealsToTheRecipientsOrWithAPassphrase)
{
    const age::X25519Identity id = age::X25519Identity::generate();
    const QString shortForm = keepOwnIdentity(id);
    const Bytes legacy = encryptedForm(bytesOf("old letter\n"), bytesOf("Key"), cipher::Mode::Full);
    writeBytes(dir / "old.txt", legacy);
    select({"old.txt"});

    std::size_t from = prompter.asked.size();
    prompter.button(-1);
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::ButtonQuestion});
    EXPECT_EQ(readBytes(dir / "old.txt"), legacy);
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"me.key", "old.txt"}));

    from = prompter.asked.size();
    prompter.button(0).password("Key").ok();
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::ButtonQuestion, Kind::Password, Kind::Message}));
    EXPECT_EQ(prompter.asked[from].text, sealQuestion(shortForm));
    EXPECT_EQ(prompter.asked[from].items, (QStringList{"To the &Recipients", "With a &Passphrase"}));
    EXPECT_EQ(readBytes(dir / "old.tlv"), legacy);
    const Bytes sealed = readBytes(dir / "old.txt.age");
    EXPECT_NE(std::string(sealed.begin(), sealed.end()).find("\n-> X25519 "), std::string::npos);
    if (std::filesystem::exists(kAge)) {
        const TerminalRun theirs = withoutTerminal({kAge, "-d", "-i", (dir / "me.key").string(), (dir / "old.txt.age").string()});
        EXPECT_EQ(theirs.exitCode, 0) << theirs.output;
        EXPECT_EQ(theirs.output, "old letter\n");
    } else {
        auto ids = age::parseIdentityFile(age::identityFileText(id).view());
        ASSERT_TRUE(ids) << ids.message();
        auto byKey = age::decryptBuffer(sealed, ids.value(), {});
        ASSERT_TRUE(byKey) << byKey.message();
        EXPECT_EQ(byKey.value(), bytesOf("old letter\n"));
    }

    // With a passphrase: the legacy password, then the passphrase.
    std::filesystem::remove(dir / "old.txt.age");
    std::filesystem::remove(dir / "old.tlv");
    writeBytes(dir / "old.txt", legacy);
    select({"old.txt"});
    from = prompter.asked.size();
    prompter.button(1).password("Key").password("open sesame").ok();
    trigger(kAgeConvertAction);
    ASSERT_EQ(kindsFrom(from),
              (std::vector<Kind>{Kind::ButtonQuestion, Kind::Password, Kind::Passphrase, Kind::Message}));
    auto byPassphrase = age::decryptBuffer(readBytes(dir / "old.txt.age"), {}, [] {
        return std::optional<age::Secret>(age::Secret::copyOf(bytesOf("open sesame")));
    });
    ASSERT_TRUE(byPassphrase) << byPassphrase.message();
    EXPECT_EQ(byPassphrase.value(), bytesOf("old letter\n"));
}

// Age text sealed to the recipients opens through the identity file, a
// protected one asking its passphrase; a passphrase text leaves the
// identity file alone; without an identity file a recipient's text is
// said and left; Cancel changes nothing.
TEST_F(AgeRecipients, AgeTextToTheRecipientsAndBackThroughTheIdentity)
{
    QClipboard& clipboard = *QGuiApplication::clipboard();
    const QString text = QString::fromUtf8("meet at noon \xe2\x98\x83\n");
    const age::X25519Identity id = age::X25519Identity::generate();
    const QString shortForm = keepOwnIdentity(id);

    clipboard.setText(text);
    std::size_t from = prompter.asked.size();
    prompter.button(-1);
    trigger(kAgeEncryptClipboardAction);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::ButtonQuestion});
    EXPECT_EQ(clipboard.text(), text);

    from = prompter.asked.size();
    prompter.button(0).ok();
    trigger(kAgeEncryptClipboardAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::ButtonQuestion, Kind::Message}));
    EXPECT_EQ(prompter.asked[from].text, sealQuestion(shortForm));
    const QString armored = clipboard.text();
    ASSERT_TRUE(armored.startsWith("-----BEGIN AGE ENCRYPTED FILE-----\n")) << armored.left(80).toStdString();
    const QByteArray a = armored.toLatin1();
    EXPECT_EQ(age::keyKindOf(Bytes(a.begin(), a.end())), age::KeyKind::Identity);

    from = prompter.asked.size();
    prompter.ok();
    trigger(kDecryptClipboardAction);
    EXPECT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_EQ(clipboard.text(), text);

    // The same identity in a protected file: its passphrase is asked, once.
    const age::Secret keyText = age::identityFileText(id);
    auto sealedKey = age::encryptBuffer(keyText.bytes(), "key pass", 10);
    ASSERT_TRUE(sealedKey);
    writeBytes(dir / "me.key.age", sealedKey.value());
    prompter.openFile(path("me.key.age")).ok();
    trigger(kAgeIdentityAction);
    clipboard.setText(armored);
    from = prompter.asked.size();
    prompter.identityPassphrase("key pass").ok();
    trigger(kDecryptClipboardAction);
    ASSERT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::IdentityPassphrase, Kind::Message}));
    EXPECT_EQ(prompter.asked[from].text, path("me.key.age"));
    EXPECT_EQ(clipboard.text(), text);

    // A passphrase text asks its passphrase only.
    prompter.button(1).password("open sesame").ok();
    trigger(kAgeEncryptClipboardAction);
    ASSERT_TRUE(clipboard.text().startsWith("-----BEGIN AGE ENCRYPTED FILE-----\n"));
    from = prompter.asked.size();
    prompter.password("open sesame").ok();
    trigger(kDecryptClipboardAction);
    EXPECT_EQ(kindsFrom(from), (std::vector<Kind>{Kind::Passphrase, Kind::Message}));
    EXPECT_EQ(clipboard.text(), text);

    // No identity file: the recipient's text is said and left as it is.
    QSettings("talvorin", "talvorin").remove("age/identityFile");
    clipboard.setText(armored);
    from = prompter.asked.size();
    prompter.ok();
    trigger(kDecryptClipboardAction);
    ASSERT_EQ(kindsFrom(from), std::vector<Kind>{Kind::Message});
    EXPECT_EQ(prompter.asked[from].icon, ui::Prompter::Icon::Stop);
    EXPECT_TRUE(prompter.asked[from].text.contains("\"age Identity File...\"")) << prompter.asked[from].text.toStdString();
    EXPECT_EQ(clipboard.text(), armored);
}

// The dialogs that read key files list hidden files, and the first time
// start in ~/.ssh where there is one; afterwards where the toolkit starts.
TEST_F(AgeRecipients, KeyFileDialogsListHiddenFilesAndStartInSsh)
{
    const QByteArray home = qgetenv("HOME");
    struct HomeBack {
        QByteArray home;
        ~HomeBack() { qputenv("HOME", home); }
    } back{home};
    const age::X25519Identity id = age::X25519Identity::generate();
    write("me.key", std::string(age::identityFileText(id).view()));
    write("team.txt", id.recipient().toString() + "\n");
    std::filesystem::create_directories(dir / "with/.ssh");
    std::filesystem::create_directories(dir / "without");
    const QString ssh = path("with/.ssh");

    auto identityDialog = [&](const QString& answer) {
        const std::size_t from = prompter.asked.size();
        prompter.openFile(answer);
        if (!answer.isEmpty())
            prompter.ok();
        trigger(kAgeIdentityAction);
        return prompter.asked[from];
    };
    auto recipientDialogs = [&] {
        const std::size_t from = prompter.asked.size();
        prompter.recipients([](RecipientEditor& e, QWidget* parent) {
            EXPECT_TRUE(e.addFromFile(parent));
            EXPECT_TRUE(e.addFromFile(parent));
            return false;
        });
        prompter.openFile(path("team.txt")).openFile(path("team.txt"));
        trigger(kAgeRecipientsAction);
        return std::vector<ScriptedPrompter::Asked>(prompter.asked.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                                                    prompter.asked.end());
    };

    qputenv("HOME", path("without").toLocal8Bit());
    ScriptedPrompter::Asked asked = identityDialog({});
    EXPECT_EQ(asked.initial, "");
    EXPECT_TRUE(asked.showHidden);

    qputenv("HOME", path("with").toLocal8Bit());
    asked = identityDialog(path("me.key"));
    EXPECT_EQ(asked.initial, ssh) << "no identity file chosen yet";
    EXPECT_TRUE(asked.showHidden);
    asked = identityDialog({});
    EXPECT_EQ(asked.initial, "") << "one chosen before";
    EXPECT_TRUE(asked.showHidden);

    const auto files = recipientDialogs();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].initial, ssh);
    EXPECT_EQ(files[1].initial, "") << "a file was chosen in this dialog";
    EXPECT_TRUE(files[0].showHidden && files[1].showHidden);
}

// The real dialog, driven as a user would from a timer: every control named
// for assistive technology; a pasted key added and shown, a pasted secret
// key refused and wiped from the field, Remove, and OK keeping the list.
TEST_F(AgeRecipients, TheRealDialog)
{
    const age::X25519Identity a = age::X25519Identity::generate();
    const age::X25519Identity b = age::X25519Identity::generate();
    const QString aLine = QString::fromStdString(a.recipient().toString());
    const QString bLine = QString::fromStdString(b.recipient().toString());
    const QString secret = QString::fromStdString(std::string(a.toString().view()));
    QStringList shown;
    whenModal([&](QWidget* w) {
        auto* dialog = dynamic_cast<app::RecipientsDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "agerecipientsform");
        EXPECT_EQ(dialog->windowTitle(), "age Recipients");
        for (QWidget* c : dialog->findChildren<QWidget*>()) {
            if (qobject_cast<QPushButton*>(c) || qobject_cast<QTreeWidget*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
                qobject_cast<QDialogButtonBox*>(c)) {
                EXPECT_FALSE(c->objectName().isEmpty()) << c->metaObject()->className();
                EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
            }
        }
        auto* list = dialog->findChild<QTreeWidget*>("recipientlist");
        auto* field = dialog->findChild<QPlainTextEdit*>("recipienttext");
        auto* add = dialog->findChild<QPushButton*>("addrecipientbuttn");
        auto* remove = dialog->findChild<QPushButton*>("removerecipientbuttn");
        ASSERT_TRUE(list && field && add && remove && dialog->findChild<QPushButton*>("addrecipientfilebuttn"));
        EXPECT_FALSE(remove->isEnabled()) << "nothing to remove yet";

        field->setFocus();
        QTest::keyClicks(field, aLine);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, bLine);
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_TRUE(field->toPlainText().isEmpty());
        EXPECT_EQ(list->topLevelItem(0)->text(0), "age");
        EXPECT_EQ(list->topLevelItem(0)->text(1), aLine.left(8) + kEllipsis + aLine.right(4));
        EXPECT_EQ(list->topLevelItem(0)->data(1, Qt::AccessibleDescriptionRole).toString(), aLine);

        // A secret key pasted goes at once, without Add; the refusal's box
        // comes through the seam (queued below).
        field->setPlainText(QStringLiteral("# mine\n") + secret);
        for (int i = 0; i < 5 && !field->toPlainText().isEmpty(); ++i)
            QTest::qWait(10);
        EXPECT_EQ(list->topLevelItemCount(), 2);
        EXPECT_TRUE(field->toPlainText().isEmpty()) << "a refused secret key does not stay on screen";
        // Add with nothing pasted asks nothing.
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(list->topLevelItemCount(), 2);

        list->setCurrentItem(list->topLevelItem(0));
        QTest::mouseClick(remove, Qt::LeftButton);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            shown << list->topLevelItem(i)->toolTip(1);
        QTest::mouseClick(dialog->findChild<QPushButton*>("okbuttn"), Qt::LeftButton);
    });
    prompter.realRecipientsDialog().ok();
    trigger(kAgeRecipientsAction);
    EXPECT_EQ(shown, QStringList{bLine});
    EXPECT_EQ(app::commands::ageRecipientLines(), QStringList{bLine});
    EXPECT_TRUE(prompter.messages().back().contains("SECRET KEY")) << prompter.messages().back().toStdString();
    EXPECT_FALSE(prompter.messages().back().contains(secret.mid(16), Qt::CaseInsensitive));
}

}  // namespace
}  // namespace talvorin::testing
