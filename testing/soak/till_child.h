#pragma once

#include <QString>

namespace tarvo::testing::soak {

// What the till process of the soak is given on its command line.
struct TillChildOptions {
    // The till's own folder: its database, its preferences.
    QString folder;
    // The service name its secrets are kept under in the (private) Secret Service.
    QString secretService;
    // The enrolment code for its first start.
    QString codeFile;
    // Where it reaches its head ("127.0.0.1:<port>", the soak's relay of this till).
    QString headAddress;
    // A fault planted on purpose: "drop-sale" or "double-punch"; empty for none.
    QString plant;
};

// Runs one till as the program composes it (its secure store, its encrypted database, its sync)
// and drives its point of sale and its kiosk through their controllers, one command a line on
// standard input, one JSON answer a line on standard output. Returns the exit code.
int runTillChild(const TillChildOptions& options);

} // namespace tarvo::testing::soak
