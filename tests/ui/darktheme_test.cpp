// Every caption stays readable under a dark desktop theme: measured from
// the windows as drawn, the caption's pixels against what lies under them.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTest>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "help/core/helphistory.h"
#include "help/helpwindow.h"
#include "notepad/palettedialog.h"
#include "notepad/printdialog.h"
#include "password/passworddialog.h"
#include "support/darkpalette.h"
#include "support/scriptedprompter.h"
#include "support/widgetnames.h"
#include "ui/classiccolours.h"

namespace talvorin::testing {
namespace {

// One caption: how to blank it and put it back.
struct Caption {
    QString what;
    // For a text box this is the viewport and for a menu title the whole bar; captionContrast
    // compares pixels inside this widget's rectangle only.
    QWidget* widget;  // whose area the caption lies in
    // The closures hold raw widget pointers, so a Caption may be used only while its window lives.
    std::function<void()> blank;
    std::function<void()> restore;
};

bool blankText(const QString& s) { return s.trimmed().isEmpty(); }

// Collecting has a side effect: each visible text box is left holding "Dear reader" until its
// caption is restored. Each original text is copied before anything is blanked.
std::vector<Caption> captionsOf(QWidget* top)
{
    std::vector<Caption> out;
    const QString where = top->objectName() + QLatin1Char('/');
    for (QLabel* l : top->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show whenever `top` does, so labels inside a
        // hidden panel are passed over. A hidden one would draw nothing and score 0.
        if (!l->isVisibleTo(top) || blankText(l->text()))
            continue;
        const QString text = l->text();
        out.push_back({where + l->objectName(), l, [l] { l->setText(QStringLiteral(" ")); },
                       [l, text] { l->setText(text); }});
    }
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(top) || blankText(b->text()))
            continue;
        const QString text = b->text();
        out.push_back({where + b->objectName(), b, [b] { b->setText(QStringLiteral(" ")); },
                       [b, text] { b->setText(text); }});
    }
    for (QGroupBox* g : top->findChildren<QGroupBox*>()) {
        if (!g->isVisibleTo(top) || blankText(g->title()))
            continue;
        const QString title = g->title();
        out.push_back({where + g->objectName(), g, [g] { g->setTitle(QStringLiteral(" ")); },
                       [g, title] { g->setTitle(title); }});
    }
    for (QMenuBar* bar : top->findChildren<QMenuBar*>()) {
        // These are the titles on the bar itself; the entries inside each menu are not measured.
        for (QAction* a : bar->actions()) {
            if (blankText(a->text()))
                continue;
            const QString text = a->text();
            out.push_back({where + QStringLiteral("menu ") + text, bar, [a] { a->setText(QStringLiteral(" ")); },
                           [a, text] { a->setText(text); }});
        }
    }
    for (QPlainTextEdit* box : top->findChildren<QPlainTextEdit*>()) {
        if (!box->isVisibleTo(top))
            continue;
        const QString text = box->toPlainText();
        // Signals of both the box and its document are held back during the swap, so slots
        // connected to either don't take it for typing.
        const auto set = [box](const QString& t) {
            const QSignalBlocker blockBox(box);
            const QSignalBlocker blockDocument(box->document());
            box->setPlainText(t);
        };
        // A box that had words gets them back; one that was empty keeps "Dear reader", so later
        // pictures show it.
        out.push_back({where + box->objectName(), box->viewport(),
                       [set] { set(QStringLiteral(" ")); },
                       [set, text] { set(text.trimmed().isEmpty() ? QStringLiteral("Dear reader") : text); }});
        // Measured with words in it.
        set(QStringLiteral("Dear reader"));
    }
    return out;
}

// The highest contrast between a pixel of the caption and the same pixel
// with the caption gone; 0 when the caption draws nothing.
double captionContrast(QWidget* top, const Caption& c)
{
    // Both pictures are brought to one pixel format, so that equal colours compare equal below.
    const QImage with = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    c.blank();
    const QImage without = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    c.restore();
    // The grabbed image is in device pixels, widget geometry in logical ones. At ratio 2, a 100 by
    // 20 widget at (10, 5) covers 200 by 40 pixels from (20, 10).
    const qreal ratio = with.devicePixelRatio();
    const QRect area(c.widget->mapTo(top, QPoint(0, 0)) * ratio, c.widget->size() * ratio);
    double best = 0;
    // QRect's bottom and right are inclusive: top 20 with height 40 ends at row 59. The clamping
    // keeps a widget that reaches past the window from reading outside the image.
    for (int y = std::max(0, area.top()); y <= std::min(area.bottom(), with.height() - 1); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(area.right(), with.width() - 1); ++x) {
            const QRgb a = with.pixel(x, y);
            const QRgb b = without.pixel(x, y);
            // Equal pixels are skipped because their ratio would be 1, not the 0 that marks an
            // undrawn caption. Taking the maximum lets the solid part of a stroke count, not its
            // blended edges.
            if (a != b)
                best = std::max(best, ui::contrastRatio(QColor(a), QColor(b)));
        }
    return best;
}

class DarkTheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = QApplication::palette();
        QApplication::setPalette(darkPalette());
    }
    void TearDown() override
    {
        // These windows go first because they can be children of main_. Destroying main_ earlier
        // would delete them as its children, and their unique_ptrs would then delete them again.
        windows_.clear();
        main_.reset();
        QApplication::setPalette(saved_);
        // Checked last, so anything the windows ask while being destroyed counts too.
        EXPECT_TRUE(prompter_.queue.empty());
        EXPECT_TRUE(prompter_.failures.isEmpty()) << prompter_.failures.join("; ").toStdString();
    }

    // Checks each caption of `top` and keeps a picture of it where asked.
    void expectReadable(QWidget* top, const char* picture)
    {
        // The window must be shown and its events handled before captions are collected, so that
        // layout is settled when pixels are compared.
        top->show();
        QApplication::processEvents();
        const std::vector<Caption> captions = captionsOf(top);
        // Without this, a window in which no caption was found would pass unmeasured.
        EXPECT_FALSE(captions.empty()) << picture;
        for (const Caption& c : captions) {
            const double contrast = captionContrast(top, c);
            // Black on grey 192 passes at about 11.5; white on it fails at about 1.82. A failure
            // names the caption and the loop goes on to the rest.
            EXPECT_GE(contrast, 4.5) << c.what.toStdString();
        }
        const QByteArray dir = qgetenv("TALVORIN_SCREENS_DIR");
        if (!dir.isEmpty())
            top->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(picture) + ".png");
    }

    // Takes ownership until TearDown; the returned pointer is good until then.
    template <class W>
    W* keep(std::unique_ptr<W> w)
    {
        W* raw = w.get();
        windows_.push_back(std::move(w));
        return raw;
    }

    QPalette saved_;
    ScriptedPrompter prompter_;
    std::unique_ptr<app::MainWindow> main_;
    std::vector<std::unique_ptr<QWidget>> windows_;
};

TEST_F(DarkTheme, EveryCaptionOfEveryWindowKeepsItsContrast)
{
    main_ = std::make_unique<app::MainWindow>(prompter_);
    main_->show();
    // A selection and the working panel, so their captions are drawn too.
    main_->findChild<QLabel*>(kFileLabel)->setText(QStringLiteral("/srv/letters/plain.txt"));
    expectReadable(main_.get(), "main-window-dark");
    // "Working!" stands where DECRYPT and ENCRYPT were.
    auto* working = main_->findChild<QFrame*>(kWorkingPanel);
    // Left visible, the buttons would be measured beneath the panel, where blanking them may
    // change no pixel.
    QWidget* const covered[] = {main_->findChild<QWidget*>(kDecryptButton), main_->findChild<QWidget*>(kEncryptButton)};
    for (QWidget* w : covered)
        w->hide();
    working->show();
    expectReadable(main_.get(), "main-window-working-dark");
    working->hide();
    for (QWidget* w : covered)
        w->show();

    expectReadable(keep(std::make_unique<password::PasswordDialog>(prompter_, main_.get())), "password-dark");

    std::int32_t chosen = 0;
    expectReadable(keep(std::make_unique<notepad::PaletteDialog>(chosen, QStringLiteral("Foreground Color Palette"),
                                                                 main_.get())),
                   "palette-dark");
    expectReadable(keep(std::make_unique<notepad::PrintDialog>(main_->state(), main_.get())), "print-dark");

    help::HelpHistory history;
    expectReadable(keep(std::make_unique<help::HelpWindow>(prompter_, history, std::nullopt, main_.get())),
                   "help-dark");

    // The notepad, in both its boxes.
    QTest::mouseClick(main_->findChild<QToolButton*>(kPadOnButton), Qt::LeftButton);
    // The notepad is looked up by object name and not passed to keep(), since the test doesn't own
    // it.
    QWidget* notepad = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("textform") && w->isVisible())
            notepad = w;
    ASSERT_NE(notepad, nullptr);
    expectReadable(notepad, "notepad-dark");
    // Switches to the other box; captionsOf skips whichever is hidden, so each pass measures the
    // one on view.
    notepad->findChild<QAction*>(QStringLiteral("mnuwordwrap"))->trigger();
    expectReadable(notepad, "notepad-wrapped-dark");
    // Measuring rewrote the notepad's text, so the changed flag is cleared before TearDown.
    main_->state().notepadChanged = false;
}

// The measure itself: what the default colours give, and the fault it finds.
TEST(ContrastRatio, FollowsTheDefinition)
{
    // Luminances 1 and 0 give (1 + 0.05) / (0 + 0.05) = 21. Grey 192 has about 0.527, hence 11.5
    // against black and 1.82 against white.
    EXPECT_NEAR(ui::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ui::contrastRatio(Qt::black, QColor(192, 192, 192)), 11.5, 0.1);
    EXPECT_NEAR(ui::contrastRatio(Qt::white, QColor(192, 192, 192)), 1.82, 0.01);
    // Order must not matter, as captionContrast passes caption and background without knowing
    // which is lighter.
    EXPECT_DOUBLE_EQ(ui::contrastRatio(QColor(128, 0, 0), QColor(192, 192, 192)),
                     ui::contrastRatio(QColor(192, 192, 192), QColor(128, 0, 0)));
}

}  // namespace
}  // namespace talvorin::testing
