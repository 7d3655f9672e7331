// The age commands of the window: "Encrypt as age File", "Convert to age
// File" (both run as every file command does), and the identity file that
// OPTIONS > "age Identity File..." chooses once for every later run.

#include <QFile>
#include <QSettings>

#include <memory>
#include <optional>

#include "age/age.h"
#include "age/identityfile.h"
#include "app/commands/agecommands.h"
#include "app/commands/filerunner.h"
#include "jobs/fileformat.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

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

}  // namespace

QString ageIdentityFile()
{
    return userSettings().value(QString::fromLatin1(kIdentityKey)).toString();
}

std::optional<std::shared_ptr<const age::IdentityList>> chosenIdentities(ui::Shell& shell)
{
    const QString file = ageIdentityFile();
    if (file.isEmpty())
        return std::shared_ptr<const age::IdentityList>();
    auto ids = age::loadIdentityFile(file.toStdString());
    if (!ids) {
        shell.reportError(QStringLiteral("%1: %2. CHOOSE ANOTHER UNDER OPTIONS, \"age Identity File...\".")
                              .arg(ui::quotedName(QFile::encodeName(file).toStdString()),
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
    const QString file = shell.prompter().openFile(shell.dialogParent(), QStringLiteral("age Identity File"),
                                                   {QStringLiteral("*.* (*)"), QStringLiteral("*.txt (*.txt)")});
    if (file.isEmpty())
        return;
    auto ids = age::loadIdentityFile(file.toStdString());
    if (!ids) {
        shell.reportError(QStringLiteral("%1: %2. THE IDENTITY FILE IS NOT CHANGED.")
                              .arg(ui::quotedName(QFile::encodeName(file).toStdString()),
                                   QString::fromStdString(ids.message())));
        return;
    }
    userSettings().setValue(QString::fromLatin1(kIdentityKey), file);
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                             QStringLiteral("FILES ENCRYPTED TO AN AGE RECIPIENT WILL BE DECRYPTED WITH THE "
                                            "IDENTITY FILE %1.")
                                 .arg(ui::quotedName(QFile::encodeName(file).toStdString())),
                             Prompter::Buttons::Ok);
}

}  // namespace talvorin::app::commands
