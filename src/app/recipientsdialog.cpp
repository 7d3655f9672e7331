/*
 * Builds the modal window in which a user edits the recipients held by a ui::RecipientEditor. The
 * widgets are only a view: a button hands its action to the editor, and refresh() then rebuilds
 * the tree from the editor's entries, so a row's index in the tree is also its index in the
 * editor. Pasted text takes the same path through addPasted() whether Add is clicked or a secret
 * key is noticed in the box. OK and Cancel only set the result that ask() returns; nothing here
 * takes back what the editor was already told.
 */
#include "app/recipientsdialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/zerosecret.h"

namespace talvorin::app {

namespace {

// The button has no parent yet; it gets one when the dialog's layout takes it in.
QPushButton* button(const char* name, const QString& caption, const QString& accessible)
{
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(accessible);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // whichever of them has the focus instead of OK.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// `editor` is kept by reference and must outlive the dialog.
RecipientsDialog::RecipientsDialog(ui::RecipientEditor& editor, QWidget* parent) : QDialog(parent), editor_(editor)
{
    setObjectName(QStringLiteral("agerecipientsform"));
    setWindowTitle(QStringLiteral("age Recipients"));
    setAccessibleName(windowTitle());
    setAccessibleDescription(QStringLiteral("The recipients that Encrypt as age File can encrypt to"));

    auto* listLabel = new QLabel(QStringLiteral("Files encrypted as age files can be opened by these &recipients:"));
    listLabel->setObjectName(QStringLiteral("recipientlistlabel"));
    list_ = new QTreeWidget;
    list_->setObjectName(QStringLiteral("recipientlist"));
    list_->setAccessibleName(QStringLiteral("Recipients"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Kind"), QStringLiteral("Recipient")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->setMinimumSize(520, 140);
    // The & in the label gives Alt+R, which needs a buddy to send the focus to.
    listLabel->setBuddy(list_);

    auto* pasteLabel = new QLabel(QStringLiteral("&Paste a recipient (age1..., ssh-ed25519 ..., ssh-rsa ...), one a line:"));
    pasteLabel->setObjectName(QStringLiteral("recipienttextlabel"));
    pasted_ = new QPlainTextEdit;
    pasted_->setObjectName(QStringLiteral("recipienttext"));
    pasted_->setAccessibleName(QStringLiteral("Recipient to add"));
    // Otherwise Tab would be typed into the text and the keyboard could not leave the box.
    pasted_->setTabChangesFocus(true);
    pasted_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Three lines of text and 12 pixels to spare: a line spacing of 16 gives a height of 60.
    pasted_->setFixedHeight(pasted_->fontMetrics().lineSpacing() * 3 + 12);
    pasteLabel->setBuddy(pasted_);

    QPushButton* add = button("addrecipientbuttn", QStringLiteral("&Add"), QStringLiteral("Add the pasted recipients"));
    QPushButton* addFile = button("addrecipientfilebuttn", QStringLiteral("Add from &File..."),
                                  QStringLiteral("Add the recipients of a .pub or recipients file"));
    remove_ = button("removerecipientbuttn", QStringLiteral("Re&move"), QStringLiteral("Remove the chosen recipient"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("recipientbuttons"));
    buttons->setAccessibleName(QStringLiteral("Buttons"));
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("okbuttn"));
    ok->setAccessibleName(QStringLiteral("OK"));
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelbuttn"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));

    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(addFile);
    row->addStretch();
    row->addWidget(remove_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listLabel);
    layout->addWidget(list_);
    layout->addWidget(pasteLabel);
    layout->addWidget(pasted_);
    layout->addLayout(row);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, [this] { addPasted(); });
    // A secret key pasted by mistake goes at once, refused, not left on screen.
    connect(pasted_, &QPlainTextEdit::textChanged, this, [this] {
        // The flag keeps further changes from queuing a second addPasted() while one is waiting.
        if (!secretPending_ && editor_.holdsSecretKey(pasted_->toPlainText())) {
            secretPending_ = true;
            // Put off to the event loop because addPasted() clears the very text whose change is
            // being signalled here. With `this` as context, the call is dropped if the dialog is
            // gone by then.
            QTimer::singleShot(0, this, [this] {
                // Reset before addPasted(), so that text changed from then on is checked again.
                secretPending_ = false;
                addPasted();
            });
        }
    });
    connect(addFile, &QPushButton::clicked, this, [this] { addFromFile(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeCurrent(); });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { remove_->setEnabled(currentRow() >= 0); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    refresh(0);
}

bool RecipientsDialog::ask(ui::RecipientEditor& editor, QWidget* parent)
{
    RecipientsDialog dialog(editor, parent);
    return dialog.exec() == QDialog::Accepted;
}

// Rebuilds every row and makes row `current` the chosen one. The number may lie past the end and
// is clamped: after the last of three rows is removed, row 2 is asked for and row 1 is chosen.
void RecipientsDialog::refresh(int current)
{
    list_->clear();
    for (const ui::RecipientEditor::Entry& e : editor_.entries()) {
        auto* item = new QTreeWidgetItem(list_, {e.kind, e.shortForm});
        for (int column = 0; column < 2; ++column) {
            // The column shows only the short form, so the whole line goes to the tooltip and to
            // screen readers.
            item->setData(column, Qt::AccessibleDescriptionRole, e.line);
            item->setToolTip(column, e.line);
        }
    }
    if (const int n = list_->topLevelItemCount(); n > 0)
        list_->setCurrentItem(list_->topLevelItem(std::clamp(current, 0, n - 1)));
    // Set here as well, since an empty list makes no item current and so gives no signal to rely
    // on.
    remove_->setEnabled(currentRow() >= 0);
}

void RecipientsDialog::addPasted()
{
    QString text = pasted_->toPlainText();
    // Blank text never reaches the editor and stays in the box.
    if (text.trimmed().isEmpty())
        return;
    const bool added = editor_.addText(this, text);
    // What was refused may be a secret key: it does not stay on screen.
    pasted_->clear();
    // Clearing the box does not touch this copy, whose characters would otherwise linger in freed
    // memory.
    ui::zeroSecret(text);
    // The tree is not rebuilt yet, so this is the old count: with three rows it asks for row 3,
    // the first one past them.
    if (added)
        refresh(list_->topLevelItemCount());
    pasted_->setFocus();
}

void RecipientsDialog::addFromFile()
{
    if (editor_.addFromFile(this))
        refresh(list_->topLevelItemCount());
}

// Gives -1 when no row is current, which the callers must test before using it as an index.
int RecipientsDialog::currentRow() const
{
    QTreeWidgetItem* item = list_->currentItem();
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

void RecipientsDialog::removeCurrent()
{
    const int row = currentRow();
    if (row < 0)
        return;
    editor_.remove(row);
    // The same number now means the row that moved up, so Remove can be pressed again and again.
    refresh(row);
    list_->setFocus();
}

}  // namespace talvorin::app
