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

#include "app/prompter.h"

namespace talvorin::password {

namespace {

constexpr int kMaxLength = 501;
constexpr QChar kMaskChar(0x00F8);  // "ø", code 248 in Windows-1252

const char* const kOverlength = "PASSWORD OVERLENGTH. TRIM TO THE FIRST 501 CHARACTERS?";
const char* const kReenter = "PLEASE RE-ENTER PASSWORD FOR VERIFICATION";
const char* const kValidated = "CHECK VALIDATED";
const char* const kFailure = "CHECK FAILURE *** RE-ENTER";

// The window is laid out in twips; 15 of them make one logical pixel.
constexpr int px(int twips) { return (twips + 7) / 15; }

QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// Overwrites a secret before letting go of it. A buffer shared with a copy
// is left to that copy; fill() then only detaches.
void wipe(QString& s)
{
    if (s.isEmpty())
        return;
    s.fill(QChar(0));
    s.clear();
}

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

PasswordDialog::PasswordDialog(app::Prompter& prompter, QWidget* parent, Pauses pauses)
    : QDialog(parent), prompter_(prompter), pauses_(pauses)
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("TALVORIN  PASSWORD ENTRY FORM"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(6180), px(1335));
    setSizeGripEnabled(false);

    QFont font(QStringLiteral("Arial"), 8);
    font.setBold(true);
    setFont(font);

    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(grey);
    setAutoFillBackground(true);

    paswordtext_ = new QLineEdit(this);
    paswordtext_->setObjectName(QStringLiteral("paswordtext"));
    paswordtext_->setGeometry(twipRect(60, 240, 6075, 285));
    paswordtext_->setMaxLength(std::numeric_limits<int>::max());
    QPalette field = paswordtext_->palette();
    field.setColor(QPalette::Base, QColor(192, 192, 192));
    field.setColor(QPalette::Text, Qt::black);
    paswordtext_->setPalette(field);

    Label1_ = new QLabel(QStringLiteral("  ENTER PASSWORD FOR FILE, UNDER 501 CHRS."), this);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setTextFormat(Qt::PlainText);
    Label1_->setGeometry(twipRect(780, 0, 4575, 240));

    QPalette darkRed = palette();
    darkRed.setColor(QPalette::WindowText, QColor(128, 0, 0));
    darkRed.setColor(QPalette::ButtonText, QColor(128, 0, 0));

    displayoption_ = new QRadioButton(QStringLiteral("DISPLAY CHARACTERS"), this);
    displayoption_->setObjectName(QStringLiteral("displayoption"));
    displayoption_->setGeometry(twipRect(3240, 600, 2415, 240));
    displayoption_->setPalette(darkRed);
    displayoption_->setChecked(true);

    maskoption_ = new QRadioButton(QStringLiteral("MASK CHARACTERS"), this);
    maskoption_->setObjectName(QStringLiteral("maskoption"));
    maskoption_->setGeometry(twipRect(660, 600, 2280, 240));
    maskoption_->setPalette(darkRed);

    auto button = [this](const char* name, const char* caption, QRect where) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(where);
        // No default button: Enter acts on the field or on the focused button only.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->installEventFilter(this);
        return b;
    };
    Command1_ = button("Command1", "&ENTER PASSWORD", twipRect(60, 900, 1935, 435));
    Command2_ = button("Command2", "&ABORT", twipRect(5220, 900, 900, 435));
    pasteclipbuttn_ = button("pasteclipbuttn", "&PASTE TEXT", twipRect(2040, 900, 1635, 435));
    clearbuttn_ = button("clearbuttn", "&CLEAR TEXT", twipRect(3720, 900, 1455, 435));

    setTabOrder(paswordtext_, displayoption_);
    setTabOrder(displayoption_, maskoption_);
    setTabOrder(maskoption_, Command1_);
    setTabOrder(Command1_, Command2_);
    setTabOrder(Command2_, pasteclipbuttn_);
    setTabOrder(pasteclipbuttn_, clearbuttn_);

    paswordtext_->installEventFilter(this);
    displayoption_->installEventFilter(this);
    maskoption_->installEventFilter(this);

    connect(paswordtext_, &QLineEdit::textChanged, this, &PasswordDialog::fieldChanged);
    connect(displayoption_, &QRadioButton::toggled, this, [this](bool on) { if (on) selectDisplay(); });
    connect(maskoption_, &QRadioButton::toggled, this, [this](bool on) { if (on) selectMask(); });
    connect(Command1_, &QPushButton::clicked, this, &PasswordDialog::enterPassword);
    connect(Command2_, &QPushButton::clicked, this, &PasswordDialog::abort);
    connect(pasteclipbuttn_, &QPushButton::clicked, this, &PasswordDialog::pasteText);
    connect(clearbuttn_, &QPushButton::clicked, this, &PasswordDialog::clearText);

    // The position is the window's from the top-left of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft() + QPoint(px(1710), px(2595)));

    paswordtext_->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    wipe(password_);
    wipe(firstEntry_);
}

QString PasswordDialog::ask(app::Prompter& prompter, QWidget* parent, Pauses pauses)
{
    PasswordDialog dialog(prompter, parent, pauses);
    dialog.exec();
    return dialog.password();
}

void PasswordDialog::setFieldText(const QString& text)
{
    // setText(), unlike clear(), also drops the undo history.
    writingField_ = true;
    paswordtext_->setText(text);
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
    wipe(password_);
    setFieldText(QString());
    paswordtext_->setFocus();
}

void PasswordDialog::setMaskedField(bool masked)
{
    masked_ = masked;
    // What reaches the field in mask mode must pass the key filter, so no
    // input method, drops or context-menu paste.
    paswordtext_->setAttribute(Qt::WA_InputMethodEnabled, !masked);
    paswordtext_->setAcceptDrops(!masked);
    paswordtext_->setContextMenuPolicy(masked ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

bool PasswordDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == paswordtext_)
        return filterField(event);

    // While a message stands in the field only ABORT is heard.
    if (pausing_ && watched != Command2_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return true;
        default:
            break;
        }
    }

    if (event->type() == QEvent::KeyPress) {
        if (auto* b = qobject_cast<QPushButton*>(watched)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                b->click();
                return true;
            }
        }
    }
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
            return true;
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
        paswordtext_->end(false);
        paswordtext_->backspace();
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
    for (const char32_t code : text.toUcs4()) {
        if (code < 32 || code > 127) {
            prompter_.beep();
            continue;
        }
        password_.append(QChar(static_cast<char16_t>(code)));
        paswordtext_->insert(QString(kMaskChar));
    }
    return true;
}

bool PasswordDialog::pause(int ms)
{
    // A nested loop on a monotonic timer: the window keeps painting and
    // answering, and a change of date cannot stretch the wait.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    pausing_ = true;
    pauseLoop_ = &loop;
    paswordtext_->setReadOnly(true);
    timer.start(ms);
    loop.exec();
    pauseLoop_ = nullptr;
    pausing_ = false;
    if (closed_)
        return false;
    paswordtext_->setReadOnly(false);
    return true;
}

void PasswordDialog::enterPassword()
{
    if (pausing_ || closed_)
        return;

    if (password_.size() > kMaxLength) {
        const auto answer = prompter_.message(this, app::Prompter::Icon::Question, app::kMessageTitle,
                                              QString::fromLatin1(kOverlength),
                                              app::Prompter::Buttons::YesNo);
        if (closed_)
            return;
        if (answer != app::Prompter::Answer::Yes) {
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
        wipe(firstEntry_);
        firstEntry_ = trimBlanks(password_);
        wipe(password_);
        setFieldText(QString::fromLatin1(kReenter));
        if (!pause(pauses_.verifyMs))
            return;
        setFieldText(QString());
        paswordtext_->setFocus();
        return;
    }

    secondEntry_ = false;
    const bool equal = trimBlanks(password_) == firstEntry_;
    wipe(firstEntry_);
    if (equal) {
        setFieldText(QString::fromLatin1(kValidated));
        if (!pause(pauses_.validatedMs))
            return;
        setFieldText(QString());
        closed_ = true;
        accept();
        return;
    }
    setFieldText(QString::fromLatin1(kFailure));
    wipe(password_);
    if (!pause(pauses_.verifyMs))
        return;
    setFieldText(QString());
    paswordtext_->setFocus();
}

void PasswordDialog::abort()
{
    if (closed_)
        return;
    closed_ = true;
    wipe(password_);
    wipe(firstEntry_);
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
    paswordtext_->setText(QGuiApplication::clipboard()->text());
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
        const QSignalBlocker block(displayoption_);
        displayoption_->setChecked(true);
    }
    setMaskedField(false);
    emptyEntry();
}

void PasswordDialog::selectMask()
{
    if (closed_)
        return;
    {
        const QSignalBlocker block(maskoption_);
        maskoption_->setChecked(true);
    }
    setMaskedField(true);
    emptyEntry();
}

}  // namespace talvorin::password
