/*
 * Stands in for the user in tests: a question is first logged in asked, then answered from the
 * front of queue, so a question that finds no fitting answer still leaves its trace. Plain answers
 * go through take, which checks the kind, removes the entry and reports a mismatch both to gtest
 * and in failures. Entries that ask for a real dialog are recognised before take is reached, and
 * the dialog then runs in place of a canned answer. When take fails, the caller gets a cancel-like
 * value, so the code under test can carry on. Queue order must therefore match the order of the
 * questions.
 */
#include "support/scriptedprompter.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "app/recipientsdialog.h"
#include "password/passworddialog.h"
#include "textcrypt/lenientutf8.h"

namespace talvorin::testing {

namespace {
// Moves the front entry into `out` if it holds a T. On an empty queue or another kind, `out` and
// the queue stay as they were, so a mismatched entry remains in front and can still answer a later
// question of its own kind.
template <class T>
bool take(std::deque<ScriptedPrompter::Entry>& q, QStringList& failures, const char* what, T& out)
{
    // A question is the window's: one asked from a worker would race the
    // window's own events.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Being on the wrong thread is recorded but does not end the call: the answer is still
        // looked up, and the caller goes on as usual.
        failures << QStringLiteral("%1 asked off the window's thread").arg(what);
        ADD_FAILURE() << what << " asked off the window's thread";
    }
    if (q.empty()) {
        failures << QStringLiteral("unexpected %1: no answer queued").arg(what);
        // ADD_FAILURE fails the test without leaving the function, so a return value is still
        // needed.
        ADD_FAILURE() << "unexpected " << what << ": no answer queued";
        return false;
    }
    if (!std::holds_alternative<T>(q.front())) {
        failures << QStringLiteral("unexpected %1: next answer is of another kind").arg(what);
        ADD_FAILURE() << "unexpected " << what << ": next answer is of another kind";
        return false;
    }
    out = std::get<T>(q.front());
    q.pop_front();
    return true;
}

}  // namespace

ScriptedPrompter::~ScriptedPrompter() = default;

std::string ScriptedPrompter::dialogBytes(const QString& text)
{
    std::u32string points;
    // A valid surrogate pair becomes one code point: D83D DE00 gives U+1F600, and ++i skips the
    // second half. A lone half, also a high one at the very end, passes through as its own value,
    // which is how a U+DC80..U+DCFF unit reaches the encoder intact.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            points += QChar::surrogateToUcs4(u, text[++i].unicode());
        else
            points += u;
    }
    return textcrypt::encodeLenientUtf8(points);
}

QString ScriptedPrompter::dialogText(std::string_view bytes)
{
    QString text;
    // Code points above U+FFFF need two UTF-16 units, which fromUcs4 makes. The others are stored
    // as a single unit unchanged, so a lone surrogate standing for a raw byte is kept.
    for (const char32_t c : textcrypt::decodeLenientUtf8(bytes))
        text += c > 0xFFFF ? QString::fromUcs4(&c, 1) : QString(QChar(char16_t(c)));
    return text;
}

ui::Prompter::Answer ScriptedPrompter::message(QWidget*, Icon icon, const QString& title, const QString& text,
                                                Buttons buttons, Answer defaultAnswer)
{
    asked.push_back({Asked::Message, icon, buttons, defaultAnswer, title, text, {}, {}, {}});
    MessageAnswer a{buttons == Buttons::Ok ? Answer::Ok : Answer::No};
    // The text goes into the failure report so that an unexpected message can be identified. The
    // temporary behind qPrintable lives until the condition has been evaluated, which covers the
    // call.
    if (!take(queue, failures, qPrintable("message \"" + text + "\""), a))
        return buttons == Buttons::Ok ? Answer::Ok : (buttons == Buttons::YesNoCancel ? Answer::Cancel : Answer::No);
    // The answer is not compared with `buttons`: a queued Yes is returned even to a box that
    // offers just Ok.
    return a.answer;
}

ui::Prompter::OpenFiles ScriptedPrompter::openFiles(QWidget*, const QString& title, const QStringList& filters)
{
    asked.push_back({Asked::Open, {}, {}, {}, title, {}, {}, filters, {}});
    OpenAnswer a;
    if (!take(queue, failures, "open dialog", a))
        return {};
    // Text and bytes are both filled in, and nameBytes keeps the order of names, so equal indexes
    // mean the same file.
    OpenFiles out{a.directory, a.names, dialogBytes(a.directory), {}};
    for (const QString& n : a.names)
        out.nameBytes.push_back(dialogBytes(n));
    return out;
}

std::filesystem::path ScriptedPrompter::openFile(QWidget*, const QString& title, const QStringList& filters,
                                                 const OpenFileStart& start)
{
    asked.push_back({Asked::OpenFile, {}, {}, {}, title, {}, start.directory, filters, {}, start.showHidden});
    OpenFileAnswer a;
    if (!take(queue, failures, "open dialog for one file", a))
        return {};
    return dialogBytes(a.path);
}

std::filesystem::path ScriptedPrompter::saveFile(QWidget*, const QString& title, const QStringList& filters,
                                                 const std::filesystem::path& suggested)
{
    asked.push_back({Asked::Save, {}, {}, {}, title, {}, dialogText(suggested.native()), filters, {}});
    SaveAnswer a;
    if (!take(queue, failures, "save dialog", a))
        return {};
    return dialogBytes(a.path);
}

QString ScriptedPrompter::input(QWidget*, const QString& title, const QString& prompt, const QString& initial)
{
    asked.push_back({Asked::Input, {}, {}, {}, title, prompt, initial, {}, {}});
    InputAnswer a;
    // A null string means cancel and an empty one means OK with nothing typed, so a null text that
    // was queued as an answer is turned into "" below.
    if (!take(queue, failures, "input box", a) || a.cancel)
        return QString();
    return a.text.isNull() ? QString("") : a.text;
}

QString ScriptedPrompter::choice(QWidget*, const QString& title, const QString& prompt, const QStringList& items,
                                 const QString& current)
{
    asked.push_back({Asked::Choice, {}, {}, {}, title, prompt, current, {}, items});
    ChoiceAnswer a;
    if (!take(queue, failures, "choice", a))
        return {};
    return a.item;
}

QString ScriptedPrompter::password(QWidget* parent)
{
    asked.push_back({Asked::Password, {}, {}, {}, {}, {}, {}, {}, {}});
    // Looked at before take, which accepts a single kind and would report this entry as a
    // mismatch.
    if (!queue.empty() && std::holds_alternative<RealPasswordDialog>(queue.front())) {
        // Copied and popped before the dialog runs: the dialog gets this prompter too, and a
        // question it asks must find the next entry in front.
        const auto real = std::get<RealPasswordDialog>(queue.front());
        queue.pop_front();
        return password::PasswordDialog::ask(*this, parent, {real.verifyMs, real.validatedMs});
    }
    PasswordAnswer a;
    if (!take(queue, failures, "password dialog", a))
        return {};
    return a.password;
}

QString ScriptedPrompter::conversionPassword(QWidget* parent)
{
    // Logged under the same kind as password(), so the prompt in the text is what tells the two
    // apart in asked.
    asked.push_back({Asked::Password, {}, {}, {}, {}, QString::fromLatin1(password::kConversionPrompt).trimmed(), {}, {}, {}});
    if (!queue.empty() && std::holds_alternative<RealPasswordDialog>(queue.front())) {
        const auto real = std::get<RealPasswordDialog>(queue.front());
        queue.pop_front();
        return password::PasswordDialog::ask(*this, parent, {real.verifyMs, real.validatedMs},
                                             password::PasswordKind::LegacyToConvert);
    }
    PasswordAnswer a;
    if (!take(queue, failures, "password dialog", a))
        return {};
    return a.password;
}

QString ScriptedPrompter::passphrase(QWidget* parent)
{
    asked.push_back({Asked::Passphrase, {}, {}, {}, {}, {}, {}, {}, {}});
    if (!queue.empty() && std::holds_alternative<RealPasswordDialog>(queue.front())) {
        const auto real = std::get<RealPasswordDialog>(queue.front());
        queue.pop_front();
        return password::PasswordDialog::ask(*this, parent, {real.verifyMs, real.validatedMs},
                                             password::PasswordKind::AgePassphrase);
    }
    // Takes the same kind of entry as password(), so an answer queued with password(p) serves here
    // as well.
    PasswordAnswer a;
    if (!take(queue, failures, "passphrase dialog", a))
        return {};
    return a.password;
}

std::optional<QFont> ScriptedPrompter::font(QWidget*, const QFont& initial)
{
    asked.push_back({Asked::Font, {}, {}, {}, {}, {}, initial.toString(), {}, {}});
    FontAnswer a;
    // A queued cancel also returns nullopt; an entry in failures is what sets a missing answer
    // apart from it.
    if (!take(queue, failures, "font dialog", a))
        return std::nullopt;
    return a.font;
}

int ScriptedPrompter::askButtons(QWidget*, Icon icon, const QString& title, const QString& text,
                                 const QStringList& choices, int defaultChoice)
{
    // The default index is logged as decimal text, so 1 appears as "1" in initial.
    asked.push_back({Asked::ButtonQuestion, icon, {}, {}, title, text, QString::number(defaultChoice), {}, choices});
    ButtonsAnswer c{-1};
    if (!take(queue, failures, qPrintable("button question \"" + text + "\""), c))
        return -1;
    return c.button;
}

QString ScriptedPrompter::identityPassphrase(QWidget*, const std::filesystem::path& file, bool again)
{
    asked.push_back({Asked::IdentityPassphrase, {}, {}, {}, {}, dialogText(file.native()), again ? QStringLiteral("again") : QString(), {}, {}});
    IdentityPassphraseAnswer a;
    if (!take(queue, failures, "identity passphrase question", a))
        return {};
    return a.passphrase;
}

bool ScriptedPrompter::editRecipients(QWidget* parent, ui::RecipientEditor& editor)
{
    asked.push_back({Asked::Recipients, {}, {}, {}, {}, {}, {}, {}, {}});
    if (!queue.empty() && std::holds_alternative<RealRecipientsDialog>(queue.front())) {
        queue.pop_front();
        return app::RecipientsDialog::ask(editor, parent);
    }
    RecipientsAnswer a;
    if (!take(queue, failures, "recipients dialog", a))
        return false;
    // The entry has already left the queue and `a` holds its own copy of the function, so act may
    // queue further answers or cause further questions.
    return a.act(editor, parent);
}

QStringList ScriptedPrompter::messages() const
{
    // Button questions have a text too, but are logged under another kind and so are left out.
    QStringList out;
    for (const auto& a : asked)
        if (a.kind == Asked::Message)
            out << a.text;
    return out;
}

}  // namespace talvorin::testing
