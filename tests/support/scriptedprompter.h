#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/prompter.h"
#include "ui/recipienteditor.h"

namespace talvorin::testing {

// A Prompter that answers from a queue loaded by the test. Each question
// takes the next answer, which must be of the matching kind; every question
// is logged so tests can check texts word for word.
class ScriptedPrompter : public ui::Prompter {
public:
    struct MessageAnswer { Answer answer; };
    // No names: cancel. The answer comes as a platform's dialog gives it, with
    // the names' bytes too: a lone U+DC80..U+DCFF in the text stands for
    // the byte 0x80..0xFF that is not UTF-8.
    struct OpenAnswer { QString directory; QStringList names; };
    // The same for the one path an open or a save dialog gives; empty cancels.
    struct OpenFileAnswer { QString path; };
    struct SaveAnswer { QString path; };
    struct InputAnswer { QString text; bool cancel = false; };
    struct PasswordAnswer { QString password; };
    struct ChoiceAnswer { QString item; };                           // empty: cancel
    struct FontAnswer { std::optional<QFont> font; };                // nothing: cancel
    // Runs the real password dialog; the test answers it itself, e.g. from a timer.
    struct RealPasswordDialog { int verifyMs = 20; int validatedMs = 20; };
    struct ButtonsAnswer { int button; };                           // -1: cancel
    struct IdentityPassphraseAnswer { QString passphrase; };       // empty: none given
    // Stands in for the recipients dialog: does to the editor what the user
    // would (with the dialog's parent), and gives OK (true) or Cancel.
    struct RecipientsAnswer { std::function<bool(ui::RecipientEditor&, QWidget*)> act; };
    // Runs the real recipients dialog; the test answers it itself.
    struct RealRecipientsDialog {};
    using Entry = std::variant<MessageAnswer, OpenAnswer, OpenFileAnswer, SaveAnswer, InputAnswer, PasswordAnswer,
                               RealPasswordDialog, FontAnswer, ChoiceAnswer, ButtonsAnswer, IdentityPassphraseAnswer,
                               RecipientsAnswer, RealRecipientsDialog>;

    struct Asked {
        enum Kind { Message, Open, OpenFile, Save, Input, Password, Font, Passphrase, Choice, ButtonQuestion,
                    IdentityPassphrase, Recipients } kind;
        Icon icon = Icon::Information;
        Buttons buttons = Buttons::Ok;
        Answer defaultAnswer = Answer::Ok;  // the button Enter would press
        QString title;
        QString text;     // message text, or the input box's prompt
        QString initial;  // input box's initial text, the name a save dialog proposes
                          // (as dialogText gives it), or the font dialog's starting
                          // font (QFont::toString)
        QStringList filters;
        // A choice's list, `initial` the item picked at first; or a button
        // question's buttons, `initial` the index of Enter's.
        QStringList items;
        bool showHidden = false;  // a one-file open dialog's
    };

    ~ScriptedPrompter() override;

    // A name's bytes as an answer spells them: UTF-8 as its characters, a
    // byte that is not as U+DC80..U+DCFF. And back.
    static QString dialogText(std::string_view bytes);
    static std::string dialogBytes(const QString& text);

    ScriptedPrompter& answer(Answer a) { queue.push_back(MessageAnswer{a}); return *this; }
    ScriptedPrompter& ok() { return answer(Answer::Ok); }
    ScriptedPrompter& yes() { return answer(Answer::Yes); }
    ScriptedPrompter& no() { return answer(Answer::No); }
    ScriptedPrompter& cancel() { return answer(Answer::Cancel); }
    ScriptedPrompter& open(QString dir, QStringList names) { queue.push_back(OpenAnswer{std::move(dir), std::move(names)}); return *this; }
    ScriptedPrompter& openFile(QString path) { queue.push_back(OpenFileAnswer{std::move(path)}); return *this; }
    ScriptedPrompter& save(QString path) { queue.push_back(SaveAnswer{std::move(path)}); return *this; }
    ScriptedPrompter& input(QString text) { queue.push_back(InputAnswer{std::move(text)}); return *this; }
    ScriptedPrompter& inputCancel() { queue.push_back(InputAnswer{{}, true}); return *this; }
    ScriptedPrompter& password(QString p) { queue.push_back(PasswordAnswer{std::move(p)}); return *this; }
    ScriptedPrompter& realPasswordDialog() { queue.push_back(RealPasswordDialog{}); return *this; }
    ScriptedPrompter& choose(QString item) { queue.push_back(ChoiceAnswer{std::move(item)}); return *this; }
    ScriptedPrompter& font(QFont f) { queue.push_back(FontAnswer{std::move(f)}); return *this; }
    ScriptedPrompter& fontCancel() { queue.push_back(FontAnswer{}); return *this; }
    ScriptedPrompter& button(int b) { queue.push_back(ButtonsAnswer{b}); return *this; }
    ScriptedPrompter& identityPassphrase(QString p) { queue.push_back(IdentityPassphraseAnswer{std::move(p)}); return *this; }
    ScriptedPrompter& recipients(std::function<bool(ui::RecipientEditor&, QWidget*)> act) { queue.push_back(RecipientsAnswer{std::move(act)}); return *this; }
    ScriptedPrompter& realRecipientsDialog() { queue.push_back(RealRecipientsDialog{}); return *this; }

    using Prompter::message;
    using Prompter::openFile;
    Answer message(QWidget* parent, Icon icon, const QString& title, const QString& text, Buttons buttons,
                   Answer defaultAnswer) override;
    OpenFiles openFiles(QWidget* parent, const QString& title, const QStringList& filters) override;
    // Logged with the start directory as its initial text.
    std::filesystem::path openFile(QWidget* parent, const QString& title, const QStringList& filters,
                                   const OpenFileStart& start) override;
    std::filesystem::path saveFile(QWidget* parent, const QString& title, const QStringList& filters,
                                   const std::filesystem::path& suggested) override;
    QString input(QWidget* parent, const QString& title, const QString& prompt, const QString& initial) override;
    QString choice(QWidget* parent, const QString& title, const QString& prompt, const QStringList& items,
                   const QString& current) override;
    QString password(QWidget* parent) override;
    // Both answered from the same queue as the password dialog; the
    // conversion's is logged as a password dialog with its prompt as text.
    QString conversionPassword(QWidget* parent) override;
    QString passphrase(QWidget* parent) override;
    std::optional<QFont> font(QWidget* parent, const QFont& initial) override;
    int askButtons(QWidget* parent, Icon icon, const QString& title, const QString& text, const QStringList& choices,
                   int defaultChoice) override;
    // Logged with the file as its text (as dialogText gives it), and
    // "again" as its initial text after a wrong one.
    QString identityPassphrase(QWidget* parent, const std::filesystem::path& file, bool again) override;
    bool editRecipients(QWidget* parent, ui::RecipientEditor& editor) override;
    void beep() override { ++beeps; }

    // The message texts asked so far, in order.
    QStringList messages() const;

    std::deque<Entry> queue;
    std::vector<Asked> asked;
    int beeps = 0;
    // Set when a question found no answer or one of the wrong kind.
    QStringList failures;
};

}  // namespace talvorin::testing
