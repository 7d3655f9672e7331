#include <QString>
#include <gtest/gtest.h>

#include "ui/text1252.h"
#include "ui/twips.h"
#include "ui/zerosecret.h"

namespace talvorin::ui {
namespace {

// Rounded to the nearest pixel, halves away from zero, the same way on
// both sides of zero: the trash frame's -60 twips is -4 pixels.
TEST(Twips, RoundToTheNearestPixel)
{
    struct Case { int twips; int px; } cases[] = {
        {0, 0}, {7, 0}, {8, 1}, {15, 1}, {22, 1}, {23, 2}, {-7, 0}, {-8, -1}, {-60, -4},
        {9540, 636}, {1170, 78}, {6735, 449}, {1995, 133},
    };
    for (const auto& c : cases)
        EXPECT_EQ(px(c.twips), c.px) << c.twips;
    EXPECT_EQ(twipRect(6780, -60, 1095, 975), QRect(452, -4, 73, 65));
}

TEST(Text1252, EveryByteRoundTripsThroughText)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = fromCp1252(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x9D), QChar(0x009D));
    EXPECT_EQ(toCp1252(text), all);
    EXPECT_FALSE(toCp1252(QString::fromUtf8("caf\xC3\xA9 \xC4\x80")).has_value());  // U+0100
}

TEST(ZeroSecret, EmptiesTheSecretAndSparesOtherCopies)
{
    QString shared = QStringLiteral("secret");
    QString mine = shared;
    zeroSecret(mine);
    EXPECT_TRUE(mine.isEmpty());
    EXPECT_EQ(shared, "secret");
    QByteArray bytes("key");
    zeroSecret(bytes);
    EXPECT_TRUE(bytes.isEmpty());
}

}  // namespace
}  // namespace talvorin::ui
