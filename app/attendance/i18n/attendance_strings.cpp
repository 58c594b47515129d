// Attendance's text table, Indonesian (the base language) and English side by side.
#include "attendance/attendance_strings.h"

#include <QLocale>

namespace tarvo::attendance {

AttendanceStrings::AttendanceStrings()
    : TextTable(QStringLiteral("attendance"), {
        {"section.label", "Absensi", "Attendance"},
        {"kiosk.title", "Absen dengan PIN", "Attendance by PIN"},
        {"kiosk.back", "Kembali", "Back"},
        {"kiosk.empty", "Belum ada yang bisa absen dengan PIN di sini. Atur PIN di Tarvo Work: Absensi, PIN absen.", "Nobody can clock in with a PIN here yet. Set PINs in Tarvo Work: Attendance, Attendance PINs."},
        {"kiosk.atWork", "Sedang bekerja", "At work"},
        {"kiosk.clockedOut", "Sudah pulang", "Clocked out"},
        {"kiosk.kindIn", "Masuk", "Clock-in"},
        {"kiosk.kindOut", "Pulang", "Clock-out"},
        {"kiosk.pin", "PIN", "PIN"},
        {"kiosk.cancel", "Batal", "Cancel"},
        {"kiosk.delete", "Hapus", "Delete"},
        {"kiosk.clockIn", "Absen masuk", "Clock in"},
        {"kiosk.clockOut", "Absen pulang", "Clock out"},
        {"kiosk.greetingIn", "Selamat bekerja, %1. Masuk %2.", "Have a good day, %1. In at %2."},
        {"kiosk.greetingOut", "Sampai jumpa, %1. Pulang %2.", "See you, %1. Out at %2."},
        {"kiosk.wrongPin", "PIN salah.", "Wrong PIN."},
        {"kiosk.declined", "Belum tercatat. Masukkan PIN lagi untuk mencoba lagi.", "Not recorded yet. Enter the PIN again to retry."},
        {"kiosk.locked", "Terlalu banyak PIN salah. Coba lagi pukul %1.", "Too many wrong PINs. Try again at %1."},
    })
{
}

const AttendanceStrings& AttendanceStrings::instance()
{
    static const AttendanceStrings table;
    return table;
}

QString AttendanceStrings::greetingIn(const QString& name, const QString& time) const
{
    return text(QStringLiteral("kiosk.greetingIn"), {name, time});
}

QString AttendanceStrings::greetingOut(const QString& name, const QString& time) const
{
    return text(QStringLiteral("kiosk.greetingOut"), {name, time});
}

QString AttendanceStrings::kioskLocked(const QString& time) const
{
    return text(QStringLiteral("kiosk.locked"), {time});
}

QString tAttendance(const QString& key, const QStringList& args)
{
    return AttendanceStrings::instance().text(key, args);
}

QString timeOfDay(const QDateTime& moment)
{
    return QLocale(languageCode(currentLanguage())).toString(moment.toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace tarvo::attendance
