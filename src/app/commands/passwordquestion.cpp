#include "app/commands/passwordquestion.h"

#include <string_view>

#include "cipher/password.h"
#include "common/securezero.h"
#include "ui/shell.h"
#include "ui/zerosecret.h"

namespace talvorin::app::commands {

std::optional<std::vector<std::uint8_t>> askPasswordCodes(ui::Shell& shell, int yieldsAfter)
{
    QString password = shell.prompter().password(shell.dialogParent());
    if (yieldsAfter > 0)
        shell.yieldToEvents(yieldsAfter);
    if (password.isEmpty())
        return std::nullopt;
    QByteArray utf8 = password.toUtf8();
    ui::zeroSecret(password);
    auto codes = cipher::passwordToCodes(std::string_view(utf8.constData(), utf8.size()));
    ui::zeroSecret(utf8);
    if (!codes) {
        shell.reportError(QString::fromStdString(codes.message()));
        return std::nullopt;
    }
    return std::move(codes).value();
}

bool refusedForEncryption(ui::Shell& shell, const std::vector<std::uint8_t>& codes, cipher::Mode mode)
{
    cipher::KeyTable table = cipher::buildKeyTable(codes, mode);
    const bool nothing = table.changesNothing();
    secureZero(table.entries);
    if (nothing)
        shell.reportError(QString::fromLatin1(cipher::kPasswordChangesNothing));
    return nothing;
}

}  // namespace talvorin::app::commands
