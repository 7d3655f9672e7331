#include "notepad/notepadbox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace talvorin::notepad {

namespace {

// The pictures of control bytes come from a symbol font that draws their
// two or three letters within one character cell: at the text's own size
// they are barely readable. They are shown larger, only on screen.
class ControlPictures : public QSyntaxHighlighter {
public:
    explicit ControlPictures(QPlainTextEdit& box) : QSyntaxHighlighter(box.document()), box_(box) {}

protected:
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat larger;
        const QFont font = box_.font();
        if (font.pointSizeF() > 0)
            larger.setFontPointSize(font.pointSizeF() * kScale);
        else
            larger.setProperty(QTextFormat::FontPixelSize, qRound(font.pixelSize() * kScale));
        for (qsizetype i = 0; i < text.size(); ++i)
            if (isControlPicture(text.at(i)))
                setFormat(static_cast<int>(i), 1, larger);
    }

private:
    static constexpr double kScale = 2.0;
    QPlainTextEdit& box_;
};

}  // namespace

NotepadBox::NotepadBox(int index, QWidget* parent) : QPlainTextEdit(parent), index_(index)
{
    setObjectName(QStringLiteral("cryptext(%1)").arg(index));
    pictures_ = new ControlPictures(*this);
}

void NotepadBox::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // The pictures' size follows the box's font. The text does not change:
    // nothing may tell the change rule it did.
    if (event->type() == QEvent::FontChange && pictures_) {
        const QSignalBlocker quiet(document());
        pictures_->rehighlight();
    }
}

void NotepadBox::setBytes(const QByteArray& bytes)
{
    const LineEnd end = dominantLineEnd(bytes);
    setEditorText(bytesToEditor(bytes, end), end);
}

Encoded NotepadBox::bytes() const
{
    return editorToBytes(editorText(), lineEnd_);
}

QString NotepadBox::editorText() const
{
    // Raw, unlike toPlainText(): a no-break space stays what it is.
    return document()->toRawText();
}

void NotepadBox::setEditorText(const QString& editor, LineEnd end)
{
    lineEnd_ = end;
    setPlainText(editor);
}

qsizetype NotepadBox::byteLength() const
{
    const QTextDocument* doc = document();
    const qsizetype characters = doc->characterCount() - 1;  // less the document's own end
    return characters + (lineEnd_ == LineEnd::CrLf ? doc->blockCount() - 1 : 0);
}

QString NotepadBox::selectedCharacters() const
{
    return editorToCharacters(textCursor().selectedText(), lineEnd_);
}

void NotepadBox::replaceSelectedCharacters(const QString& characters)
{
    replaceSelectedEditorText(charactersToEditor(characters, lineEnd_));
}

void NotepadBox::replaceSelectedEditorText(const QString& editor)
{
    QTextCursor c = textCursor();
    c.insertText(editor);  // replaces the selection; the caret ends after it
    setTextCursor(c);
}

QString NotepadBox::selectedExternalText() const
{
    return editorToExternal(textCursor().selectedText());
}

QMimeData* NotepadBox::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(selectedExternalText());
    return data;
}

bool NotepadBox::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void NotepadBox::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText())
        replaceSelectedEditorText(externalToEditor(source->text()));
}

void NotepadBox::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would insert a line separator, which no file byte stands
    // for; every typed line end is the file's.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() != Qt::NoModifier) {
        QKeyEvent plain(event->type(), event->key(), Qt::NoModifier, event->text());
        QPlainTextEdit::keyPressEvent(&plain);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace talvorin::notepad
