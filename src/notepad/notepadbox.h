#pragma once

#include <QPlainTextEdit>

class QSyntaxHighlighter;

#include "notepad/notepadtext.h"

namespace talvorin::notepad {

// One text box of the notepad (`cryptext`(n)). It holds a file's bytes as
// editor text (notepadtext.h) together with the file's line end, so what it
// shows saves back exactly. Text pasted or dropped in, and text copied out,
// pass through the same mapping; a typed line end is the file's.
class NotepadBox : public QPlainTextEdit {
    Q_OBJECT
public:
    NotepadBox(int index, QWidget* parent);

    int index() const { return index_; }

    // The whole text, set from a file's bytes: the line end becomes the file's.
    void setBytes(const QByteArray& bytes);
    // The whole text as the bytes a save writes (see Encoded for a
    // character that has none).
    Encoded bytes() const;

    // The whole text in editor form, and its line end; the pair copies a
    // text from one box to the other unchanged (word wrap).
    QString editorText() const;
    LineEnd lineEnd() const { return lineEnd_; }
    void setEditorText(const QString& editor, LineEnd end);

    // What the text counts against the size limit: its bytes, a CR LF two.
    qsizetype byteLength() const;

    // The selection as characters, line ends as the bytes have them.
    QString selectedCharacters() const;
    // Replaces the selection by `characters` (line ends of the file's kind
    // become breaks), leaving the caret after it and nothing selected.
    void replaceSelectedCharacters(const QString& characters);
    // The same with editor text (a paste).
    void replaceSelectedEditorText(const QString& editor);

    // The selection as the clipboard gets it.
    QString selectedExternalText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int index_;
    QSyntaxHighlighter* pictures_ = nullptr;  // shows the control pictures larger
    LineEnd lineEnd_ = LineEnd::CrLf;
};

}  // namespace talvorin::notepad
