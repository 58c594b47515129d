// The soak of a shop day: the test head as its own process, two tills in processes of their own,
// faults along the way, and the checks at the end. Also runs as one of its tills (--till).
#include "testing/soak/soak_day.h"
#include "testing/soak/till_child.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

// Runs in one of two roles. With --till it becomes a till and returns whatever runTillChild gives;
// otherwise it builds a plan, runs the day and turns the differences into an exit code. For the
// soak, 0 means the wanted outcome, 1 means the other outcome, and 2 means the plan was refused
// before anything ran.
int main(int argc, char** argv)
{
    // The tills' screens are never shown: no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the variable above has to
    // be set first. A value already in the environment wins.
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A shop day under faults against the test head."));
    parser.addHelpOption();
    const QCommandLineOption shortOption(QStringLiteral("short"), QStringLiteral("The short form (the suite's)."));
    const QCommandLineOption salesOption(QStringLiteral("sales"), QStringLiteral("Sales across both tills."), QStringLiteral("n"));
    const QCommandLineOption restartsOption(QStringLiteral("head-restarts"), QStringLiteral("Head kills and restarts."),
                                            QStringLiteral("n"));
    const QCommandLineOption cutsOption(QStringLiteral("link-cuts"), QStringLiteral("Random cuts of device links."),
                                        QStringLiteral("n"));
    const QCommandLineOption calmOption(QStringLiteral("no-faults"),
                                        QStringLiteral("No head restarts, cuts, kills or offline stretch."));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the day's choices."), QStringLiteral("n"));
    const QCommandLineOption folderOption(QStringLiteral("folder"), QStringLiteral("Keep the day's folders here."),
                                          QStringLiteral("folder"));
    // The default path is fixed at build time through TARVO_TEST_HEAD_PATH, so the value is filled
    // in even when the option is not given.
    const QCommandLineOption headOption(QStringLiteral("head-program"), QStringLiteral("The test head program."),
                                        QStringLiteral("path"), QStringLiteral(TARVO_TEST_HEAD_PATH));
    const QCommandLineOption plantOption(QStringLiteral("plant"),
                                         QStringLiteral("Plant a fault on purpose: drop-sale or double-punch."),
                                         QStringLiteral("fault"));
    // This turns the verdict round: a day without differences then fails, and so does one whose
    // differences all lack the text.
    const QCommandLineOption expectOption(
        QStringLiteral("expect-difference"),
        QStringLiteral("Succeed only when the soak finds a difference containing this text (for planted faults)."),
        QStringLiteral("text"));
    // A till of the day.
    const QCommandLineOption tillOption(QStringLiteral("till"), QStringLiteral("Run as one of the day's tills."));
    const QCommandLineOption tillFolderOption(QStringLiteral("till-folder"), QStringLiteral("The till's folder."),
                                              QStringLiteral("folder"));
    const QCommandLineOption serviceOption(QStringLiteral("secret-service"), QStringLiteral("The till's secret service name."),
                                           QStringLiteral("name"));
    const QCommandLineOption codeOption(QStringLiteral("code-file"), QStringLiteral("The till's enrolment code."),
                                        QStringLiteral("path"));
    const QCommandLineOption headAddressOption(QStringLiteral("head"), QStringLiteral("Where the till reaches its head."),
                                               QStringLiteral("address"));
    parser.addOptions({shortOption, salesOption, restartsOption, cutsOption, calmOption, seedOption, folderOption, headOption,
                       plantOption, expectOption, tillOption, tillFolderOption, serviceOption, codeOption,
                       headAddressOption});
    // Ends the process itself on --help, an unknown option or a missing value, so the code below
    // sees only arguments that parsed.
    parser.process(app);

    // Decided before any plan is built, so a till ignores the day's options, apart from --plant,
    // which both roles read.
    if (parser.isSet(tillOption)) {
        // A till goes by the program's names; the soak itself keeps its own (its temporary
        // folders are named after it).
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvo"));
        QCoreApplication::setApplicationName(QStringLiteral("Tarvo Work"));
        tarvo::testing::soak::TillChildOptions options;
        options.folder = parser.value(tillFolderOption);
        options.secretService = parser.value(serviceOption);
        options.codeFile = parser.value(codeOption);
        options.headAddress = parser.value(headAddressOption);
        options.plant = parser.value(plantOption);
        return tarvo::testing::soak::runTillChild(options);
    }

    using tarvo::testing::soak::SoakPlan;
    // The preset comes first and single options then override it: --short --sales 40 keeps the
    // short day's faults but makes 40 sales.
    SoakPlan plan = parser.isSet(shortOption) ? SoakPlan::shortDay() : SoakPlan::fullDay();
    // toInt gives 0 for text that is not a number, so --sales abc ends at the minimum check below
    // with exit code 2.
    if (parser.isSet(salesOption))
        plan.sales = parser.value(salesOption).toInt();
    if (parser.isSet(restartsOption))
        plan.headRestarts = parser.value(restartsOption).toInt();
    if (parser.isSet(cutsOption))
        plan.linkCuts = parser.value(cutsOption).toInt();
    // Applied after the single fault options so that it wins over them: --link-cuts 5 --no-faults
    // gives 0 cuts. A planted fault is left in place.
    if (parser.isSet(calmOption)) {
        plan.headRestarts = 0;
        plan.linkCuts = 0;
        plan.killTill = false;
        plan.offlineStretch = false;
    }
    if (parser.isSet(seedOption))
        plan.seed = parser.value(seedOption).toUInt();
    // These three are copied without an isSet check, so they replace whatever the preset held;
    // folder and plant become empty when not given.
    plan.folder = parser.value(folderOption);
    plan.headProgram = parser.value(headOption);
    plan.plant = parser.value(plantOption);
    if (plan.sales < 4) {
        std::fprintf(stderr, "tarvo_soak: --sales takes at least 4\n");
        return 2;
    }
    // Printing the seed lets the same choices be asked for again with --seed.
    std::printf("Soak: %d sales, %d head restart(s), %d link cut(s)%s%s, seed %u%s\n", plan.sales, plan.headRestarts,
                plan.linkCuts, plan.killTill ? ", a till killed mid-sale" : "",
                plan.offlineStretch ? ", a till offline for a long stretch" : "", plan.seed,
                plan.plant.isEmpty() ? "" : qPrintable(QStringLiteral(", planted fault: ") + plan.plant));
    // Output to a pipe or file is buffered, so without the flush this line could stay unseen while
    // the day runs.
    std::fflush(stdout);

    const QStringList differences = tarvo::testing::soak::runSoakDay(plan);
    // The first match decides, and other differences beside it do not matter. The comparison is
    // case-sensitive.
    if (parser.isSet(expectOption)) {
        const QString expected = parser.value(expectOption);
        for (const QString& difference : differences) {
            if (difference.contains(expected)) {
                std::printf("The planted fault was found: %s\n", qPrintable(difference));
                return 0;
            }
        }
        std::printf("The planted fault was not found (wanted a difference with \"%s\")\n", qPrintable(expected));
        return 1;
    }
    // A day that could not run also leaves a line in the list, so it ends with 1 just as a real
    // difference does.
    return differences.isEmpty() ? 0 : 1;
}
