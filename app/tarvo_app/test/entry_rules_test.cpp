// The entry's pure rules: the language of a list of locales, the head's installation, the mode,
// the version report, the window per mode and join links from program arguments.
#include "tarvo_app/desktop_window.h"
#include "tarvo_app/join_links.h"
#include "tarvo_app/language.h"
#include "tarvo_app/start_mode.h"
#include "tarvo_app/tarvo_app_strings.h"
#include "tarvo_app/tarvo_version.h"

#include "sync/enrolment/enrolment.h"
#include "testing/run_task.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;

namespace {

struct LanguageCase {
    QStringList preferred;
    QString processLocale;
    Language expected;
};

TEST(EntryLanguage, FirstIndonesianOrEnglishLocaleDecides)
{
    const std::vector<LanguageCase> cases = {
        {{"fr-FR", "en-US", "id-ID"}, "", Language::English},
        {{"fr-FR", "id-ID", "en-US"}, "", Language::Indonesian},
        {{"in-ID"}, "", Language::Indonesian},
        {{"in"}, "", Language::Indonesian},
        {{"id_ID"}, "", Language::Indonesian},
        {{"de-DE"}, "", Language::English},
        // "iw" is Hebrew under its current code: neither language, so the next entry decides.
        {{"iw-IL", "id"}, "", Language::Indonesian},
        {{"EN-gb"}, "", Language::English},
        // Without preferred locales the process locale decides.
        {{}, "id_ID.UTF-8", Language::Indonesian},
        {{}, "in_ID", Language::Indonesian},
        {{}, "pt", Language::English},
        {{}, "", Language::English},
        {{}, "C", Language::English},
        // Preferred locales win over the process locale.
        {{"en-US"}, "id_ID.UTF-8", Language::English},
    };
    for (const LanguageCase& c : cases)
        EXPECT_EQ(languageOfDevice(c.preferred, c.processLocale), c.expected)
            << c.preferred.join(',').toStdString() << " / " << c.processLocale.toStdString();
}

TEST(EntryLanguage, SpeakSwitchesTextsAndFormats)
{
    const QLocale before;
    speak(Language::English);
    EXPECT_EQ(currentLanguage(), Language::English);
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(TarvoAppStrings::instance().text(QStringLiteral("failed.tryAgain")), QStringLiteral("Try again"));
    speak(Language::Indonesian);
    EXPECT_EQ(QLocale().name(), QStringLiteral("id_ID"));
    EXPECT_EQ(TarvoAppStrings::instance().text(QStringLiteral("failed.tryAgain")), QStringLiteral("Coba lagi"));
    EXPECT_EQ(languageLocale(Language::Indonesian).language(), QLocale::Indonesian);
    QLocale::setDefault(before);
}

TEST(EntryTexts, EveryKeyHasBothLanguages)
{
    EXPECT_TRUE(TarvoAppStrings::instance().problems().isEmpty())
        << TarvoAppStrings::instance().problems().join('\n').toStdString();
}

struct PathCase {
    QString path;
    bool beside;
};

TEST(EntryMode, BesideTheHead)
{
    const std::vector<PathCase> cases = {
        {R"(C:\Program Files\Tarvo Head\Tarvo Work\tarvo_app.exe)", true},
        {"/opt/Tarvo Head/Tarvo Work/tarvo_app", true},
        {R"(C:\Tarvo Head/Tarvo Work\tarvo_app.exe)", true},
        {"Tarvo Head/Tarvo Work/tarvo_app", true},
        // Case-sensitive.
        {R"(C:\Program Files\tarvo head\Tarvo Work\tarvo_app.exe)", false},
        {R"(C:\Program Files\Tarvo Head\tarvo work\tarvo_app.exe)", false},
        // Only two pieces.
        {R"(Tarvo Work\tarvo_app.exe)", false},
        // The program's own folder must be "Tarvo Work", directly inside "Tarvo Head".
        {"/opt/Tarvo Head/tarvo_app", false},
        {"/opt/Tarvo Head/bin/Tarvo Work/tarvo_app", false},
        {"/opt/Tarvo Head/Tarvo Work/bin/tarvo_app", false},
        {"/opt/Tarvo Work/tarvo_app", false},
        {"", false},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(besideTheHead(c.path), c.beside) << c.path.toStdString();
}

TEST(EntryMode, TillWhenBesideTheHeadOrEnrolled)
{
    EXPECT_EQ(chooseMode(false, false), TarvoMode::person);
    EXPECT_EQ(chooseMode(true, false), TarvoMode::till);
    EXPECT_EQ(chooseMode(false, true), TarvoMode::till);
    EXPECT_EQ(chooseMode(true, true), TarvoMode::till);
}

TEST(EntryVersion, ReportFromPackageVersion)
{
    const auto full = versionReportOf(QStringLiteral("1.0.0+4"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->app, QStringLiteral("tarvo"));
    EXPECT_EQ(full->version, QStringLiteral("1.0.0"));
    EXPECT_EQ(full->build, QStringLiteral("4"));
    EXPECT_EQ(full->platform, QStringLiteral("windows"));
    EXPECT_EQ(full->arch, QStringLiteral("x64"));
    EXPECT_TRUE(full->data.isEmpty());
    EXPECT_FALSE(full->wentBackFrom);

    // An empty build number is left out of the report.
    for (const char* text : {"1.0.0", "1.0.0+"}) {
        const auto report = versionReportOf(QString::fromLatin1(text));
        ASSERT_TRUE(report) << text;
        EXPECT_EQ(report->version, QStringLiteral("1.0.0"));
        EXPECT_FALSE(report->build) << text;
        EXPECT_EQ(report->encode().indexOf(QStringLiteral("build")), -1) << text;
    }
    EXPECT_FALSE(versionReportOf(QString()));
    EXPECT_FALSE(versionReportOf(QStringLiteral("+4")));
}

TEST(EntryWindow, OptionsPerMode)
{
    const DesktopWindowOptions till = desktopWindowOptions(TarvoMode::till);
    const DesktopWindowOptions person = desktopWindowOptions(TarvoMode::person);
    EXPECT_EQ(till.size, QSize(1280, 800));
    EXPECT_EQ(person.size, QSize(1280, 800));
    EXPECT_EQ(till.minimumSize, QSize(1000, 640));
    EXPECT_EQ(person.minimumSize, QSize(720, 560));
    EXPECT_FALSE(till.titleBar);
    EXPECT_TRUE(person.titleBar);
    EXPECT_TRUE(till.windowButtons && person.windowButtons && till.centred && person.centred);
}

TEST(EntryWindow, WindowCannotShrinkBelowTheModesMinimum)
{
    for (const TarvoMode mode : {TarvoMode::till, TarvoMode::person}) {
        QWidget window;
        window.resize(1280, 720);
        configureDesktopWindow(&window, mode);
        tarvo::testing::processEvents();
        EXPECT_EQ(window.size(), QSize(1280, 800));
        EXPECT_TRUE(window.isVisible());
        window.resize(500, 400);
        EXPECT_EQ(window.size(), desktopWindowOptions(mode).minimumSize);
        EXPECT_EQ(bool(window.windowFlags() & Qt::CustomizeWindowHint), mode == TarvoMode::till);
    }
}

TEST(EntryJoinLinks, ProgramArgumentsReachJoinLinks)
{
    const QUrl join = sync::joinLink(QStringLiteral("tarvo-code-1"));
    {
        ProgramArgumentLinks links({QStringLiteral("--verbose"), join.toString()});
        JoinLinks joins(links);
        ASSERT_TRUE(joins.initialCode());
        EXPECT_EQ(*joins.initialCode(), QStringLiteral("tarvo-code-1"));

        QSignalSpy codes(&joins, &JoinLinks::codeReceived);
        links.receive(QUrl(QStringLiteral("https://tarvo.work/pricing")));
        links.receive(sync::joinLink(QStringLiteral("tarvo-code-2")));
        ASSERT_EQ(codes.size(), 1);
        EXPECT_EQ(codes.at(0).at(0).toString(), QStringLiteral("tarvo-code-2"));
    }
    // Another page of the site, a join link with a broken fragment, or no link: no code.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("https://tarvo.work/pricing")}, QStringList{QStringLiteral("https://tarvo.work/join#@@@")},
          QStringList{QStringLiteral("notes.txt")}, QStringList{}}) {
        ProgramArgumentLinks links(arguments);
        JoinLinks joins(links);
        EXPECT_FALSE(joins.initialCode()) << arguments.join(' ').toStdString();
    }
}

} // namespace
