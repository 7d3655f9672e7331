#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QLabel;
class QRadioButton;
class QPushButton;
class QEventLoop;
class QKeyEvent;

namespace talvorin::app { class Prompter; }

namespace talvorin::password {

struct PasswordPauses {
    int verifyMs = 1000;     // the re-enter prompt and the failure message
    int validatedMs = 1500;  // "CHECK VALIDATED"
};

// The modal password entry `frmPassword`: display mode shows what is typed,
// mask mode shows a mask character and asks for the password twice.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    using Pauses = PasswordPauses;

    PasswordDialog(app::Prompter& prompter, QWidget* parent = nullptr, Pauses pauses = {});
    ~PasswordDialog() override;

    // The password once the dialog has closed; empty when the user aborted.
    QString password() const { return password_; }

    // Opens a fresh dialog modally and returns its result.
    static QString ask(app::Prompter& prompter, QWidget* parent, Pauses pauses = {});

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
    // Returns false when the dialog was closed while it waited.
    bool pause(int ms);

    bool filterField(QEvent* event);
    bool filterMaskedKey(QKeyEvent* key);
    void fieldChanged(const QString& text);
    // Writes the field without touching the password.
    void setFieldText(const QString& text);
    void emptyEntry();
    void setMaskedField(bool masked);

    app::Prompter& prompter_;
    Pauses pauses_;
    QString password_;
    QString firstEntry_;
    bool masked_ = false;
    bool secondEntry_ = false;
    bool pausing_ = false;
    bool closed_ = false;
    bool writingField_ = false;
    QEventLoop* pauseLoop_ = nullptr;

    QLineEdit* paswordtext_ = nullptr;
    QLabel* Label1_ = nullptr;
    QRadioButton* displayoption_ = nullptr;
    QRadioButton* maskoption_ = nullptr;
    QPushButton* Command1_ = nullptr;
    QPushButton* Command2_ = nullptr;
    QPushButton* pasteclipbuttn_ = nullptr;
    QPushButton* clearbuttn_ = nullptr;
};

}  // namespace talvorin::password
