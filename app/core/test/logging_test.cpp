/*
 * Runs the log file handler against real files in a temporary folder and reads them back as text.
 * The tests follow one order: install with a path, log through the test category, remove the
 * handler, then check what the files hold. The installed handler is state of the whole process, so
 * the fixture takes it away again after each test.
 */
#include "core/logging.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

Q_LOGGING_CATEGORY(lcTest, "tarvo.test")

QString loggingReadAll(const QString& path)
{
    // An unreadable or absent file reads as empty text, so a check that something is not contained
    // also passes for a missing file; the tests pair such checks with one that the file exists or
    // has text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

class LogFileTest : public ::testing::Test {
protected:
    // Runs before `dir` is destroyed, so the handler is gone when the temporary folder is deleted,
    // even if an ASSERT ended the test early. After a full test this is a second removal.
    ~LogFileTest() override { removeLogFile(); }

    // The fixture does not create "logs", so installing has to make the folder.
    QString path() const { return dir.filePath(QStringLiteral("logs/tarvo-work.log")); }

    QTemporaryDir dir;
};

TEST_F(LogFileTest, EachMessageIsOneLineWithTimeLevelAndCategory)
{
    installLogFile({path()});
    qCWarning(lcTest) << "The head was not found:" << "SocketError: No head found";
    qCInfo(lcTest).noquote() << "two\nlines";
    removeLogFile();
    // Nothing is written once the handler is gone.
    qCWarning(lcTest) << "after";

    // The newline that ends the last line would otherwise give an empty third part.
    const QStringList lines = loggingReadAll(path()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << loggingReadAll(path()).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" warning tarvo.test: The head was not found: SocketError: No head found")))
        << lines[0].toStdString();
    // A UTC time to the millisecond leads every line.
    EXPECT_TRUE(QDateTime::fromString(lines[0].section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(lines[0].section(QLatin1Char(' '), 0, 0).endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" info tarvo.test: two | lines")));
}

TEST_F(LogFileTest, AFullFileIsMovedAsideAndOnlyTheNewestAreKept)
{
    LogFileOptions options{path()};
    // A line here takes about 50 bytes (24 for the time, 18 for level and category, 7 for the
    // text, then the newline). Forty lines make about 2000 bytes, but three files of 400 hold
    // 1200, so the oldest lines must be dropped.
    options.maxBytes = 400;
    options.keep = 2;
    installLogFile(options);
    for (int i = 0; i < 40; ++i)
        qCInfo(lcTest).noquote() << QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0'));
    removeLogFile();

    for (const QString& file : {path(), path() + QStringLiteral(".1"), path() + QStringLiteral(".2")}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_LE(QFile(file).size(), options.maxBytes);
    }
    // `keep` counts the files moved aside, not the current one.
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".3")));
    // The newest line is in the current file, the one before the move in ".1".
    EXPECT_TRUE(loggingReadAll(path()).contains(QStringLiteral("line 39")));
    const QString older = loggingReadAll(path() + QStringLiteral(".1"));
    EXPECT_FALSE(older.isEmpty());
    EXPECT_FALSE(older.contains(QStringLiteral("line 39")));
    EXPECT_FALSE(loggingReadAll(path() + QStringLiteral(".2")).contains(QStringLiteral("line 00")));
}

TEST_F(LogFileTest, InstallingAgainSwitchesTheFile)
{
    installLogFile({path()});
    qCInfo(lcTest) << "first";
    const QString other = dir.filePath(QStringLiteral("other.log"));
    // Installed over the first without a removal between them.
    installLogFile({other});
    qCInfo(lcTest) << "second";
    removeLogFile();
    EXPECT_TRUE(loggingReadAll(path()).contains(QStringLiteral("first")));
    EXPECT_FALSE(loggingReadAll(path()).contains(QStringLiteral("second")));
    EXPECT_TRUE(loggingReadAll(other).contains(QStringLiteral("second")));
}

} // namespace
