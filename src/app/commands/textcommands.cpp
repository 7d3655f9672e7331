#include "app/commands/textcommands.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "age/age.h"
#include "age/usertext.h"
#include "app/commands/agecommands.h"
#include "app/commands/clipboard.h"
#include "app/commands/passwordquestion.h"
#include "cipher/password.h"
#include "common/aside.h"
#include "common/securezero.h"
#include "jobs/fileformat.h"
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
    // Known to hold no text before anything is asked (no notepad, nothing
    // selected in it).
    virtual bool knownEmpty() { return false; }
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
    // With no notepad shown nothing is selected either.
    bool knownEmpty() override
    {
        const Result<QString> selected = take();
        return selected && selected.value().isEmpty();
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
    // Hidden again by runTextCommand after this returns, whatever the result.
    shell.showWorking();
    // Closed meanwhile: nothing has been touched yet, and a clipboard text
    // this program held would not outlive it, so everything stays as it is.
    if (shell.endRequested())
        return false;

    // Taken afresh after the password dialog, so what is transformed is the source's present text,
    // not the one peeked at earlier.
    Result<QString> taken = source.take();
    if (!taken) {
        reportFailure(shell, taken.status());
        return false;
    }
    QString text = std::move(taken).value();
    // QChar is one UTF-16 unit; data() gives this copy a buffer of its own.
    const std::span<char16_t> units(reinterpret_cast<char16_t*>(text.data()), static_cast<std::size_t>(text.size()));
    // Works in place through units, so text itself holds the result. The span cannot grow or
    // shrink: 120 UTF-16 units in give 120 out. On a refusal only this copy is dropped.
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

// A view, not a copy: the array must outlive the span and stay unchanged while the span is in use.
std::span<const std::uint8_t> bytesOf(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// The passphrase dialog's text; empty when the user aborted.
QByteArray askPassphraseUtf8(ui::Shell& shell)
{
    QString text = shell.prompter().passphrase(shell.dialogParent());
    // The caller gets the UTF-8 copy and has to zero it. An empty text cannot be told from an
    // abort, so callers end on both.
    QByteArray utf8 = text.toUtf8();
    ui::zeroSecret(text);
    return utf8;
}

void noText(ui::Shell& shell)
{
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Exclamation, ui::kMessageTitle,
                             QString::fromLatin1(textcrypt::refusalMessage(textcrypt::TextOutcome::Empty)),
                             Prompter::Buttons::Ok);
}

// A command with no text to work on says so before it asks for anything.
bool saidNoText(ui::Shell& shell, TextSource& source)
{
    if (!source.knownEmpty())
        return false;
    noText(shell);
    return true;
}

void taskComplete(ui::Shell& shell)
{
    shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kMessageTitle,
                             QStringLiteral("TASK COMPLETE"), Prompter::Buttons::Ok);
}

// The key derivation (scrypt, about half a second) on a thread of its own
// while a sharing window keeps answering, as the file jobs do.
template <class Work>
auto aside(ui::Shell& shell, Work work) -> decltype(work())
{
    std::function<void()> yield;
    if (shell.state().shareCpu)
        yield = [&shell] { shell.yieldToEvents(1); };
    return runAside(yield, std::move(work));
}

// Armored age text: the text's UTF-8 sealed to the recipients kept, or with
// a passphrase, as the user chooses. Neither the 32,000-character limit nor
// the key-table modes apply to it.
void encryptAsAgeText(ui::Shell& shell, TextSource& source)
{
    if (saidNoText(shell, source))
        return;
    const std::optional<age::RecipientList> recipients = chosenRecipients(shell);
    if (!recipients)
        return;
    QByteArray passphrase;
    if (recipients->empty()) {
        passphrase = askPassphraseUtf8(shell);
        if (passphrase.isEmpty())
            return;
        if (const Status refused = jobs::publicKeyPassphraseRefusal(
                std::string_view(passphrase.constData(), static_cast<std::size_t>(passphrase.size())));
            !refused) {
            ui::zeroSecret(passphrase);
            shell.reportError(QString::fromStdString(refused.message()));
            return;
        }
    }
    shell.showWorking();
    // Closed meanwhile: nothing is touched. The panel goes again, as the
    // exit may yet be called off at its save question.
    if (shell.endRequested()) {
        ui::zeroSecret(passphrase);
        shell.hideWorking();
        return;
    }
    Result<QString> taken = source.take();
    if (!taken || taken.value().isEmpty()) {
        ui::zeroSecret(passphrase);
        shell.hideWorking();
        if (!taken)
            reportFailure(shell, taken.status());
        else
            noText(shell);
        return;
    }
    QByteArray plain = taken.value().toUtf8();
    auto sealed = aside(shell, [&] {
        if (!recipients->empty())
            return age::encryptBuffer(bytesOf(plain), *recipients);
        return age::encryptBuffer(bytesOf(plain), std::string_view(passphrase.constData(),
                                                                   static_cast<std::size_t>(passphrase.size())));
    });
    ui::zeroSecret(plain);
    ui::zeroSecret(passphrase);
    // Closed meanwhile: the text stays as it is, as a clipboard text this
    // program held would not outlive it.
    if (shell.endRequested()) {
        shell.hideWorking();
        return;
    }
    if (!sealed) {
        shell.hideWorking();
        shell.reportError(QString::fromStdString(age::encryptionFailureText(sealed.status(), "THE TEXT IS LEFT AS IT IS.")));
        return;
    }
    const Status written = source.putBack(QString::fromLatin1(age::armor(sealed.value())));
    shell.hideWorking();
    if (!written) {
        reportFailure(shell, written);
        return;
    }
    taskComplete(shell);
}

// Armored age text back to its text: the passphrase asked when it is a
// passphrase text, the chosen identity file used when it is not. A text
// that does not open is left as it is, with a stop box saying why.
void decryptAgeText(ui::Shell& shell, TextSource& source, const QString& armored)
{
    const QByteArray file = armored.toUtf8();
    // A passphrase text leaves the identity file alone: a protected one
    // would ask its passphrase for nothing.
    std::optional<std::shared_ptr<const age::IdentityList>> identities = std::shared_ptr<const age::IdentityList>();
    if (age::keyKindOf(bytesOf(file)) == age::KeyKind::Identity) {
        identities = chosenIdentities(shell);
        if (!identities)
            return;
        if (!*identities) {
            shell.prompter().message(shell.dialogParent(), Prompter::Icon::Stop, ui::kMessageTitle,
                                     QStringLiteral("THE AGE TEXT IS ENCRYPTED TO A RECIPIENT. CHOOSE ITS IDENTITY "
                                                    "FILE UNDER OPTIONS, \"age Identity File...\", FIRST. THE TEXT "
                                                    "IS LEFT AS IT IS."),
                                     Prompter::Buttons::Ok);
            return;
        }
    }
    bool asked = false;
    bool aborted = false;
    auto opened = age::decryptBuffer(
        bytesOf(file),
        *identities ? std::span<const std::shared_ptr<const age::Identity>>(**identities)
                    : std::span<const std::shared_ptr<const age::Identity>>(),
        [&]() -> std::optional<age::Secret> {
            asked = true;
            QByteArray p = askPassphraseUtf8(shell);
            if (p.isEmpty()) {
                aborted = true;
                return std::nullopt;
            }
            shell.showWorking();
            age::Secret s = age::Secret::copyOf(bytesOf(p));
            ui::zeroSecret(p);
            return s;
        });
    shell.hideWorking();
    if (aborted || shell.endRequested())
        return;
    if (!opened) {
        const std::string why = age::decryptionFailureText(
            opened.status(), {"TEXT", "NO IDENTITY OF THE AGE IDENTITY FILE (OPTIONS, \"age Identity File...\") MATCHES IT",
                              "THE TEXT IS LEFT AS IT IS.", asked});
        shell.prompter().message(shell.dialogParent(), Prompter::Icon::Stop, ui::kMessageTitle,
                                 QString::fromStdString(why), Prompter::Buttons::Ok);
        return;
    }
    const auto& plain = opened.value();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(plain.data()),
                                           static_cast<qsizetype>(plain.size()));
    std::fill(opened.value().begin(), opened.value().end(), 0);
    const Status written = source.putBack(text);
    if (!written) {
        reportFailure(shell, written);
        return;
    }
    taskComplete(shell);
}

bool isArmoredAge(const QString& text)
{
    // Converts only the start, so a long text is not encoded whole just to be recognised. Each
    // UTF-16 unit gives at least one byte (three "é" give six), so cutting by units never yields
    // fewer bytes than units.
    const QByteArray start = text.left(static_cast<qsizetype>(age::kDetectSize)).toUtf8();
    return age::detectFormat(bytesOf(start)) == age::Format::Armored;
}

void runTextCommand(ui::Shell& shell, TextSource& source, Direction direction)
{
    if (saidNoText(shell, source))
        return;
    // Armored age text is known by its begin line, before anything is asked.
    if (direction == Direction::Decrypt) {
        Result<QString> peek = source.take();
        if (peek && isArmoredAge(peek.value())) {
            decryptAgeText(shell, source, peek.value());
            return;
        }
    }
    // Text mode would leave some of it readable: said before anything is
    // asked, with the age text command offered instead.
    if (direction == Direction::Encrypt) {
        Result<QString> peek = source.take();
        if (peek) {
            const QString& t = peek.value();
            const std::size_t left = textcrypt::charactersLeftAsTheyAre(
                std::span<const char16_t>(reinterpret_cast<const char16_t*>(t.constData()), static_cast<std::size_t>(t.size())));
            if (left > 0) {
                const Prompter::Answer answer = shell.prompter().message(
                    shell.dialogParent(), Prompter::Icon::Question, ui::kMessageTitle,
                    QString::fromStdString(textcrypt::charactersLeftMessage(left)) +
                        QStringLiteral(" ENCRYPT IT AS AGE TEXT INSTEAD, WHICH KEEPS EVERY CHARACTER SECRET?"),
                    Prompter::Buttons::YesNoCancel, Prompter::Answer::Yes);
                if (answer == Prompter::Answer::Yes)
                    encryptAsAgeText(shell, source);
                if (answer != Prompter::Answer::No)
                    return;
            }
        }
    }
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
        taskComplete(shell);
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

// The caller owns the clipboard and must keep it alive until this returns, dialogs included.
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

// Age has no decrypting twin here, because decryptSelectedText and decryptClipboard recognise
// armored text themselves.
void encryptSelectedTextAsAge(ui::Shell& shell)
{
    SelectionSource source(shell);
    encryptAsAgeText(shell, source);
}

void encryptClipboardAsAge(ui::Shell& shell, TextClipboard& clipboard)
{
    ClipboardSource source(clipboard);
    encryptAsAgeText(shell, source);
}

}  // namespace talvorin::app::commands
