// One copy of the program per user: the lock in the user's folder is held by the first copy only.
#include "tarvo_app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tarvo::app::SingleInstance;

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = QDir(home.path()).filePath(QStringLiteral("Tarvo/Tarvo Work"));

    auto first = SingleInstance::acquire(folder);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(QFile::exists(first->path()));
    EXPECT_EQ(SingleInstance::acquire(folder), nullptr);

    first.reset();
    auto again = SingleInstance::acquire(folder);
    EXPECT_NE(again, nullptr);
}

TEST(SingleInstance, LockLeftByADeadProgramIsTakenOver)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A lock file naming a process that does not run (the highest process id is never handed out).
    QFile stale(QDir(home.path()).filePath(SingleInstance::kFileName));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("2147483646\ntarvo_app\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_NE(SingleInstance::acquire(home.path()), nullptr);
}

TEST(SingleInstance, UnwritableFolderIsRefused)
{
    EXPECT_EQ(SingleInstance::acquire(QString()), nullptr);
}
