// The catalogue page's file picker: nothing when the user cancels, the file's bytes unchanged,
// and a file that cannot be read is a failure, not an empty catalogue.
#include "catalog/screens/catalog_file_picker.h"

#include "testing/run_task.h"
#include "updates/files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::catalog;
using tarvo::testing::runTask;

TEST(CatalogFilePicker, CancelGivesNothingAChosenFileItsBytesAnUnreadableOneFails)
{
    const auto chooser = [](std::optional<QString> path) { return [path](QWidget*) { return path; }; };
    EXPECT_EQ(runTask(pickCatalogFile(nullptr, chooser(std::nullopt))), std::nullopt);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalog.json"));
    const QByteArray content = QByteArray("{\"products\": [{\"name\": \"Kopi \xc3\xa9\"}]}\n") + QByteArray(70000, ' ');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    EXPECT_EQ(runTask(pickCatalogFile(nullptr, chooser(path))), std::optional<QByteArray>(content));
    EXPECT_THROW(runTask(pickCatalogFile(nullptr, chooser(dir.filePath(QStringLiteral("gone.json"))))), updates::FileError);
}
