/*
 * Gives assistive technology mask characters in place of what the password field holds, on both
 * ways out. A reader that asks is served by FieldAccessible, whose text comes from
 * accessibleText(); a change the line edit reports by itself goes through handleUpdate, which
 * rebuilds the event with masked text and passes it to deliver. Both ways end in
 * PasswordField::masked, which lets a message through in clear while it is shown or being removed.
 * The fields share liveFields and nextHandler: the first field installs the handler, and the last
 * one to go puts the earlier one back.
 */
#include "password/passwordfield.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <utility>

#include "ui/ownaccessible.h"

namespace talvorin::password {

namespace {

// The field to assistive technology: a password text, which screen readers
// do not echo key by key, whose text is the masked one.
class FieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit FieldAccessible(PasswordField* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    PasswordField* field() const { return static_cast<PasswordField*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A message is announced as the field's new name: screen readers
            // speak a change of the focused control's name.
            return field()->showsMessage() ? field()->accessibleText() : field()->accessibleName();
        case QAccessible::Value:
            return field()->accessibleText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.passwordEdit = true;
        s.editable = true;
        s.readOnly = field()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The text interface is the second base class, so its address differs from `this`; without
        // the cast the void pointer would lead to the wrong subobject.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && field()->hasSelectedText()) {
            *startOffset = field()->selectionStart();
            *endOffset = field()->selectionEnd();
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            field()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // QLineEdit takes a length, not an end: offsets 2 and 5 become start 2, length 3.
        if (selectionIndex == 0)
            field()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = field()->accessibleText();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        // A negative end means the end of the text, and the end never falls below the start. With
        // 5 characters, (2, -1) gives the last 3 and (4, 2) gives an empty text.
        endOffset = std::clamp(endOffset < 0 ? static_cast<int>(all.size()) : endOffset, startOffset,
                               static_cast<int>(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // What stands on screen: the mask characters, or the text in clear.
        const QString shown = field()->text();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QFontMetrics metrics(field()->font());
        const QRect inner = textArea();
        const int x = inner.left() + metrics.horizontalAdvance(shown.left(offset));
        const QRect local(x, inner.top(), metrics.horizontalAdvance(shown.at(offset)), inner.height());
        return QRect(field()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QRect textArea() const
    {
        // The option is filled by hand because QLineEdit keeps its initStyleOption protected. The
        // result is in the field's own coordinates, which characterRect maps to the screen.
        QStyleOptionFrame option;
        option.initFrom(field());
        option.lineWidth = field()->hasFrame() ? field()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        return field()->style()->subElementRect(QStyle::SE_LineEditContents, &option, field());
    }
};

QAccessibleInterface* fieldFactory(const QString& className, QObject* object)
{
    // Qt asks with the object's class name and then with those of its base classes; only the
    // field's own name is answered, and null leaves the object to other factories.
    if (className == QLatin1String(PasswordField::staticMetaObject.className()))
        if (auto* field = qobject_cast<PasswordField*>(object))
            return new FieldAccessible(field);
    return nullptr;
}

// The line edit tells the platform of every change with the text inserted
// and removed, the typed characters among them; the platform's bridge hands
// that text on as it is. While a field lives, its events pass through here
// and go on masked.
int liveFields = 0;
QAccessible::UpdateHandler nextHandler = nullptr;

void handleUpdate(QAccessibleEvent* event);

void deliver(QAccessibleEvent* event)
{
    if (nextHandler) {
        nextHandler(event);
        return;
    }
    // Applied to the table already, before the handler; the Linux bridge
    // takes nothing from it, and applying it twice would spoil the table.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    // Reached only when no earlier handler exists. updateAccessibility hands an event to the
    // installed handler first, so ours must be out of the way for the call: otherwise it would
    // come back to handleUpdate and recurse without end.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&handleUpdate);
}

void handleUpdate(QAccessibleEvent* event)
{
    auto* field = qobject_cast<PasswordField*>(event->object());
    if (!field) {
        deliver(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        // A new event carries the masked text, while position and cursor are copied from the
        // original: an "a" typed at position 3 goes on as "ø" inserted at 3.
        QAccessibleTextInsertEvent masked(field, e->changePosition(), field->masked(e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        deliver(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent masked(field, e->changePosition(), field->masked(e->textRemoved()));
        masked.setCursorPosition(e->cursorPosition());
        deliver(&masked);
        return;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        // Each side is masked on its own, so when a message replaces a typed secret, the secret
        // goes out as mask characters and the message in clear.
        QAccessibleTextUpdateEvent masked(field, e->changePosition(), field->masked(e->textRemoved()),
                                          field->masked(e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        deliver(&masked);
        return;
    }
    default:
        deliver(event);
        return;
    }
}

}  // namespace

PasswordField::PasswordField(QWidget* parent) : QLineEdit(parent)
{
    ui::useOwnAccessible<FieldAccessible, &fieldFactory>(this);

    // Only the first field installs the handler. A second installation would return handleUpdate
    // itself as nextHandler, and deliver would then call it for ever.
    if (liveFields++ == 0)
        nextHandler = QAccessible::installUpdateHandler(&handleUpdate);
    // `destroyed` comes from QObject's destructor, when the PasswordField part is already gone, so
    // the lambda captures nothing and touches only the shared state.
    connect(this, &QObject::destroyed, [] {
        if (--liveFields == 0)
            QAccessible::installUpdateHandler(nextHandler);
    });
}

void PasswordField::showMessage(const QString& message)
{
    if (message.isEmpty()) {
        // The message moves aside before setText, so showsMessage() is already false for whoever
        // reacts to the change, yet the removal event still finds its text in endingMessage_ and
        // goes out in clear. It is cleared right after, so that later text is not compared with
        // it.
        endingMessage_ = std::exchange(message_, QString());
        setText(QString());
        endingMessage_.clear();
        return;
    }
    // Set before setText, whose change event is masked while that call runs; in the other order
    // the message would go out as mask characters.
    message_ = message;
    setText(message);
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

QString PasswordField::accessibleText() const
{
    return masked(text());
}

QString PasswordField::masked(const QString& text) const
{
    // The whole text has to match: a part of a message, or a message edited by a key, is masked
    // like a secret.
    if (!text.isEmpty() && (text == message_ || text == endingMessage_))
        return text;
    // One mask character per UTF-16 unit keeps offsets and lengths equal to those of text(), which
    // characterCount and the cursor positions use.
    return QString(text.size(), kMaskChar);
}

}  // namespace talvorin::password
