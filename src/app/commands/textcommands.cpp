#include "app/commands/textcommands.h"

#include <optional>
#include <span>
#include <vector>

#include "app/commands/clipboard.h"
#include "cipher/password.h"
#include "common/securezero.h"
#include "textcrypt/texttransform.h"
#include "ui/commandguard.h"
#include "ui/shell.h"
#include "ui/wipe.h"

namespace talvorin::app::commands {

namespace {

using cipher::Direction;
using ui::Prompter;

// Where the text comes from and goes back to.
class TextSource {
public:
    virtual ~TextSource() = default;
    virtual Result<QString> take() = 0;
    virtual Status putBack(const QString& text) = 0;
};

class SelectionSource : public TextSource {
public:
    explicit SelectionSource(ui::Shell& shell) : shell_(shell) {}
    Result<QString> take() override { return shell_.notepadSelection(); }
    Status putBack(const QString& text) override
    {
        shell_.replaceNotepadSelection(text);
        return Status::ok();
    }

private:
    ui::Shell& shell_;
};

class ClipboardSource : public TextSource {
public:
    explicit ClipboardSource(TextClipboard& clipboard) : clipboard_(clipboard) {}
    Result<QString> take() override { return clipboard_.text(); }
    Status putBack(const QString& text) override { return clipboard_.setText(text); }

private:
    TextClipboard& clipboard_;
};

// The password dialog, then the password's Windows-1252 codes; nothing when
// the user cancelled or the password was refused (said in a box).
std::optional<std::vector<std::uint8_t>> askPassword(ui::Shell& shell)
{
    QString password = shell.prompter().password(shell.dialogParent());
    if (password.isEmpty())
        return std::nullopt;
    QByteArray utf8 = password.toUtf8();
    ui::wipe(password);
    auto codes = cipher::passwordToCodes(std::string_view(utf8.constData(), utf8.size()));
    ui::wipe(utf8);
    if (!codes) {
        shell.reportError(QString::fromStdString(codes.message()));
        return std::nullopt;
    }
    return std::move(codes).value();
}

void reportFailure(ui::Shell& shell, const Status& status)
{
    shell.reportError(QString::fromStdString(status.message()).toUpper());
}

// True when the text was transformed and written back. The working
// indicator may still be showing; the caller hides it in every case.
bool transformSource(ui::Shell& shell, TextSource& source, Direction direction)
{
    auto codes = askPassword(shell);
    if (!codes)
        return false;
    struct ZeroCodes {
        std::vector<std::uint8_t>& codes;
        ~ZeroCodes() { secureZero(codes); }
    } zeroCodes{*codes};

    shell.showWorking();
    // Closed meanwhile: nothing has been touched yet, and a clipboard text
    // this program held would not outlive it, so leave everything as it is.
    if (shell.guard().endRequested())
        return false;

    Result<QString> taken = source.take();
    if (!taken) {
        reportFailure(shell, taken.status());
        return false;
    }
    QString text = std::move(taken).value();
    // QChar is one UTF-16 unit; data() gives this copy its own buffer.
    const std::span<char16_t> units(reinterpret_cast<char16_t*>(text.data()), static_cast<std::size_t>(text.size()));
    const textcrypt::TextOutcome outcome = textcrypt::transformText(units, *codes, direction);
    if (outcome != textcrypt::TextOutcome::Transformed) {
        ui::wipe(text);
        shell.prompter().message(shell.dialogParent(), Prompter::Icon::Exclamation, ui::kMessageTitle,
                                 QString::fromLatin1(textcrypt::refusalMessage(outcome)), Prompter::Buttons::Ok);
        return false;
    }
    const Status written = source.putBack(text);
    ui::wipe(text);
    if (!written) {
        reportFailure(shell, written);
        return false;
    }
    return true;
}

void runTextCommand(ui::Shell& shell, TextSource& source, Direction direction)
{
    const bool done = transformSource(shell, source, direction);
    shell.hideWorking();
    if (done)
        shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                                 QStringLiteral("TASK COMPLETE"), Prompter::Buttons::Ok);
}

}  // namespace

void encryptSelectedText(ui::Shell& shell)
{
    SelectionSource source(shell);
    runTextCommand(shell, source, Direction::Encrypt);
}

void decryptSelectedText(ui::Shell& shell)
{
    SelectionSource source(shell);
    runTextCommand(shell, source, Direction::Decrypt);
}

void encryptClipboard(ui::Shell& shell, TextClipboard& clipboard)
{
    ClipboardSource source(clipboard);
    runTextCommand(shell, source, Direction::Encrypt);
}

void decryptClipboard(ui::Shell& shell, TextClipboard& clipboard)
{
    ClipboardSource source(clipboard);
    runTextCommand(shell, source, Direction::Decrypt);
}

}  // namespace talvorin::app::commands
