#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace talvorin::ui {

class RecipientEditor;

// Every modal question the program asks goes through here, so tests can
// answer them in advance. Each call blocks until the user has answered.
class Prompter {
public:
    enum class Icon { Information, Exclamation, Question, Stop, None };
    enum class Buttons { Ok, YesNo, YesNoCancel };
    enum class Answer { Ok, Yes, No, Cancel };

    struct OpenFiles {
        QString directory;  // empty when the user cancelled
        QStringList names;
        // The same as the bytes they are on disk, where the dialog tells
        // them apart from the text (a name need not be UTF-8); else empty.
        std::string directoryBytes;
        std::vector<std::string> nameBytes;
        bool cancelled() const { return names.isEmpty(); }
    };

    virtual ~Prompter() = default;

    // `defaultAnswer` names the button that Enter presses. A question whose
    // Yes destroys something (overwrite, delete, wipe) has No there, so a
    // stray Enter destroys nothing.
    virtual Answer message(QWidget* parent, Icon icon, const QString& title, const QString& text,
                           Buttons buttons, Answer defaultAnswer) = 0;

    // The same with the first button (OK or Yes) as the default.
    Answer message(QWidget* parent, Icon icon, const QString& title, const QString& text, Buttons buttons)
    {
        return message(parent, icon, title, text, buttons, buttons == Buttons::Ok ? Answer::Ok : Answer::Yes);
    }

    // The open dialog: several files of one directory may be chosen.
    virtual OpenFiles openFiles(QWidget* parent, const QString& title, const QStringList& filters) = 0;

    // Where an open dialog for one file starts, and what it lists.
    struct OpenFileStart {
        QString directory;        // empty: where the toolkit starts it
        bool showHidden = false;  // hidden files and folders too (~/.ssh)
    };

    // An open dialog for one file; the name need not exist (a typed name is
    // returned as it is). The path as its bytes on disk, as the dialog tells
    // them (a name need not be UTF-8); empty when cancelled.
    virtual std::filesystem::path openFile(QWidget* parent, const QString& title, const QStringList& filters,
                                           const OpenFileStart& start) = 0;

    // The same, started where the toolkit starts it, hidden files unlisted.
    std::filesystem::path openFile(QWidget* parent, const QString& title, const QStringList& filters)
    {
        return openFile(parent, title, filters, OpenFileStart{});
    }

    // The save dialog, proposing `suggested` (a path's bytes; one ending in
    // '/' proposes its directory and no name). The path chosen as its bytes
    // on disk; empty when cancelled. It asks nothing about an existing file:
    // the caller does.
    virtual std::filesystem::path saveFile(QWidget* parent, const QString& title, const QStringList& filters,
                                           const std::filesystem::path& suggested) = 0;

    // An input box; a cancelled box gives a null QString.
    virtual QString input(QWidget* parent, const QString& title, const QString& prompt,
                          const QString& initial) = 0;

    // A list to pick one of `items` from, `current` (one of them) picked at
    // first; empty when the user cancelled.
    virtual QString choice(QWidget* parent, const QString& title, const QString& prompt, const QStringList& items,
                           const QString& current) = 0;

    // The password dialog; empty when the user aborted.
    virtual QString password(QWidget* parent) = 0;
    // The password dialog for the legacy password of files to be converted
    // to age files: the same, its prompt saying which password it wants.
    virtual QString conversionPassword(QWidget* parent) = 0;
    // The password dialog for an age passphrase: any text of any length.
    virtual QString passphrase(QWidget* parent) = 0;

    // The font dialog, starting at `initial` and offering the fonts a
    // printer can use (scalable ones); nothing when the user cancelled.
    virtual std::optional<QFont> font(QWidget* parent, const QFont& initial) = 0;

    // A question answered by one of `choices` (button captions, "&" marking
    // an access key), with Cancel beside them; `defaultChoice` is Enter's.
    // The index chosen, or -1 for Cancel and a box closed otherwise.
    virtual int askButtons(QWidget* parent, Icon icon, const QString& title, const QString& text,
                           const QStringList& choices, int defaultChoice) = 0;

    // The passphrase of a protected identity file (an SSH key, or an identity
    // file that is an age file itself), the question naming `file` (its
    // bytes on disk); `again` after a wrong one. Empty when the user gave none.
    virtual QString identityPassphrase(QWidget* parent, const std::filesystem::path& file, bool again) = 0;

    // The age recipients dialog, working on `editor`; true when the user
    // keeps what it shows (OK), false for Cancel.
    virtual bool editRecipients(QWidget* parent, RecipientEditor& editor) = 0;

    virtual void beep() = 0;

    // Convenience for the common report: an exclamation box with OK.
    void error(QWidget* parent, const QString& title, const QString& text)
    {
        message(parent, Icon::Exclamation, title, text, Buttons::Ok);
    }
};

}  // namespace talvorin::ui
