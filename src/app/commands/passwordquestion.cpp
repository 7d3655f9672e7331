/*
 * Turns a typed password into key codes, wiping each earlier form once the next one exists, and
 * says in a box why a password is refused.
 */
#include "app/commands/passwordquestion.h"

#include <string_view>

#include "cipher/password.h"
#include "common/securezero.h"
#include "jobs/fileformat.h"
#include "ui/shell.h"
#include "ui/zerosecret.h"

namespace talvorin::app::commands {

std::optional<std::vector<std::uint8_t>> askPasswordCodes(ui::Shell& shell, int yieldsAfter, bool toConvert)
{
    QString password = toConvert ? shell.prompter().conversionPassword(shell.dialogParent())
                                 : shell.prompter().password(shell.dialogParent());
    // Ahead of the empty check, so the window repaints after a cancel too.
    if (yieldsAfter > 0)
        shell.yieldToEvents(yieldsAfter);
    // A cancel arrives as an empty string and ends without a box.
    if (password.isEmpty())
        return std::nullopt;
    QByteArray utf8 = password.toUtf8();
    ui::zeroSecret(password);
    auto codes = cipher::passwordToCodes(std::string_view(utf8.constData(), utf8.size()));
    // Before `codes` is checked, so a refused password's bytes are wiped as well.
    ui::zeroSecret(utf8);
    if (!codes) {
        shell.reportError(QString::fromStdString(codes.message()));
        return std::nullopt;
    }
    return std::move(codes).value();
}

bool refusedForEncryption(ui::Shell& shell, const std::vector<std::uint8_t>& codes, cipher::Mode mode)
{
    const Status refused = jobs::encryptionKeyRefusal(mode, codes);
    // A Status is true when all is well: `!refused` means there is a refusal.
    if (!refused)
        shell.reportError(QString::fromStdString(refused.message()));
    return !refused;
}

}  // namespace talvorin::app::commands
