#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QRadioButton;
class QPushButton;
class QEventLoop;
class QKeyEvent;

namespace talvorin::ui { class Prompter; }

namespace talvorin::password {

class PasswordField;

struct PasswordPauses {
    int verifyMs = 1000;     // the re-enter prompt and the failure message
    int validatedMs = 1500;  // "CHECK VALIDATED"
};

// What the dialog takes: the legacy password (at most 501 characters, in
// mask mode only the codes 32..127), the same for files to be converted to
// age files, its prompt saying so, or an age passphrase (any text of any
// length).
enum class PasswordKind { Legacy, LegacyToConvert, AgePassphrase };

// The prompt of each kind.
inline constexpr const char* kLegacyPrompt = "  ENTER PASSWORD FOR FILE, UNDER 501 CHRS.";
inline constexpr const char* kConversionPrompt = "  ENTER LEGACY PASSWORD OF FILES TO CONVERT.";
inline constexpr const char* kPassphrasePrompt = "  ENTER AGE PASSPHRASE, ANY LENGTH.";

// The modal password entry `frmPassword`: display mode shows what is typed,
// mask mode shows a mask character and asks for the password twice.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    using Pauses = PasswordPauses;

    PasswordDialog(ui::Prompter& prompter, QWidget* parent = nullptr, Pauses pauses = {},
                   PasswordKind kind = PasswordKind::Legacy);
    ~PasswordDialog() override;

    // The password once the dialog has closed; empty when the user aborted.
    QString password() const { return password_; }

    // Opens a fresh dialog modally and returns its result.
    static QString ask(ui::Prompter& prompter, QWidget* parent, Pauses pauses = {},
                       PasswordKind kind = PasswordKind::Legacy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void enterPassword();
    void abort();
    void pasteText();
    void clearText();
    void selectDisplay();
    void selectMask();
    // Returns false when the dialog was closed while it waited. With
    // `keepTyping`, what is typed meanwhile is kept for the next entry.
    bool pause(int ms, bool keepTyping);
    // After a pause: the field takes what was typed during it.
    void takeTypedAhead();
    bool typeAhead(QKeyEvent* key);
    // Appends the characters a masked entry takes from a key's text (codes
    // 32..127; any other beeps) to `into`.
    void appendMasked(const QString& text, QString& into);

    bool filterField(QEvent* event);
    bool filterMaskedKey(QKeyEvent* key);
    void fieldChanged(const QString& text);
    // Puts a message into the field, or empties it, without touching the
    // password.
    void setFieldText(const QString& text);
    void emptyEntry();
    void setMaskedField(bool masked);

    ui::Prompter& prompter_;
    Pauses pauses_;
    const PasswordKind kind_;
    QString password_;
    QString firstEntry_;
    bool masked_ = false;
    bool secondEntry_ = false;
    bool pausing_ = false;
    bool keepTyping_ = false;
    QString typedAhead_;       // typed during a verification pause
    bool enterAhead_ = false;  // ...and ended with Enter
    bool closed_ = false;
    bool writingField_ = false;
    QEventLoop* pauseLoop_ = nullptr;

    // Each control's objectName is its form name, given after it.
    PasswordField* field_ = nullptr;         // paswordtext
    QLabel* promptLabel_ = nullptr;          // Label1
    QRadioButton* displayOption_ = nullptr;  // displayoption
    QRadioButton* maskOption_ = nullptr;     // maskoption
    QPushButton* enterButton_ = nullptr;     // Command1
    QPushButton* abortButton_ = nullptr;     // Command2
    QPushButton* pasteButton_ = nullptr;     // pasteclipbuttn
    QPushButton* clearButton_ = nullptr;     // clearbuttn
};

}  // namespace talvorin::password
