#pragma once

#include <QString>
#include <QStringList>

namespace tarvo::testing::soak {

// How big a day the soak runs and which faults it makes.
struct SoakPlan {
    // Sales across both tills.
    int sales = 1000;
    // Times the head is killed (SIGKILL) and started again; the first one mid-exchange.
    int headRestarts = 2;
    // Cuts of device links at random moments (besides the long offline stretch).
    int linkCuts = 8;
    // Whether a till process is killed mid-sale and started again.
    bool killTill = true;
    // Whether the second till is offline for a long stretch (a third of its sales and more).
    bool offlineStretch = true;
    // A fault planted on purpose ("drop-sale", "double-punch"), or none.
    QString plant;
    quint32 seed = 52;
    // Where the day's folders go; a temporary folder when empty (kept only when given).
    QString folder;
    // The test head program.
    QString headProgram;

    // The suite's short form: 120 sales, one head restart (mid-exchange), one cut link, the till
    // killed mid-sale and the offline stretch.
    static SoakPlan shortDay();
    // The whole day.
    static SoakPlan fullDay();
};

// Runs the day and checks what it left. Prints what it did and found; the differences found
// (empty when everything agreed), or one line saying why the day could not run.
QStringList runSoakDay(const SoakPlan& plan);

} // namespace tarvo::testing::soak
