#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace talvorin::ui {

// What the age recipients dialog edits: a list of recipients, each shown by
// its kind and a short form. The dialog only shows the list and forwards the
// user's actions; reading keys and files, and every refusal (in a box
// through the Prompter, on `parent`), are the editor's.
class RecipientEditor {
public:
    struct Entry {
        QString kind;       // "age", "ssh-ed25519", "ssh-rsa"
        QString shortForm;  // "age1abcd…wxyz", or an SSH key's comment
        QString line;       // the whole public key line
    };

    virtual ~RecipientEditor() = default;
    virtual QList<Entry> entries() const = 0;
    // The recipients of pasted text, one a line. False after a refusal box,
    // with nothing added; a secret key is refused without being repeated.
    virtual bool addText(QWidget* parent, const QString& text) = 0;
    // Asks for a .pub or recipients file and adds its recipients; false when
    // cancelled or refused.
    virtual bool addFromFile(QWidget* parent) = 0;
    virtual void remove(int index) = 0;
    // Whether text (a line of it) is a secret key, which the dialog then
    // refuses at once rather than leave it on screen.
    virtual bool holdsSecretKey(const QString& text) const = 0;
};

}  // namespace talvorin::ui
