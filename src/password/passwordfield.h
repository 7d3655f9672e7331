#pragma once

#include <QLineEdit>
#include <QString>

namespace talvorin::password {

// The password dialog's field. What it holds is a secret, typed or shown in
// clear, except a message the dialog puts into it. Assistive technology
// sees a password field (its role, and one mask character for each
// character of the secret, in its text and in every text-change event),
// and hears a message as it appears.
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr QChar kMaskChar{0x00F8};  // "ø", code 248 in Windows-1252

    explicit PasswordField(QWidget* parent);

    // Puts `message` into the field in clear and announces it; an empty one
    // empties the field and ends the message.
    void showMessage(const QString& message);
    bool showsMessage() const { return !message_.isEmpty(); }

    // The text as assistive technology gets it.
    QString accessibleText() const;
    // `text` out of the field, as it may be handed out.
    QString masked(const QString& text) const;

private:
    QString message_;
    QString endingMessage_;  // while the field is emptied of it
};

}  // namespace talvorin::password
