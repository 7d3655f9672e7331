#include "app/commands/textcommands.h"

#include <optional>
#include <span>
#include <vector>

#include "app/commands/clipboard.h"
#include "app/commands/passwordquestion.h"
#include "cipher/password.h"
#include "common/securezero.h"
#include "textcrypt/texttransform.h"
#include "ui/shell.h"
#include "ui/zerosecret.h"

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
    Result<QString> take() override { return shell_.notepadPort().selection(); }
    Status putBack(const QString& text) override
    {
        shell_.notepadPort().replaceSelection(text);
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

void reportFailure(ui::Shell& shell, const Status& status)
{
    shell.reportError(QString::fromStdString(status.message()).toUpper());
}

// From the working indicator on: true when the text was transformed and
// written back. Every other end has said why in a box, or is a closing.
bool transformSource(ui::Shell& shell, TextSource& source, std::span<const std::uint8_t> codes,
                     Direction direction)
{
    shell.showWorking();
    // Closed meanwhile: nothing has been touched yet, and a clipboard text
    // this program held would not outlive it, so everything stays as it is.
    if (shell.endRequested())
        return false;

    Result<QString> taken = source.take();
    if (!taken) {
        reportFailure(shell, taken.status());
        return false;
    }
    QString text = std::move(taken).value();
    // QChar is one UTF-16 unit; data() gives this copy a buffer of its own.
    const std::span<char16_t> units(reinterpret_cast<char16_t*>(text.data()), static_cast<std::size_t>(text.size()));
    const textcrypt::TextOutcome outcome = textcrypt::transformText(units, codes, direction);
    if (outcome != textcrypt::TextOutcome::Transformed) {
        shell.prompter().message(shell.dialogParent(), Prompter::Icon::Exclamation, ui::kMessageTitle,
                                 QString::fromLatin1(textcrypt::refusalMessage(outcome)), Prompter::Buttons::Ok);
        return false;
    }
    const Status written = source.putBack(text);
    if (!written) {
        reportFailure(shell, written);
        return false;
    }
    return true;
}

void runTextCommand(ui::Shell& shell, TextSource& source, Direction direction)
{
    auto codes = askPasswordCodes(shell, 0);
    if (!codes)
        return;  // cancelled or refused: the working indicator never showed
    if (direction == Direction::Encrypt && refusedForEncryption(shell, *codes, cipher::Mode::Text)) {
        secureZero(*codes);
        return;
    }
    const bool done = transformSource(shell, source, *codes, direction);
    secureZero(*codes);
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
