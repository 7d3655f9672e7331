#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "app/windowfixture.h"
#include "app/workingprogress.h"
#include "support/widgetnames.h"

namespace talvorin::testing {
namespace {

// The panel's own piece: nothing before the delay, then name, bar and count.
TEST(WorkingProgress, ShowsNameBarAndCountOnlyAfterItsDelay)
{
    QFrame panel;
    panel.resize(133, 61);
    app::WorkingProgress progress(&panel);
    panel.show();
    auto* name = progress.findChild<QLabel*>(kWorkingFile);
    auto* bar = progress.findChild<QProgressBar*>(kWorkingBar);
    auto* count = progress.findChild<QLabel*>(kWorkingCount);
    ASSERT_TRUE(name && bar && count);

    progress.report({"/d/a.txt", 1, 2, 10, 100, 10, 200});
    EXPECT_FALSE(progress.isVisible()) << "no command has started";

    progress.start();
    progress.report({"/d/a.txt", 1, 2, 10, 100, 10, 200});
    EXPECT_FALSE(progress.isVisible()) << "a short job looks as it always did";

    progress.setDelay(0);
    const QString longName = "a very long file name that cannot fit in the panel at all.txt";
    progress.report({QString("/d/") + longName, 3, 12, 50, 100, 3'400'000, 80'000'000});
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(bar->value(), 42) << "the bar follows the command's bytes";
    EXPECT_EQ(count->toolTip(), "3 of 12 files, 3.4 of 80 MB");
    EXPECT_TRUE(count->text().startsWith("3 of 12")) << count->text().toStdString();
    EXPECT_LE(count->fontMetrics().horizontalAdvance(count->text()), count->contentsRect().width());
    EXPECT_EQ(bar->accessibleDescription(), "Working! 3 of 12 files, 3.4 of 80 MB");
    EXPECT_NE(name->text(), longName);
    EXPECT_TRUE(name->text().endsWith(".txt")) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
    EXPECT_EQ(name->toolTip(), QString("/d/") + longName);

    // A close while it works: the piece over the caption says so, the name
    // still in its room, and says it no more if the program runs on.
    progress.setClosing(true);
    EXPECT_TRUE(name->text().startsWith("Closing after a very")) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(".txt")) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
    EXPECT_EQ(name->accessibleName(), "Closing after " + longName);
    EXPECT_EQ(bar->accessibleDescription(), "Closing... 3 of 12 files, 3.4 of 80 MB");
    progress.setClosing(false);
    EXPECT_EQ(bar->accessibleDescription(), "Working! 3 of 12 files, 3.4 of 80 MB");
    EXPECT_FALSE(name->text().startsWith("Closing")) << name->text().toStdString();

    progress.report({"/d/one.bin", 1, 1, 0, 0, 0, 0});  // a single empty file
    EXPECT_EQ(name->text(), "one.bin");
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(count->text(), "0 of 0 bytes");

    progress.stop();
    EXPECT_FALSE(progress.isVisible());
}

// A command that counts its files (a delete) shows no bytes: the bar
// follows the files done, the count the file in hand.
TEST(WorkingProgress, ACommandCountingFilesShowsFilesOnly)
{
    QFrame panel;
    panel.resize(133, 61);
    app::WorkingProgress progress(&panel);
    panel.show();
    progress.setDelay(0);
    progress.start();
    auto* bar = progress.findChild<QProgressBar*>(kWorkingBar);
    auto* count = progress.findChild<QLabel*>(kWorkingCount);
    ASSERT_TRUE(bar && count);

    ui::JobProgress p{"/d/b.txt", 2, 3, 0, 1, 1, 3};
    p.inBytes = false;
    progress.report(p);
    EXPECT_EQ(bar->value(), 333);
    EXPECT_EQ(count->toolTip(), "2 of 3 files");
    EXPECT_EQ(bar->accessibleDescription(), "Working! 2 of 3 files");

    progress.report({"/d/only.txt", 1, 1, 1, 1, 1, 1, false});
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(count->toolTip(), "1 of 1 file");
}

// The amount in the unit of the whole: a decimal below ten, whole units
// from ten on.
TEST(WorkingProgress, AmountsReadAsAFileManagerShowsThem)
{
    const struct {
        std::uint64_t done, total;
        const char* shown;
    } cases[] = {
        {0, 0, "0 of 0 bytes"},
        {512, 999, "512 of 999 bytes"},
        {0, 1000, "0.0 of 1.0 KB"},
        {3'400'000, 80'000'000, "3.4 of 80 MB"},
        {79'999'999, 80'000'000, "79 of 80 MB"},
        {12'000'000'000, 12'000'000'000, "12 of 12 GB"},
        {5, 3, "3 of 3 bytes"},  // a file that grew meanwhile
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::amountOf(c.done, c.total), c.shown) << c.done << " of " << c.total;
}

}  // namespace
}  // namespace talvorin::testing
