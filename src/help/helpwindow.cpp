#include "help/helpwindow.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "help/core/helpfile.h"
#include "ui/dialogfit.h"
#include "ui/prompter.h"
#include "ui/text1252.h"
#include "ui/twips.h"
#include "ui/widgets.h"

namespace talvorin::help {

namespace {

using ui::px;
using ui::twipRect;

const char* const kTitle = "TALVORIN FOR WINDOWS  1.2  HELP SYSTEM";

// Help text as the views show it: the file's bytes through the program's
// code page, the CR LF between lines as the views' own line breaks.
QString display(std::string bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        out.push_back(bytes[i]);
    }
    return ui::fromCp1252(QByteArray::fromStdString(out));
}

// What the topic view holds, character for character (toPlainText() would
// turn no-break spaces into blanks, and the comparison must not).
QString viewText(const QPlainTextEdit* view)
{
    QString text = view->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace

HelpWindow::HelpWindow(ui::Prompter& prompter, HelpHistory& history,
             std::optional<std::filesystem::path> helpFile, QWidget* parent)
    : QDialog(parent), prompter_(prompter), file_(std::move(helpFile))
{
    buildLayout();
    loadContents();
    navigator_.emplace(history, static_cast<int>(titles_.size()));
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::buildLayout()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString::fromLatin1(kTitle));
    // A fixed single border: a title and a close button, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(8040), px(5295));
    setSizeGripEnabled(false);

    // The buttons and views keep the theme's colours, which agree; only the
    // dark grey itself is fixed, and nothing is written on it.
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(grey);
    setAutoFillBackground(true);

    const QFont arrows = ui::boldFont("MS Sans Serif", 9.75);
    const QFont arial = ui::boldFont("Arial", 9.75);

    using ui::focusOnlyButton;
    contentsButton_ = focusOnlyButton(this, "topicbuttn", " &Contents", twipRect(0, 0, 1395, 375));
    backButton_ = focusOnlyButton(this, "backhelpbuttn", " &Back", twipRect(1380, 0, 1335, 375));
    pagerButtons_[0] = focusOnlyButton(this, "topicpagerbuttn(1)", " &<<", twipRect(2700, 0, 1275, 375));
    pagerButtons_[1] = focusOnlyButton(this, "topicpagerbuttn(2)", " >&>", twipRect(3960, 0, 1275, 375));
    exitButton_ = focusOnlyButton(this, "closehelpbuttn", "&Exit Help", twipRect(6960, 0, 1095, 375));
    for (QPushButton* b : pagerButtons_)
        b->setFont(arrows);
    // The arrows alone say nothing to a screen reader; the keys stay.
    pagerButtons_[0]->setAccessibleName(QStringLiteral("Previous topic"));
    pagerButtons_[1]->setAccessibleName(QStringLiteral("Next topic"));
    contentsButton_->setAccessibleName(QStringLiteral("Contents"));
    backButton_->setAccessibleName(QStringLiteral("Back"));
    exitButton_->setAccessibleName(QStringLiteral("Exit Help"));

    topicView_ = new QPlainTextEdit(this);
    topicView_->setObjectName(QStringLiteral("helptext"));
    topicView_->setGeometry(twipRect(0, 360, 8055, 4935));
    topicView_->setFont(arial);
    topicView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    topicView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topicView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab walks on to the next control, as in every other box here; and
    // edits are refused, so there is nothing to undo.
    topicView_->setTabChangesFocus(true);
    topicView_->setUndoRedoEnabled(false);
    // Read only, to assistive technology too: keys that would edit beep
    // (the filter below) and the text never changes under the reader.
    topicView_->setReadOnly(true);
    topicView_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    topicView_->installEventFilter(this);
    topicView_->setAccessibleName(QStringLiteral("Topic"));
    ui::nameScrollBars(topicView_);
    topicView_->setPlainText(QStringLiteral(" "));
    current_ = QStringLiteral(" ");

    // Made after the topic view, so it lies over it where both are shown.
    contentsList_ = new QListWidget(this);
    contentsList_->setObjectName(QStringLiteral("helplist"));
    contentsList_->setGeometry(twipRect(1680, 840, 4815, 3630));
    contentsList_->setFont(arial);
    contentsList_->setSelectionMode(QAbstractItemView::SingleSelection);
    contentsList_->setUniformItemSizes(true);
    contentsList_->installEventFilter(this);
    contentsList_->setAccessibleName(QStringLiteral("Help topics"));
    ui::nameScrollBars(contentsList_);

    setTabOrder(contentsButton_, backButton_);
    setTabOrder(backButton_, pagerButtons_[0]);
    setTabOrder(pagerButtons_[0], topicView_);
    setTabOrder(topicView_, pagerButtons_[1]);
    setTabOrder(pagerButtons_[1], exitButton_);
    setTabOrder(exitButton_, contentsList_);

    connect(contentsButton_, &QPushButton::clicked, this, &HelpWindow::showContents);
    connect(backButton_, &QPushButton::clicked, this, &HelpWindow::goBack);
    // One handler for the array, told the element.
    for (int i = 0; i < 2; ++i)
        connect(pagerButtons_[i], &QPushButton::clicked, this, [this, i] { page(i + 1); });
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(contentsList_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { openEntry(contentsList_->row(item)); });
    connect(contentsList_, &QListWidget::itemSelectionChanged, this, &HelpWindow::listSelectionChanged);
    connect(topicView_, &QPlainTextEdit::textChanged, this, &HelpWindow::topicEdited);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ui::placeClientArea(*this, screen->availableGeometry().topLeft() + QPoint(px(750), px(1755)));

    contentsButton_->setFocus();
}

void HelpWindow::loadContents()
{
    HelpFileRead read;
    if (file_)
        read = readHelpFile(*file_);
    // After a failed read the titles read before it are listed still.
    titles_ = HelpFile::parse(read.bytes).titles();
    for (const std::string& title : titles_)
        contentsList_->addItem(display(title));

    if (!read.ok) {
        missing_ = true;
        current_ = QString::fromLatin1(kHelpFileNotFound);
        putTopicText();
        return;
    }
    topicView_->hide();
}

void HelpWindow::showContents()
{
    topicView_->hide();
    contentsList_->show();
}

void HelpWindow::openEntry(int row)
{
    if (navigator_->open(row)) {
        showSelectionInList();
        showSelectedTopic();
    }
}

void HelpWindow::goBack()
{
    if (navigator_->back()) {
        showSelectionInList();
        showSelectedTopic();
    }
}

void HelpWindow::page(int index)
{
    const bool show = index == 1 ? navigator_->previous() : navigator_->next();
    if (show) {
        showSelectionInList();
        showSelectedTopic();
    }
}

void HelpWindow::showSelectedTopic()
{
    contentsList_->hide();
    const std::optional<int> selected = navigator_->selection();
    const std::string title = selected ? titles_[static_cast<std::size_t>(*selected)] : std::string();

    // Read afresh: the file may have been edited since the window opened.
    std::optional<std::string> text;
    if (file_) {
        const HelpFileRead read = readHelpFile(*file_);
        if (read.ok)
            text = HelpFile::parse(read.bytes).topicText(title);
    }
    if (!text) {
        // Nothing to show (the file went, or no longer has the title): back
        // to the contents rather than an empty window.
        topicView_->hide();
        contentsList_->show();
        return;
    }

    current_ = display(std::move(*text));
    if (viewText(topicView_) != current_) {
        prompter_.beep();
        putTopicText();
    }
    topicView_->show();
}

void HelpWindow::showSelectionInList()
{
    writingList_ = true;
    if (const std::optional<int> row = navigator_->selection()) {
        contentsList_->setCurrentRow(*row, QItemSelectionModel::ClearAndSelect);
        contentsList_->scrollToItem(contentsList_->item(*row));
    } else {
        contentsList_->clearSelection();
        contentsList_->setCurrentRow(-1);
    }
    writingList_ = false;
}

void HelpWindow::listSelectionChanged()
{
    if (writingList_)
        return;
    const QList<QListWidgetItem*> items = contentsList_->selectedItems();
    navigator_->select(items.isEmpty() ? std::nullopt
                                       : std::optional<int>(contentsList_->row(items.first())));
}

void HelpWindow::putTopicText()
{
    writingTopic_ = true;
    topicView_->setPlainText(current_);
    writingTopic_ = false;
    ++topicWrites_;
}

bool HelpWindow::refusesEdit(QEvent* event) const
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo))
            return true;
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        default:
            break;
        }
        const QString text = key->text();
        return !text.isEmpty() && text.at(0).isPrint()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
    case QEvent::InputMethod:
        return !static_cast<QInputMethodEvent*>(event)->commitString().isEmpty();
    default:
        return false;
    }
}

void HelpWindow::topicEdited()
{
    if (writingTopic_ || viewText(topicView_) == current_)
        return;
    prompter_.beep();
    const int scrolled = topicView_->verticalScrollBar()->value();
    const int at = std::min(topicView_->textCursor().position(), static_cast<int>(current_.size()));
    putTopicText();
    // Put the reader back where they were, not at the top: the cursor at
    // once, so the next key acts where this one did; the scrolling once the
    // edit's own handling, which scrolls to the cursor, is over.
    QTextCursor cursor = topicView_->textCursor();
    cursor.setPosition(at);
    topicView_->setTextCursor(cursor);
    const int write = topicWrites_;
    QTimer::singleShot(0, this, [this, scrolled, write] {
        if (write == topicWrites_)  // no other text came meanwhile
            topicView_->verticalScrollBar()->setValue(scrolled);
    });
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == topicView_ && refusesEdit(event)) {
        prompter_.beep();
        return true;
    }
    // Enter on a selected entry opens it, as a double-click does, so the
    // keyboard reaches every topic.
    if (watched == contentsList_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QList<QListWidgetItem*> items = contentsList_->selectedItems();
            if (!items.isEmpty())
                openEntry(contentsList_->row(items.first()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace talvorin::help
