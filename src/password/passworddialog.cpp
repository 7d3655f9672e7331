#include "password/passworddialog.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <limits>
#include <utility>

#include "cipher/keytable.h"
#include "password/passwordfield.h"
#include "ui/classiccolours.h"
#include "ui/dialogfit.h"
#include "ui/inputevents.h"
#include "ui/messages.h"
#include "ui/prompter.h"
#include "ui/twips.h"
#include "ui/widgets.h"
#include "ui/zerosecret.h"

namespace talvorin::password {

namespace {

// The key table takes at most this many codes; the texts below say so.
constexpr int kMaxLength = static_cast<int>(cipher::kMaxPasswordLength);
static_assert(kMaxLength == 501, "the prompt and the overlength question name the limit");
constexpr QChar kMaskChar = PasswordField::kMaskChar;

const char* const kOverlength = "PASSWORD OVERLENGTH. TRIM TO THE FIRST 501 CHARACTERS?";
const char* const kReenter = "PLEASE RE-ENTER PASSWORD FOR VERIFICATION";
const char* const kValidated = "CHECK VALIDATED";
const char* const kFailure = "CHECK FAILURE *** RE-ENTER";

using ui::px;
using ui::twipRect;
using ui::zeroSecret;

// Only blanks count, as the entries compared never hold other white space
// in mask mode and display mode compares nothing.
QString trimBlanks(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && s.at(end - 1) == QLatin1Char(' '))
        --end;
    return s.mid(begin, end - begin);
}

bool isClipboardKey(const QKeyEvent* key)
{
    return key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)
        || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Undo)
        || key->matches(QKeySequence::Redo);
}

}  // namespace

PasswordDialog::PasswordDialog(ui::Prompter& prompter, QWidget* parent, Pauses pauses, PasswordKind kind)
    : QDialog(parent), prompter_(prompter), pauses_(pauses), kind_(kind)
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("TALVORIN  PASSWORD ENTRY FORM"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(6180), px(1335));
    setSizeGripEnabled(false);

    setFont(ui::boldFont("Arial", 8));

    ui::useClassicColours(this, QColor(192, 192, 192));
    setAutoFillBackground(true);

    field_ = new PasswordField(this);
    field_->setObjectName(QStringLiteral("paswordtext"));
    field_->setGeometry(twipRect(60, 240, 6075, 285));
    field_->setMaxLength(std::numeric_limits<int>::max());
    QPalette field = field_->palette();
    field.setColor(QPalette::Base, QColor(192, 192, 192));
    field.setColor(QPalette::Text, Qt::black);
    field_->setPalette(field);

    promptLabel_ = new QLabel(QString::fromLatin1(kind == PasswordKind::Legacy            ? kLegacyPrompt
                                                  : kind == PasswordKind::LegacyToConvert ? kConversionPrompt
                                                                                          : kPassphrasePrompt),
                              this);
    promptLabel_->setObjectName(QStringLiteral("Label1"));
    promptLabel_->setTextFormat(Qt::PlainText);
    promptLabel_->setGeometry(twipRect(780, 0, 4575, 240));
    field_->setAccessibleName(promptLabel_->text().trimmed());
    setAccessibleName(windowTitle());

    QPalette darkRed = palette();
    darkRed.setColor(QPalette::WindowText, QColor(128, 0, 0));
    darkRed.setColor(QPalette::ButtonText, QColor(128, 0, 0));

    displayOption_ = new QRadioButton(QStringLiteral("DISPLAY CHARACTERS"), this);
    displayOption_->setObjectName(QStringLiteral("displayoption"));
    displayOption_->setGeometry(twipRect(3240, 600, 2415, 240));
    displayOption_->setPalette(darkRed);
    displayOption_->setChecked(true);

    maskOption_ = new QRadioButton(QStringLiteral("MASK CHARACTERS"), this);
    maskOption_->setObjectName(QStringLiteral("maskoption"));
    maskOption_->setGeometry(twipRect(660, 600, 2280, 240));
    maskOption_->setPalette(darkRed);

    // Enter acts on the field or on the focused button only.
    auto button = [this](const char* name, const char* caption, QRect where) {
        QPushButton* b = ui::focusOnlyButton(this, name, caption, where);
        b->installEventFilter(this);
        return b;
    };
    enterButton_ = button("Command1", "&ENTER PASSWORD", twipRect(60, 900, 1935, 435));
    abortButton_ = button("Command2", "&ABORT", twipRect(5220, 900, 900, 435));
    pasteButton_ = button("pasteclipbuttn", "&PASTE TEXT", twipRect(2040, 900, 1635, 435));
    clearButton_ = button("clearbuttn", "&CLEAR TEXT", twipRect(3720, 900, 1455, 435));

    setTabOrder(field_, displayOption_);
    setTabOrder(displayOption_, maskOption_);
    setTabOrder(maskOption_, enterButton_);
    setTabOrder(enterButton_, abortButton_);
    setTabOrder(abortButton_, pasteButton_);
    setTabOrder(pasteButton_, clearButton_);

    field_->installEventFilter(this);
    displayOption_->installEventFilter(this);
    maskOption_->installEventFilter(this);

    connect(field_, &QLineEdit::textChanged, this, &PasswordDialog::fieldChanged);
    connect(displayOption_, &QRadioButton::toggled, this, [this](bool on) { if (on) selectDisplay(); });
    connect(maskOption_, &QRadioButton::toggled, this, [this](bool on) { if (on) selectMask(); });
    connect(enterButton_, &QPushButton::clicked, this, &PasswordDialog::enterPassword);
    connect(abortButton_, &QPushButton::clicked, this, &PasswordDialog::abort);
    connect(pasteButton_, &QPushButton::clicked, this, &PasswordDialog::pasteText);
    connect(clearButton_, &QPushButton::clicked, this, &PasswordDialog::clearText);

    // The client area's position from the top-left of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ui::placeClientArea(*this, screen->availableGeometry().topLeft() + QPoint(px(1710), px(2595)));

    field_->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    zeroSecret(password_);
    zeroSecret(firstEntry_);
    zeroSecret(typedAhead_);
}

QString PasswordDialog::ask(ui::Prompter& prompter, QWidget* parent, Pauses pauses, PasswordKind kind)
{
    PasswordDialog dialog(prompter, parent, pauses, kind);
    dialog.exec();
    return dialog.password();
}

void PasswordDialog::setFieldText(const QString& text)
{
    // setText(), unlike clear(), also drops the undo history.
    writingField_ = true;
    field_->showMessage(text);
    writingField_ = false;
}

void PasswordDialog::fieldChanged(const QString& text)
{
    if (masked_ || writingField_)
        return;
    password_ = text;
}

void PasswordDialog::emptyEntry()
{
    zeroSecret(password_);
    setFieldText(QString());
    field_->setFocus();
}

void PasswordDialog::setMaskedField(bool masked)
{
    masked_ = masked;
    // What reaches the field in mask mode must pass the key filter, so no
    // input method, drops or context-menu paste.
    field_->setAttribute(Qt::WA_InputMethodEnabled, !masked);
    field_->setAcceptDrops(!masked);
    field_->setContextMenuPolicy(masked ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

bool PasswordDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_)
        return filterField(event);

    // While a message stands in the field only ABORT is heard.
    if (pausing_ && watched != abortButton_ && ui::isUserInput(event->type()))
        return true;
    if (ui::clickFocusedButtonOnEnter(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool PasswordDialog::filterField(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (k == Qt::Key_Escape || k == Qt::Key_Tab || k == Qt::Key_Backtab)
            return false;
        if (pausing_)
            return keepTyping_ ? typeAhead(key) : true;
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            enterPassword();
            return true;
        }
        return masked_ && filterMaskedKey(key);
    }
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        return masked_ || pausing_;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // The middle button pastes the selection on X11.
        return (masked_ || pausing_)
            && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
    default:
        return false;
    }
}

bool PasswordDialog::filterMaskedKey(QKeyEvent* key)
{
    if (key->key() == Qt::Key_Backspace) {
        if (!password_.isEmpty()) {
            password_[password_.size() - 1] = QChar(0);
            password_.chop(1);
        }
        field_->end(false);
        field_->backspace();
        return true;
    }
    if (isClipboardKey(key)) {
        prompter_.beep();
        return true;
    }
    // Delete reports code 127 on some systems; it edits the mask characters.
    if (key->key() == Qt::Key_Delete)
        return false;
    const QString text = key->text();
    if (text.isEmpty())
        return false;  // cursor keys and the like act on the mask characters
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;  // produces no character in the field
    if (mods & Qt::ControlModifier) {
        // A control character, whatever text the platform attached to it.
        prompter_.beep();
        return true;
    }
    const qsizetype before = password_.size();
    appendMasked(text, password_);
    field_->insert(QString(password_.size() - before, kMaskChar));
    return true;
}

void PasswordDialog::appendMasked(const QString& text, QString& into)
{
    // An age passphrase takes every character but the controls.
    const bool legacy = kind_ != PasswordKind::AgePassphrase;
    const char32_t highest = legacy ? 127 : 0x10FFFF;
    for (const char32_t code : text.toUcs4()) {
        if (code < 32 || code > highest || (!legacy && code >= 127 && code < 160)) {
            prompter_.beep();
            continue;
        }
        into.append(QChar(static_cast<char16_t>(code)));
    }
}

// A fast typist starts the second entry while the re-enter prompt still
// stands; those keys belong to it.
bool PasswordDialog::typeAhead(QKeyEvent* key)
{
    const int k = key->key();
    if (enterAhead_)
        return true;  // the entry is complete; it is taken after the pause
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        enterAhead_ = true;
        return true;
    }
    if (k == Qt::Key_Backspace) {
        if (!typedAhead_.isEmpty()) {
            typedAhead_[typedAhead_.size() - 1] = QChar(0);
            typedAhead_.chop(1);
        }
        return true;
    }
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (key->text().isEmpty() || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return true;
    if ((mods & Qt::ControlModifier) || isClipboardKey(key)) {
        prompter_.beep();
        return true;
    }
    appendMasked(key->text(), typedAhead_);
    return true;
}

void PasswordDialog::takeTypedAhead()
{
    password_ = typedAhead_;
    zeroSecret(typedAhead_);
    field_->insert(QString(password_.size(), kMaskChar));
    if (std::exchange(enterAhead_, false))
        enterPassword();
}

bool PasswordDialog::pause(int ms, bool keepTyping)
{
    // A nested loop on a monotonic timer: the window keeps painting and
    // answering, and a change of date cannot stretch the wait.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    pausing_ = true;
    keepTyping_ = keepTyping;
    pauseLoop_ = &loop;
    field_->setReadOnly(true);
    timer.start(ms);
    loop.exec();
    pauseLoop_ = nullptr;
    pausing_ = false;
    keepTyping_ = false;
    if (closed_) {
        zeroSecret(typedAhead_);
        enterAhead_ = false;
        return false;
    }
    field_->setReadOnly(false);
    return true;
}

void PasswordDialog::enterPassword()
{
    if (pausing_ || closed_)
        return;

    if (kind_ != PasswordKind::AgePassphrase && password_.size() > kMaxLength) {
        const auto answer = prompter_.message(this, ui::Prompter::Icon::Question, ui::kMessageTitle,
                                              QString::fromLatin1(kOverlength),
                                              ui::Prompter::Buttons::YesNo);
        if (closed_)
            return;
        if (answer != ui::Prompter::Answer::Yes) {
            emptyEntry();
            return;
        }
        for (qsizetype i = kMaxLength; i < password_.size(); ++i)
            password_[i] = QChar(0);
        password_.truncate(kMaxLength);
    }

    if (!masked_) {
        closed_ = true;
        accept();
        return;
    }

    if (!secondEntry_) {
        secondEntry_ = true;
        zeroSecret(firstEntry_);
        firstEntry_ = trimBlanks(password_);
        zeroSecret(password_);
        setFieldText(QString::fromLatin1(kReenter));
        if (!pause(pauses_.verifyMs, true))
            return;
        setFieldText(QString());
        field_->setFocus();
        takeTypedAhead();
        return;
    }

    secondEntry_ = false;
    const bool equal = trimBlanks(password_) == firstEntry_;
    zeroSecret(firstEntry_);
    if (equal) {
        setFieldText(QString::fromLatin1(kValidated));
        if (!pause(pauses_.validatedMs, false))
            return;
        setFieldText(QString());
        closed_ = true;
        accept();
        return;
    }
    setFieldText(QString::fromLatin1(kFailure));
    zeroSecret(password_);
    if (!pause(pauses_.verifyMs, true))
        return;
    setFieldText(QString());
    field_->setFocus();
    takeTypedAhead();
}

void PasswordDialog::abort()
{
    if (closed_)
        return;
    closed_ = true;
    zeroSecret(password_);
    zeroSecret(firstEntry_);
    // Aborting during a pause ends the pause at once.
    if (pauseLoop_)
        pauseLoop_->quit();
    QDialog::reject();
}

void PasswordDialog::reject()
{
    abort();
}

void PasswordDialog::closeEvent(QCloseEvent* event)
{
    // Closing by the frame is an abort.
    abort();
    event->accept();
}

void PasswordDialog::pasteText()
{
    if (pausing_ || closed_)
        return;
    selectDisplay();
    field_->setText(QGuiApplication::clipboard()->text());
}

void PasswordDialog::clearText()
{
    if (pausing_ || closed_)
        return;
    emptyEntry();
}

void PasswordDialog::selectDisplay()
{
    if (closed_)
        return;
    {
        const QSignalBlocker block(displayOption_);
        displayOption_->setChecked(true);
    }
    setMaskedField(false);
    emptyEntry();
}

void PasswordDialog::selectMask()
{
    if (closed_)
        return;
    {
        const QSignalBlocker block(maskOption_);
        maskOption_->setChecked(true);
    }
    setMaskedField(true);
    emptyEntry();
}

}  // namespace talvorin::password
