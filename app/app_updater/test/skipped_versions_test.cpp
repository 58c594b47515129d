#include "app_updater/skipped_versions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo::app_updater {
namespace {

TEST(SkippedVersions, ReadsWhatIsThereAndAddsEachVersionOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("updates/state.json.skipped"));
    const SkippedVersions skipped(path);
    EXPECT_TRUE(skipped.read().isEmpty());

    skipped.add(QStringLiteral("1.4.0"));
    skipped.add(QStringLiteral("1.5.0"));
    skipped.add(QStringLiteral("1.4.0"));
    EXPECT_EQ(skipped.read(), (QStringList{QStringLiteral("1.4.0"), QStringLiteral("1.5.0")}));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".next")));

    struct Case {
        const char* content;
        QStringList versions;
    };
    const Case cases[] = {
        {R"(["1.4.0", 2, null])", {QStringLiteral("1.4.0"), QStringLiteral("2"), QStringLiteral("null")}},
        {R"([18446744073709551615, 9223372036854775808, 9223372036854775807, -1])",
         {QStringLiteral("18446744073709551615"), QStringLiteral("9223372036854775808"),
          QStringLiteral("9223372036854775807"), QStringLiteral("-1")}},
        {R"({"1.4.0": true})", {}},
        {R"(["1.4.0")", {}},
    };
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(skipped.read(), c.versions) << c.content;
    }
    skipped.add(QStringLiteral("1.6.0"));
    EXPECT_EQ(skipped.read(), QStringList{QStringLiteral("1.6.0")});
}

// Each version is read exactly as its UTF-8 says: a leading U+FEFF is part of it, so "\uFEFF3"
// is listed beside "3" and skipping one does not skip the other.
TEST(SkippedVersions, KeepsALeadingFeffAsPartOfTheVersion)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json.skipped"));
    const SkippedVersions skipped(path);
    const QString feff3 = QString(QChar(0xFEFF)) + QLatin1Char('3');
    const QString three = QStringLiteral("3");
    struct Case {
        QByteArray content;
        QStringList versions;
    };
    const Case cases[] = {
        {R"(["\uFEFF3", "3"])", {feff3, three}},
        {"[\"\xEF\xBB\xBF" "3\"]", {feff3}},
        {R"(["3"])", {three}},
    };
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(skipped.read(), c.versions) << c.content.toStdString();
    }

    QFile::remove(path);
    skipped.add(feff3);
    EXPECT_TRUE(skipped.contains(feff3));
    EXPECT_FALSE(skipped.contains(three));
    skipped.add(three);
    skipped.add(feff3);
    EXPECT_EQ(skipped.read(), (QStringList{feff3, three}));
}

} // namespace
} // namespace tarvo::app_updater
