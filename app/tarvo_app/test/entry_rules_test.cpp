// The entry's pure rules: the language of a list of locales, the head's installation, the mode,
// the version report, the window per mode, join links from program arguments, and the texts the
// till start takes from the tables of the packages they belong to.
#include "tarvo_app/app_entry.h"
#include "tarvo_app/desktop_window.h"
#include "tarvo_app/join_links.h"
#include "tarvo_app/link_hand_off.h"
#include "tarvo_app/language.h"
#include "tarvo_app/start_mode.h"
#include "tarvo_app/tarvo_app_strings.h"
#include "tarvo_app/tarvo_version.h"
#include "tarvo_app/till_composition.h"

#include "attendance/attendance_strings.h"
#include "pos/config.h"
#include "pos_till/device_terminal.h"
#include "pos_till/screens/till_app.h"
#include "pos_till/till_strings.h"
#include "sync/enrolment/enrolment.h"
#include "terms_ui/terms_strings.h"
#include "testing/run_task.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;

namespace {

// Checks the decisions made at program start, mostly as tables of inputs and expected results run
// through one function. The cases cover choosing a language, finding texts, recognising the head's
// folder, choosing till or person mode, splitting a version and sizing the window. The last tests
// follow a link from the program's arguments, or from a later start, through to the code that
// JoinLinks reports. Language and default locale are process-wide, so tests that change them save
// a value first and put it back at the end.
struct LanguageCase {
    QStringList preferred;
    QString processLocale;
    Language expected;
};

TEST(EntryLanguage, FirstIndonesianOrEnglishLocaleDecides)
{
    // The list is read in order and the first entry in either language wins. For fr-FR, en-US,
    // id-ID the French entry is passed over and en-US decides, although Indonesian follows. "in"
    // is the old code for Indonesian and counts as "id". Letter case and the choice of hyphen or
    // underscore make no difference, and English is the result when nothing matches.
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
    // A default-constructed QLocale is a copy of the current default, which `speak` replaces for
    // the whole process.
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
    // `problems()` lists what is wrong with the table, so a failure prints the entries themselves
    // instead of just a false.
    EXPECT_TRUE(TarvoAppStrings::instance().problems().isEmpty())
        << TarvoAppStrings::instance().problems().join('\n').toStdString();
}

// One text and the table that must own it. The texts are plain UTF-8 literals and are converted
// when compared.
struct TillTextCase {
    const TextTable* table;
    const char* key;
    const char* indonesian;
    const char* english;
};

TEST(EntryTexts, TheTillStartsTextsLiveInTheTablesTheyBelongTo)
{
    // The till's words by the till's table, "Attendance by PIN" by attendance's, the kiosk's
    // introduction of the terms page by the terms screens' table; the start's own table keeps
    // none of them.
    const std::vector<TillTextCase> cases = {
        {&till::TillStrings::instance(), "till.terminalWord", "Kasir", "Till"},
        {&till::TillStrings::instance(), "till.receiptFooter", "Terima kasih telah berbelanja",
         "Thank you for shopping with us"},
        {&till::TillStrings::instance(), "till.reenrol", "Daftar ulang", "Re-enrol"},
        {&attendance::AttendanceStrings::instance(), "kiosk.title", "Absen dengan PIN", "Attendance by PIN"},
        {&terms::TermsStrings::instance(), "till.kioskIntro",
         "Sebelum melanjutkan, baca ketentuan penggunaan dan pemberitahuan privasi: apa yang disimpan perusahaan "
         "tentang Anda, dan hak Anda. Cukup sekali.",
         "Before you continue, read the terms of use and privacy notice: what the company keeps about you, and your "
         "rights. You only need to do this once."},
    };
    for (const TillTextCase& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // The language is passed explicitly, so the result does not depend on the language an
        // earlier test left current.
        EXPECT_EQ(c.table->text(Language::Indonesian, key), QString::fromUtf8(c.indonesian)) << c.key;
        EXPECT_EQ(c.table->text(Language::English, key), QString::fromUtf8(c.english)) << c.key;
        // Guards against a second copy of the text in the start's own table, which could drift
        // away from the first.
        EXPECT_FALSE(TarvoAppStrings::instance().contains(key)) << c.key;
    }
    // The casts give both pointers one type; without them the braced list mixes two types and the
    // loop does not compile.
    for (const TextTable* table : {static_cast<const TextTable*>(&till::TillStrings::instance()),
                                   static_cast<const TextTable*>(&terms::TermsStrings::instance())})
        EXPECT_TRUE(table->problems().isEmpty()) << table->problems().join('\n').toStdString();
}

TEST(EntryTexts, ATillStartedInALanguageNamesItsTerminalAndFooterInIt)
{
    struct Case {
        Language language;
        QString word;
        QString footer;
    };
    const std::vector<Case> cases = {
        {Language::Indonesian, QStringLiteral("Kasir "), QStringLiteral("Terima kasih telah berbelanja")},
        {Language::English, QStringLiteral("Till "), QStringLiteral("Thank you for shopping with us")},
    };
    // The terminal's name and the footer are taken from the current language, so it is switched
    // for each case and restored after the loop.
    const Language before = currentLanguage();
    for (const Case& c : cases) {
        setLanguage(c.language);
        // A new folder for each case, so that preferences stored under one language cannot supply
        // the terminal's name in the next.
        QTemporaryDir dir;
        const till::DeviceTerminal terminal = till::tillTerminal(dir.filePath(QStringLiteral("preferences.ini")));
        // Only the start is compared, with its trailing space, because the rest of the name
        // follows the word.
        EXPECT_TRUE(terminal.name.startsWith(c.word)) << terminal.name.toStdString();
        const pos::PosConfig config = till::tillConfig(QStringLiteral("b1"), std::nullopt, terminal, std::nullopt);
        EXPECT_EQ(config.receiptFooter, c.footer);
        // No branch or company name in the enrolment: empty texts.
        EXPECT_TRUE(config.branchName.isEmpty());
        EXPECT_TRUE(config.companyName.isEmpty());
    }
    setLanguage(before);
}

// A program path and whether it counts as lying in the head's installation.
struct PathCase {
    QString path;
    bool beside;
};

TEST(EntryMode, BesideTheHead)
{
    // Slash and backslash both separate, even mixed in one path, and the last three pieces decide.
    // In "/opt/Tarvo Head/bin/Tarvo Work/tarvo_app" the program's folder is right but its parent
    // is "bin", so the answer is false. The root does not matter: a relative path with the right
    // three pieces is accepted. The paths are only text and need not exist.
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
    // Either condition alone is enough for the till; person mode needs both to be false.
    EXPECT_EQ(chooseMode(false, false), TarvoMode::person);
    EXPECT_EQ(chooseMode(true, false), TarvoMode::till);
    EXPECT_EQ(chooseMode(false, true), TarvoMode::till);
    EXPECT_EQ(chooseMode(true, true), TarvoMode::till);
}

TEST(EntryVersion, ReportFromPackageVersion)
{
    // The text is split at the plus sign: "1.0.0+4" gives version "1.0.0" and build "4".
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
        // The encoded report must not mention the field at all, which is stricter than carrying it
        // with an empty value.
        EXPECT_EQ(report->encode().indexOf(QStringLiteral("build")), -1) << text;
    }
    // Without a version there is no report, even when a build number is present as in "+4".
    EXPECT_FALSE(versionReportOf(QString()));
    EXPECT_FALSE(versionReportOf(QStringLiteral("+4")));
}

TEST(EntryWindow, OptionsPerMode)
{
    // The two modes share the starting size but differ in the smallest size and in the title bar.
    // The till has no title bar and still keeps its window buttons.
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
        // Deliberately not the expected height: 720 here against 800 below shows that the
        // configuring call resized the window.
        window.resize(1280, 720);
        configureDesktopWindow(&window, mode);
        tarvo::testing::processEvents();
        EXPECT_EQ(window.size(), QSize(1280, 800));
        EXPECT_TRUE(window.isVisible());
        // Smaller than both minimums, so Qt holds the window at 1000 by 640 for the till and 720
        // by 560 for a person.
        window.resize(500, 400);
        EXPECT_EQ(window.size(), desktopWindowOptions(mode).minimumSize);
        EXPECT_EQ(bool(window.windowFlags() & Qt::CustomizeWindowHint), mode == TarvoMode::till);
    }
}

TEST(EntryJoinLinks, ProgramArgumentsReachJoinLinks)
{
    const QUrl join = sync::joinLink(QStringLiteral("tarvo-code-1"));
    {
        // The join link comes second, after an option, so it must be found among the arguments
        // wherever it stands. `links` is declared before `joins` and therefore outlives it.
        ProgramArgumentLinks links({QStringLiteral("--verbose"), join.toString()});
        JoinLinks joins(links);
        ASSERT_TRUE(joins.initialCode());
        EXPECT_EQ(*joins.initialCode(), QStringLiteral("tarvo-code-1"));

        // Attached after the initial code was read, so it counts codes that arrive later and not
        // the one from the arguments.
        QSignalSpy codes(&joins, &JoinLinks::codeReceived);
        links.receive(QUrl(QStringLiteral("https://tarvo.work/pricing")));
        links.receive(sync::joinLink(QStringLiteral("tarvo-code-2")));
        // Checked without waiting: a received link is handled before `receive` returns. Two links
        // went in and one code came out, so the pricing page was dropped without a signal.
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

TEST(EntryJoinLinks, ALinkALaterStartHandsOverReachesTheRunningApplication)
{
    // The folder is the meeting place: the listener and the later start find each other by being
    // given the same path.
    QTemporaryDir folder;
    auto listening = LinkHandOff::listen(folder.path());
    ASSERT_NE(listening, nullptr);
    QWidget window;
    Application application(&window, StartPorts{}, {});
    // The listener is passed as a plain pointer and stays owned by the test. It is declared before
    // the application, so it is destroyed after it.
    application.followLaterLinks(listening.get());
    QSignalSpy codes(&application.joinLinks(), &JoinLinks::codeReceived);

    // What a later start does when it finds this copy running: a page that is no join link is
    // dropped; a join link's code arrives and the window comes up to show it.
    ASSERT_TRUE(handLinkOver(folder.path(), QUrl(QStringLiteral("https://tarvo.work/pricing"))));
    // A true result means the link was delivered, not that it was accepted; the pricing page
    // handed over just before also gives true.
    ASSERT_TRUE(handLinkOver(folder.path(), sync::joinLink(QStringLiteral("tarvo-code-3"))));
    // The code arrives through the event loop, so the test has to keep it running until the signal
    // comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.isEmpty(); }, 10000));
    EXPECT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.at(0).at(0).toString(), QStringLiteral("tarvo-code-3"));
    // The test itself does not show the window, so being visible is the application's own doing.
    EXPECT_TRUE(window.isVisible());
    // The initial code belongs to the start's own arguments, and a link handed over later does not
    // fill it in.
    EXPECT_FALSE(application.joinLinks().initialCode());
}

} // namespace
