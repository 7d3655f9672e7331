#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextLayout>
#include <random>

#include "notepad/notepadtext.h"
#include "notepadfixture.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

using notepad::LineEnd;

class NotepadBytes : public NotepadTest {};

// Files built to hit what a text widget converts or drops: every byte
// value, line ends of each kind and mixed, runs of CR and LF, NUL, no final
// line end, a no-break space.
std::string randomFile(std::mt19937& gen)
{
    static const char* const pieces[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r", "" /* NUL, below */,
                                         "\xA0", "\t", "\x7F", "\x81\x8D\x8F\x90\x9D", "text ", "\x0C\x0B"};
    std::string out;
    const int parts = std::uniform_int_distribution<int>(0, 60)(gen);
    for (int i = 0; i < parts; ++i) {
        switch (std::uniform_int_distribution<int>(0, 2)(gen)) {
        case 0: out += std::string(1, static_cast<char>(gen())); break;
        case 1: {
            const int p = std::uniform_int_distribution<int>(0, 11)(gen);
            out += p == 5 ? std::string(1, '\0') : std::string(pieces[p]);
            break;
        }
        default:
            out += "line of text";
        }
    }
    return out;
}

// Loading any file and saving it unedited gives back exactly its bytes, in
// the widget itself and through the window's load and save.
TEST_F(NotepadBytes, LoadAndUneditedSaveAreExactForAnyFile)
{
    padOn();
    std::mt19937 gen(20261220);
    std::vector<std::string> files = {"", "abc", "a\r\nb", "a\nb\n", "a\rb\r", "a\r\nb\nc\rd", "\r\n\r\n\n\r",
                                      std::string("\0\0x\0", 4), "no end\r\nlast"};
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    files.push_back(all);
    for (int i = 0; i < 300; ++i)
        files.push_back(randomFile(gen));

    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& f = files[i];
        box()->setBytes(QByteArray::fromStdString(f));
        ASSERT_EQ(boxBytes(), f) << "file " << i;
        ASSERT_EQ(box()->byteLength(), static_cast<qsizetype>(f.size())) << "file " << i;
    }

    // Through the files: load by the open command, save over the same name.
    state().notepadChanged = false;
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string& f = files[files.size() - 1 - i];
        write("f.bin", f);
        select({"f.bin"});
        prompter.save(path("f.bin"));
        if (!f.empty())
            prompter.yes();
        click(kSaveButton);
        ASSERT_EQ(read(dir / "f.bin"), f) << "file " << i;
    }
}

// An edit changes only the bytes edited, and a typed line end (Enter or
// Shift+Enter) is the file's.
TEST_F(NotepadBytes, AnEditChangesOnlyTheBytesEdited)
{
    padOn();
    const struct { std::string file; std::string afterTyping; std::string afterDeletingFirst; } cases[] = {
        {"one\r\ntwo\rthree\n", "one\r\ntwo\rthree\n\r\n\r\nz", "ne\r\ntwo\rthree\n\r\n\r\nz"},
        {"one\ntwo\r", "one\ntwo\r\n\nz", "ne\ntwo\r\n\nz"},
        {"one\rtwo", "one\rtwo\r\rz", "ne\rtwo\r\rz"},
        {std::string("\0\xA0\x7F", 3), std::string("\0\xA0\x7F\r\n\r\nz", 8), std::string("\xA0\x7F\r\n\r\nz", 7)},
        {"", "\r\n\r\nz", "\r\nz"},  // a new file ends lines with CR LF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        box()->setBytes(QByteArray::fromStdString(c.file));
        box()->moveCursor(QTextCursor::End);
        QTest::keyClick(box(), Qt::Key_Return);
        QTest::keyClick(box(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(box(), "z");
        EXPECT_EQ(boxBytes(), c.afterTyping);
        box()->moveCursor(QTextCursor::Start);
        QTest::keyClick(box(), Qt::Key_Delete);
        EXPECT_EQ(boxBytes(), c.afterDeletingFirst);
    }
}

// What the user sees: the file's line end breaks lines, other controls
// show as pictures, and a CR LF counts two against the limit.
TEST_F(NotepadBytes, ControlsShowAsPicturesAndCountAsBytes)
{
    padOn();
    box()->setBytes(QByteArray("a\r\nb\rc\nd\0e\tf\x7F", 13));
    EXPECT_EQ(box()->lineEnd(), LineEnd::CrLf);
    EXPECT_EQ(box()->toPlainText(), QString::fromUtf8("a\nb\u240Dc\u240Ad\u2400e\tf\u2421"));
    EXPECT_EQ(box()->byteLength(), 13);
    EXPECT_EQ(notepad::byteCount(box()->editorText(), box()->lineEnd()), 13);
}

// The pictures are drawn at twice the text's size, which keeps their
// letters readable, and follow a font the user picks; the text itself and
// its changed flag are untouched by that.
TEST_F(NotepadBytes, ControlPicturesAreShownLarger)
{
    padOn();
    box()->setBytes(QByteArray("a\0b\x1B", 4));
    state().notepadChanged = false;
    auto pictureSizes = [&] {
        std::vector<std::pair<int, qreal>> out;
        for (const QTextLayout::FormatRange& r : box()->document()->firstBlock().layout()->formats())
            out.emplace_back(r.start, r.format.fontPointSize() / box()->font().pointSizeF());
        return out;
    };
    using Sizes = std::vector<std::pair<int, qreal>>;
    EXPECT_EQ(pictureSizes(), (Sizes{{1, 2.0}, {3, 2.0}}));

    QFont chosen(QStringLiteral("Liberation Mono"));
    chosen.setPointSizeF(17);
    prompter.font(chosen);
    triggerNote(kFontsAction);
    EXPECT_EQ(pictureSizes(), (Sizes{{1, 2.0}, {3, 2.0}}));
    EXPECT_FALSE(state().notepadChanged);
    EXPECT_EQ(box()->editorText(), QString::fromUtf8("a\u2400b\u241B"));
}

// A character with no Windows-1252 byte is never saved as something else:
// the save is refused with a message and the character is selected.
TEST_F(NotepadBytes, ACharacterWithoutAByteRefusesTheSave)
{
    write("t.txt", "keep");
    select({"t.txt"});
    padOn();
    box()->moveCursor(QTextCursor::End);
    box()->insertPlainText(QString::fromUtf8("\u4E2D!"));
    prompter.ok();
    triggerNote(kNotepadSaveAction);
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages().front().contains("U+4E2D")) << prompter.messages().front().toStdString();
    EXPECT_EQ(prompter.asked.back().icon, ui::Prompter::Icon::Exclamation);
    EXPECT_EQ(box()->textCursor().selectedText(), QString::fromUtf8("\u4E2D"));
    EXPECT_EQ(read(dir / "t.txt"), "keep");
    EXPECT_TRUE(state().notepadChanged);
}

// The clipboard gets the text as shown with the platform's line ends; a
// paste of any line end is the file's.
TEST_F(NotepadBytes, CopyAndPasteKeepTheMapping)
{
    padOn();
    box()->setBytes(QByteArray("a\r\nb\rc"));
    box()->selectAll();
    triggerNote(kCopyAction);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("a\nb\u240Dc"));

    box()->setBytes(QByteArray("x\ny"));
    box()->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral("1\r\n2\r3\n4"));
    triggerNote(kPasteAction);
    EXPECT_EQ(boxBytes(), "x\ny1\n2\n3\n4");
}

// The text commands' view of the selection: line ends as the bytes have
// them, and a replacement maps back the same way.
TEST_F(NotepadBytes, SelectionHooksUseTheBytesCharacters)
{
    EXPECT_EQ(window->notepadPort().selection(), QString());
    padOn();
    box()->setBytes(QByteArray("ab\r\ncd\ref", 9));
    box()->selectAll();
    EXPECT_EQ(window->notepadPort().selection(), QStringLiteral("ab\r\ncd\ref"));
    state().notepadChanged = false;
    window->notepadPort().replaceSelection(QStringLiteral("X\r\nY\rZ\n"));
    EXPECT_EQ(boxBytes(), "X\r\nY\rZ\n");
    EXPECT_TRUE(state().notepadChanged);
    EXPECT_FALSE(box()->textCursor().hasSelection());
    EXPECT_EQ(box()->textCursor().position(), box()->document()->characterCount() - 1);
}

}  // namespace
}  // namespace talvorin::testing
