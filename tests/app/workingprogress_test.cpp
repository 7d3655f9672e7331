/*
 * Checks the progress panel alone, with reports fed by hand, and then inside the main window
 * during a real encryption of two files. In the window a timer samples the visible labels while
 * the job runs. One test clicks the CPU-sharing box first and expects a sample for each file; the
 * other leaves it alone and expects none.
 */
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <set>

#include "app/windowfixture.h"
#include "app/workingprogress.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

// The panel's own piece: nothing before the delay, then name, bar and count.
TEST(WorkingProgress, ShowsNameBarAndCountOnlyAfterItsDelay)
{
    QFrame panel;
    // Kept narrow so the long name below has to be shortened to fit its label.
    panel.resize(133, 61);
    app::WorkingProgress progress(&panel);
    panel.show();
    auto* name = progress.findChild<QLabel*>(kWorkingFile);
    auto* bar = progress.findChild<QProgressBar*>(kWorkingBar);
    auto* count = progress.findChild<QLabel*>(kWorkingCount);
    ASSERT_TRUE(name && bar && count);

    progress.report("/d/a.txt", 1, 2, 10, 100);
    EXPECT_FALSE(progress.isVisible()) << "no command has started";

    progress.start();
    progress.report("/d/a.txt", 1, 2, 10, 100);
    EXPECT_FALSE(progress.isVisible()) << "a short job looks as it always did";

    // The delay can change after start(); the next report then shows the panel without a restart.
    progress.setDelay(0);
    const QString longName = "a very long file name that cannot fit in the panel at all.txt";
    progress.report(QString("/d/") + longName, 3, 12, 50, 100);
    EXPECT_TRUE(progress.isVisible());
    // A full bar is 1000, so 50 of 100 gives 50 * 1000 / 100 = 500.
    EXPECT_EQ(bar->value(), 500);
    EXPECT_EQ(count->text(), "file 3 of 12");
    EXPECT_NE(name->text(), longName);
    EXPECT_TRUE(name->text().endsWith(".txt")) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
    EXPECT_EQ(name->toolTip(), QString("/d/") + longName);

    // A total of 0 leaves no ratio to take and counts as complete. A lone file shows a percentage
    // instead of its position.
    progress.report("/d/one.bin", 1, 1, 0, 0);  // a single empty file
    EXPECT_EQ(name->text(), "one.bin");
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(count->text(), "100%");

    progress.stop();
    EXPECT_FALSE(progress.isVisible());
}

class WorkingProgressWindow : public WindowTest {
protected:
    // Encrypts two files, noting what the progress piece shows meanwhile.
    std::set<QString> encryptWatching()
    {
        write("a.bin", std::string(2'000'000, 'a'));
        write("b.bin", std::string(2'000'000, 'b'));
        select({"a.bin", "b.bin"});
        window->findChild<app::WorkingProgress*>(kWorkingProgress)->setDelay(0);
        prompter.password("pw").ok();
        std::set<QString> seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* progress = find<QWidget>(kWorkingProgress);
            if (progress->isVisible())
                seen.insert(find<QLabel>(kWorkingFile)->text() + " / " + find<QLabel>(kWorkingCount)->text());
        });
        // A zero-interval timer fires only when events are processed, so samples arrive only if
        // the job lets the event loop run during the click.
        watch.start(0);
        click(kEncryptButton);
        watch.stop();
        EXPECT_FALSE(find<QWidget>(kWorkingProgress)->isVisible());
        return seen;
    }
};

TEST_F(WorkingProgressWindow, SharingJobShowsEachFileOfTheSelection)
{
    QTest::mouseClick(find<QCheckBox>(kShareCpuBox), Qt::LeftButton);
    const auto seen = encryptWatching();
    EXPECT_TRUE(seen.count("a.bin / file 1 of 2")) << seen.size();
    EXPECT_TRUE(seen.count("b.bin / file 2 of 2")) << seen.size();
}

TEST_F(WorkingProgressWindow, PlainJobShowsNothing)
{
    EXPECT_TRUE(encryptWatching().empty());
    // Sampling could miss a brief showing between two ticks; this also catches a name left behind
    // by one.
    EXPECT_TRUE(find<QLabel>(kWorkingFile)->text().isEmpty());
}

}  // namespace
}  // namespace talvorin::testing
