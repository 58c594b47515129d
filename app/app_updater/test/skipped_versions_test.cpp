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

} // namespace
} // namespace tarvo::app_updater
