// The name of the hand-off pipe on Windows: made from the user's security identifier (and the
// lock folder), never from a text that is not one.
#include "tarvo_app/link_hand_off.h"

#include <gtest/gtest.h>

using tarvo::app::handOffPipeName;

TEST(LinkHandOffPipe, NamedFromTheUsersSecurityIdentifier)
{
    const QString folder = QStringLiteral("C:/Users/ana/AppData/Local/Tarvo Work");
    const QString sid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
    const std::optional<QString> name = handOffPipeName(sid, folder);
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->startsWith(QStringLiteral("tarvo-work-links-") + sid + QLatin1Char('-'))) << name->toStdString();
    // The same user and folder always meet at the same name; another user or folder never does.
    EXPECT_EQ(handOffPipeName(sid, folder), name);
    EXPECT_EQ(handOffPipeName(sid, folder + QLatin1Char('/')), name);
    EXPECT_NE(handOffPipeName(QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002"), folder), name);
    EXPECT_NE(handOffPipeName(sid, QStringLiteral("C:/Users/ana/AppData/Local/Other")), name);
    // Only what has a security identifier's form: nothing that could change the pipe's path.
    EXPECT_TRUE(handOffPipeName(QStringLiteral("S-1-5-18"), folder));
    for (const char* text : {"", "S-1", "S-1-5", "S-1-5-", "s-1-5-18", "S-1-5-18\n", "S-1-5-18\\..\\x", "S-1-5-x",
                             "1-5-21-1", "S-1-5-21-1 ", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
        EXPECT_EQ(handOffPipeName(QString::fromLatin1(text), folder), std::nullopt) << text;
    }
}
