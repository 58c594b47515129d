#pragma once

#include "core/texts.h"

#include <QDateTime>
#include <QString>

namespace tarvo::attendance {

// Attendance's text table: every user text of attendance in Indonesian (the base language) and
// English, looked up by "group.name". Parameters are positional (%1, %2), so each language keeps
// its own word order.
class AttendanceStrings : public TextTable {
public:
    static const AttendanceStrings& instance();

    // Texts that take values. The current language is read at each call.
    QString greetingIn(const QString& name, const QString& time) const;
    QString greetingOut(const QString& name, const QString& time) const;
    QString kioskLocked(const QString& time) const;

private:
    AttendanceStrings();
};

// The attendance text of `key` in the current language.
QString tAttendance(const QString& key, const QStringList& args = {});

// A moment's time of day in local time, written the way the current language writes times
// ("17.05" in Indonesian, "5:05 PM" in English).
QString timeOfDay(const QDateTime& moment);

} // namespace tarvo::attendance
