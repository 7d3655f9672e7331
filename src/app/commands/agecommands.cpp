// The age commands of the window: "Encrypt as age File", "Convert to age
// File", DECRYPT of a selection with age files, and the identity file that
// OPTIONS > "age Identity File..." chooses once for every later run.

#include <QSettings>

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "age/age.h"
#include "app/commands/agecommands.h"
#include "app/commands/commands.h"
#include "app/commands/cryptsteps.h"
#include "app/commands/passwordquestion.h"
#include "app/commands/savequestion.h"
#include "cipher/password.h"
#include "common/securezero.h"
#include "jobs/filecommands.h"
#include "jobs/selection.h"
#include "ui/commandguard.h"
#include "ui/filefilters.h"
#include "ui/shell.h"
#include "ui/zerosecret.h"

namespace talvorin::app::commands {

namespace {

using ui::Prompter;

// Beside the open dialog's directory in the user's settings file.
constexpr const char* kSettingsName = "talvorin";
constexpr const char* kIdentityKey = "age/identityFile";

QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsName),
                     QString::fromLatin1(kSettingsName));
}

void stopBox(ui::Shell& shell, const QString& text)
{
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Stop, ui::kMessageTitle, text,
                             Prompter::Buttons::Ok);
}

// The passphrase dialog's text as UTF-8 in locked memory; null when the
// user aborted. The window repaints before the work starts.
std::shared_ptr<const age::Secret> askPassphrase(ui::Shell& shell)
{
    QString text = shell.prompter().passphrase(shell.dialogParent());
    shell.yieldToEvents(10);
    if (text.isEmpty())
        return nullptr;
    QByteArray utf8 = text.toUtf8();
    ui::zeroSecret(text);
    auto secret = std::make_shared<const age::Secret>(age::Secret::copyOf(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                                      static_cast<std::size_t>(utf8.size()))));
    ui::zeroSecret(utf8);
    return secret;
}

// What the files of a selection need to be decrypted.
struct Needs {
    bool legacy = false;      // a legacy password
    bool passphrase = false;  // an age passphrase
    bool identity = false;    // an identity, for a file encrypted to a recipient
};

Needs needsOf(const jobs::Selection& selection)
{
    Needs n;
    for (const auto& path : selection.paths()) {
        const jobs::FileRecognition found = jobs::recogniseFile(path);
        if (found.kind != jobs::FileRecognition::Kind::Accepted)
            continue;
        if (found.format != &jobs::ageFormat())
            n.legacy = true;
        else if (const jobs::AgeKeyKind kind = jobs::ageKeyKind(path); kind == jobs::AgeKeyKind::Passphrase)
            n.passphrase = true;
        else if (kind == jobs::AgeKeyKind::Identity)
            n.identity = true;
    }
    return n;
}

// Every file command's run from the working indicator to the reset after
// the last file; nothing when the program is closing meanwhile.
template <class Loop>
std::optional<jobs::LoopOutcome> runWithKeys(ui::Shell& shell, std::vector<std::uint8_t>& codes,
                                             const jobs::KeyOptions& options, const jobs::BackupChoice& backup,
                                             Loop loop)
{
    ui::AppState& s = shell.state();
    shell.showWorking();
    BoxReporter reporter(shell);
    const jobs::CommandKeys keys(codes, options);
    secureZero(codes);
    jobs::DirectorySyncs syncs;
    const jobs::LoopContext context{keys, syncs, shell.fileEnv(), yieldHook(shell)};
    const jobs::LoopOutcome outcome = loop(s.selection, backup, reporter, context);
    syncs.syncAll(shell.fileEnv());
    if (shell.endRequested()) {
        shell.hideWorking();
        return std::nullopt;
    }
    finish(shell, s.selection);
    return outcome;
}

}  // namespace

QString ageIdentityFile()
{
    return userSettings().value(QString::fromLatin1(kIdentityKey)).toString();
}

bool selectionHasAgeFiles(const jobs::Selection& selection)
{
    for (const auto& path : selection.paths()) {
        const jobs::FileRecognition found = jobs::recogniseFile(path);
        if (found.kind == jobs::FileRecognition::Kind::Accepted && found.format == &jobs::ageFormat())
            return true;
    }
    return false;
}

std::optional<std::shared_ptr<const std::vector<age::Identity>>> chosenIdentities(ui::Shell& shell)
{
    const QString file = ageIdentityFile();
    if (file.isEmpty())
        return std::shared_ptr<const std::vector<age::Identity>>();
    auto ids = jobs::loadIdentityFile(file.toStdString());
    if (!ids) {
        shell.reportError(QStringLiteral("%1: %2. CHOOSE ANOTHER UNDER OPTIONS, \"age Identity File...\".")
                              .arg(file, QString::fromStdString(ids.message())));
        return std::nullopt;
    }
    return ids.value();
}

void encryptAsAge(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    if (!saveBeforeEncrypting(shell) || s.selection.empty())
        return;
    jobs::KeyOptions options;
    options.passphrase = askPassphrase(shell);
    if (!options.passphrase)
        return;
    std::vector<std::uint8_t> none;
    const auto outcome = runWithKeys(shell, none, options, backupChoice(s),
                                     [](const auto& selection, const auto& backup, auto& reporter, const auto& c) {
                                         return jobs::encryptFiles(selection, cipher::Mode::Age, backup, reporter, c);
                                     });
    if (!outcome)
        return;
    shell.prompter().beep();
    shell.hideWorking();
    complete(shell, "ENCRYPTION", s.selection, *outcome);
}

void decryptWithAge(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    const Needs needs = needsOf(s.selection);
    jobs::KeyOptions options;
    auto identities = chosenIdentities(shell);
    if (!identities)
        return;
    options.identities = *identities;
    if (needs.identity && !options.identities) {
        stopBox(shell, QStringLiteral("AN AGE FILE OF THE SELECTION IS ENCRYPTED TO A RECIPIENT. CHOOSE ITS "
                                      "IDENTITY FILE UNDER OPTIONS, \"age Identity File...\", FIRST. NOTHING WAS "
                                      "CHANGED."));
        return;
    }
    std::vector<std::uint8_t> codes;
    if (needs.legacy || needs.passphrase) {
        options.passphrase = askPassphrase(shell);
        if (!options.passphrase)
            return;
        if (needs.legacy) {
            auto converted = cipher::passwordToCodes(options.passphrase->view());
            if (!converted) {
                shell.reportError(QString::fromStdString(converted.message()));
                return;
            }
            codes = std::move(converted).value();
        }
    }
    const auto outcome = runWithKeys(shell, codes, options, backupChoice(s),
                                     [](const auto& selection, const auto& backup, auto& reporter, const auto& c) {
                                         return jobs::decryptFiles(selection, backup, reporter, c);
                                     });
    if (!outcome)
        return;
    shell.hideWorking();
    if (!outcome->lastRefused)
        complete(shell, "DECRYPTION", s.selection, *outcome);
}

void convertToAge(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    if (s.selection.empty())
        return;
    // A wrong legacy password cannot be detected, so every legacy file is
    // kept under its backup name; one the user has there is only replaced
    // when they say so.
    jobs::BackupChoice backup;
    backup.keep = true;
    for (const auto& path : s.selection.paths()) {
        const std::string name = jobs::defaultBackupName(path.string());
        struct stat st{};
        if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
            continue;
        const auto answer = shell.prompter().message(
            shell.dialogParent(), Prompter::Icon::Question, ui::kMessageTitle,
            QStringLiteral("%1 ALREADY EXISTS. REPLACE IT WITH THE LEGACY FILE %2?")
                .arg(QString::fromStdString(name).toUpper(), QString::fromStdString(path.string()).toUpper()),
            Prompter::Buttons::YesNo);
        if (answer != Prompter::Answer::Yes)
            return;
    }
    auto codes = askPasswordCodes(shell, 0);
    if (!codes)
        return;
    jobs::KeyOptions options;
    options.passphrase = askPassphrase(shell);
    if (!options.passphrase) {
        secureZero(*codes);
        return;
    }
    const auto outcome = runWithKeys(shell, *codes, options, backup,
                                     [](const auto& selection, const auto& backup, auto& reporter, const auto& c) {
                                         return jobs::convertFiles(selection, backup, reporter, c);
                                     });
    if (!outcome)
        return;
    shell.hideWorking();
    if (outcome->failed > 0 || outcome->done == 0) {
        if (!outcome->lastRefused || outcome->failed > 0)
            complete(shell, "CONVERSION", s.selection, *outcome);
        return;
    }
    const auto paths = s.selection.paths();
    const QString kept = paths.size() == 1
                             ? QStringLiteral("THE LEGACY FILE IS KEPT AS %1.")
                                   .arg(QString::fromStdString(jobs::defaultBackupName(paths.front().string())).toUpper())
                             : QStringLiteral("EACH LEGACY FILE IS KEPT UNDER ITS BACKUP NAME, ENDING IN TLV.");
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                             QStringLiteral("CONVERSION OF %1 TO AGE COMPLETE. %2")
                                 .arg(QString::fromStdString(s.selection.displayString()).toUpper(), kept),
                             Prompter::Buttons::Ok);
}

void chooseAgeIdentityFile(ui::Shell& shell)
{
    const QString file = shell.prompter().openFile(shell.dialogParent(), QStringLiteral("age Identity File"),
                                                   {QStringLiteral("*.* (*)"), QStringLiteral("*.txt (*.txt)")});
    if (file.isEmpty())
        return;
    auto ids = jobs::loadIdentityFile(file.toStdString());
    if (!ids) {
        shell.reportError(QStringLiteral("%1: %2. THE IDENTITY FILE IS NOT CHANGED.")
                              .arg(file, QString::fromStdString(ids.message())));
        return;
    }
    userSettings().setValue(QString::fromLatin1(kIdentityKey), file);
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                             QStringLiteral("FILES ENCRYPTED TO AN AGE RECIPIENT WILL BE DECRYPTED WITH THE "
                                            "IDENTITY FILE %1.")
                                 .arg(file),
                             Prompter::Buttons::Ok);
}

}  // namespace talvorin::app::commands
