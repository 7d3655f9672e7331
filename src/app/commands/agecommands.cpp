// The age commands of the window: "Encrypt as age File", "Convert to age
// File" (both run as every file command does), and the identity file that
// OPTIONS > "age Identity File..." chooses once for every later run.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

#include <memory>
#include <optional>

#include "age/age.h"
#include "age/identityfile.h"
#include "age/recipientnames.h"
#include "age/recipients.h"
#include "app/commands/agecommands.h"
#include "app/commands/filerunner.h"
#include "jobs/fileformat.h"
#include "ui/recipienteditor.h"
#include "ui/shell.h"
#include "ui/shownnames.h"
#include "ui/zerosecret.h"

namespace talvorin::app::commands {

namespace {

using ui::Prompter;

// Beside the open dialog's directory in the user's settings file.
constexpr const char* kSettingsName = "talvorin";
constexpr const char* kIdentityKey = "age/identityFile";
constexpr const char* kRecipientsKey = "age/recipients";

// QSettings can be neither copied nor moved. Returning the unnamed object builds it directly in
// the caller; a named local would not compile.
QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsName),
                     QString::fromLatin1(kSettingsName));
}

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

// The dialogs for key files list hidden ones, as SSH keys live in the
// hidden ~/.ssh; the first time, they start there.
Prompter::OpenFileStart keyFileStart(bool chosenBefore)
{
    Prompter::OpenFileStart start;
    start.showHidden = true;
    const QString ssh = QDir::home().filePath(QStringLiteral(".ssh"));
    if (!chosenBefore && QFileInfo(ssh).isDir())
        start.directory = ssh;
    return start;
}

// The list the recipients dialog edits: a copy of the settings' lines,
// written back only when the user keeps it.
class RecipientBook : public ui::RecipientEditor {
public:
    explicit RecipientBook(ui::Shell& shell) : shell_(shell)
    {
        // A line that no longer reads (a settings file edited by hand) is dropped.
        for (const QString& line : ageRecipientLines())
            if (auto named = age::nameRecipient(line.toStdString()))
                entries_.push_back(std::move(named).value());
    }

    QList<Entry> entries() const override
    {
        QList<Entry> out;
        for (const age::NamedRecipient& n : entries_)
            out.push_back({fromStd(n.kind), fromStd(n.shortForm), fromStd(n.line)});
        return out;
    }

    bool addText(QWidget* parent, const QString& text) override
    {
        QByteArray utf8 = text.toUtf8();
        auto named = age::nameRecipients(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        ui::zeroSecret(utf8);
        if (!named) {
            refuse(parent, QStringLiteral("NOT AN AGE RECIPIENT (%1). NOTHING WAS ADDED.")
                               .arg(fromStd(toUpperAscii(named.message()))));
            return false;
        }
        take(std::move(named).value());
        return true;
    }

    bool addFromFile(QWidget* parent) override
    {
        const std::filesystem::path file = shell_.prompter().openFile(
            parent, QStringLiteral("age Recipients File"),
            {QStringLiteral("*.pub (*.pub)"), QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.* (*)")},
            keyFileStart(fileChosen_));
        if (file.empty())
            return false;
        fileChosen_ = true;
        auto named = age::loadRecipientsFile(file.native());
        if (!named) {
            refuse(parent, QStringLiteral("%1: %2. NOTHING WAS ADDED.")
                               .arg(ui::quotedName(file.native()),
                                    fromStd(toUpperAscii(named.message()))));
            return false;
        }
        take(std::move(named).value());
        return true;
    }

    void remove(int index) override
    {
        if (index >= 0 && static_cast<std::size_t>(index) < entries_.size())
            entries_.erase(entries_.begin() + index);
    }

    bool holdsSecretKey(const QString& text) const override
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        return std::any_of(lines.begin(), lines.end(),
                           [](const QString& line) { return age::looksLikeSecretKey(line.toStdString()); });
    }

    QStringList lines() const
    {
        QStringList out;
        for (const age::NamedRecipient& n : entries_)
            out << fromStd(n.line);
        return out;
    }

private:
    // A key given twice is kept once, where it first came.
    void take(std::vector<age::NamedRecipient> added)
    {
        for (age::NamedRecipient& n : added) {
            const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const age::NamedRecipient& e) {
                return e.recipient->describe() == n.recipient->describe();
            });
            if (!known)
                entries_.push_back(std::move(n));
        }
    }

    void refuse(QWidget* parent, const QString& text)
    {
        shell_.prompter().message(parent, Prompter::Icon::Exclamation, ui::kMessageTitle, text, Prompter::Buttons::Ok);
    }

    ui::Shell& shell_;
    std::vector<age::NamedRecipient> entries_;
    // Once a file was chosen, the dialog starts where the toolkit last was.
    bool fileChosen_ = false;
};

// A protected identity file's passphrase, asked through the seam naming the
// file; nothing when the user gave none.
age::IdentityPassphrase askIdentityPassphrase(ui::Shell& shell)
{
    return [&shell](const age::PassphraseRequest& r) -> std::optional<age::Secret> {
        QString text = shell.prompter().identityPassphrase(shell.dialogParent(), r.file, r.attempt > 1);
        if (text.isEmpty())
            return std::nullopt;
        return takeSecret(text);
    };
}

// A name that is UTF-8 is kept as text, as it always was; one that is not,
// as its bytes, which text would turn into another name.
void keepIdentityFile(const std::filesystem::path& file)
{
    const QByteArray bytes = QByteArray::fromStdString(file.native());
    const QString text = QString::fromUtf8(bytes);
    userSettings().setValue(QString::fromLatin1(kIdentityKey),
                            text.toUtf8() == bytes ? QVariant(text) : QVariant(bytes));
}

}  // namespace

QStringList ageRecipientLines()
{
    return userSettings().value(QString::fromLatin1(kRecipientsKey)).toStringList();
}

std::optional<age::RecipientList> chosenRecipients(ui::Shell& shell)
{
    const QStringList lines = ageRecipientLines();
    if (lines.isEmpty())
        return age::RecipientList();
    age::RecipientList recipients;
    QStringList shortForms;
    for (const QString& line : lines) {
        auto named = age::nameRecipient(line.toStdString());
        if (!named) {
            shell.reportError(QStringLiteral("A RECIPIENT UNDER OPTIONS, \"age Recipients...\", CANNOT BE READ (%1). "
                                             "NOTHING WAS CHANGED.")
                                  .arg(fromStd(toUpperAscii(named.message()))));
            return std::nullopt;
        }
        recipients.push_back(named.value().recipient);
        shortForms << fromStd(named.value().shortForm);
    }
    // Past a few the rest are counted, so the question stays short.
    constexpr qsizetype kMostNamed = 5;
    QString named = shortForms.mid(0, kMostNamed).join(QStringLiteral(", "));
    if (shortForms.size() > kMostNamed)
        named += QStringLiteral(" AND %1 MORE").arg(shortForms.size() - kMostNamed);
    const int choice = shell.prompter().askButtons(
        shell.dialogParent(), Prompter::Icon::Question, ui::kMessageTitle,
        QStringLiteral("ENCRYPT TO THE AGE RECIPIENTS OF OPTIONS, \"age Recipients...\" (%1), OR WITH A PASSPHRASE?")
            .arg(named),
        {QStringLiteral("To the &Recipients"), QStringLiteral("With a &Passphrase")}, 0);
    if (choice < 0)
        return std::nullopt;
    return choice == 0 ? recipients : age::RecipientList();
}

void chooseAgeRecipients(ui::Shell& shell)
{
    RecipientBook book(shell);
    if (shell.prompter().editRecipients(shell.dialogParent(), book))
        userSettings().setValue(QString::fromLatin1(kRecipientsKey), book.lines());
}

std::filesystem::path ageIdentityFile()
{
    const QVariant kept = userSettings().value(QString::fromLatin1(kIdentityKey));
    if (kept.typeId() == QMetaType::QByteArray)
        return kept.toByteArray().toStdString();
    return QFile::encodeName(kept.toString()).toStdString();
}

age::Secret takeSecret(QString& text)
{
    QByteArray utf8 = text.toUtf8();
    ui::zeroSecret(text);
    age::Secret secret = age::Secret::copyOf(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    ui::zeroSecret(utf8);
    return secret;
}

std::optional<std::shared_ptr<const age::IdentityList>> chosenIdentities(ui::Shell& shell)
{
    const std::filesystem::path file = ageIdentityFile();
    if (file.empty())
        return std::shared_ptr<const age::IdentityList>();
    auto ids = age::loadIdentityFile(file.native(), askIdentityPassphrase(shell));
    // No passphrase given: the user cancelled, and knows it.
    if (!ids && age::kindOf(ids) == age::Error::Cancelled)
        return std::nullopt;
    if (!ids) {
        shell.reportError(QStringLiteral("%1: %2. CHOOSE ANOTHER UNDER OPTIONS, \"age Identity File...\".")
                              .arg(ui::quotedName(file.native()),
                                   QString::fromStdString(ids.message())));
        return std::nullopt;
    }
    return std::make_shared<const age::IdentityList>(std::move(ids).value());
}

void encryptAsAge(ui::Shell& shell)
{
    runFileCommand(shell, {FileCommand::Kind::Encrypt, cipher::Mode::Age});
}

void convertToAge(ui::Shell& shell)
{
    runFileCommand(shell, {FileCommand::Kind::Convert, cipher::Mode::Age});
}

void chooseAgeIdentityFile(ui::Shell& shell)
{
    const std::filesystem::path file = shell.prompter().openFile(
        shell.dialogParent(), QStringLiteral("age Identity File"),
        {QStringLiteral("*.* (*)"), QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.age (*.age)"),
         QStringLiteral("id_* (id_*)")},
        keyFileStart(!ageIdentityFile().empty()));
    if (file.empty())
        return;
    // A protected file is judged without its passphrase, which is asked
    // each time the file is used and never kept.
    bool protectedFile = false;
    auto ids = age::loadIdentityFile(file.native(), [&](const age::PassphraseRequest&) {
        protectedFile = true;
        return std::optional<age::Secret>();
    });
    if (!ids && !(protectedFile && age::kindOf(ids) == age::Error::Cancelled)) {
        shell.reportError(QStringLiteral("%1: %2. THE IDENTITY FILE IS NOT CHANGED.")
                              .arg(ui::quotedName(file.native()),
                                   QString::fromStdString(ids.message())));
        return;
    }
    keepIdentityFile(file);
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                             QStringLiteral("FILES ENCRYPTED TO AN AGE RECIPIENT WILL BE DECRYPTED WITH THE "
                                            "IDENTITY FILE %1.%2")
                                 .arg(ui::quotedName(file.native()),
                                      protectedFile ? QStringLiteral(" IT IS PROTECTED: ITS PASSPHRASE IS ASKED "
                                                                     "EACH TIME IT IS USED.")
                                                    : QString()),
                             Prompter::Buttons::Ok);
}

}  // namespace talvorin::app::commands
