// Attendance's text table, Indonesian (the base language) and English side by side.
#include "attendance/attendance_strings.h"
#include "core/local_dates.h"

#include <QLocale>

namespace tarvo::attendance {

// Each row is the key, the Indonesian text, then the English text; swapping the last two would
// show the wrong language. Callers name keys as plain strings, so the compiler does not notice a
// renamed key. A placeholder must mean the same in both languages, though it may stand elsewhere
// in the sentence: for 135 minutes "report.worked" takes 2 and 15 and reads "2 h 15 min". Counts
// such as "To check: %1" stand after a colon in English, so the text fits both 1 and 2. Equal
// words under different groups, such as the "cancel" keys, are separate rows and change
// separately.
AttendanceStrings::AttendanceStrings()
    : TextTable(QStringLiteral("attendance"), {
        {"section.label", "Absensi", "Attendance"},
        {"flag.offline", "Dikirim terlambat", "Sent late"},
        {"flag.outside", "Di luar lokasi kerja", "Outside the work location"},
        {"flag.inaccurate", "Lokasi kurang akurat", "Location not accurate"},
        {"flag.mocked", "Lokasi palsu", "Fake location"},
        {"flag.noLocation", "Tanpa lokasi", "No location"},
        {"view.unreachable", "Kepala toko tidak terjangkau.", "Can't reach the head."},
        {"view.tryAgain", "Coba lagi", "Try again"},
        {"view.back", "Kembali", "Back"},
        {"tile.in", "Masuk", "Clock-in"},
        {"tile.out", "Pulang", "Clock-out"},
        {"tile.pending", "Menunggu terkirim ke kepala toko", "Waiting to reach the head"},
        {"tile.relay", "Dari luar jaringan toko", "From outside the shop's network"},
        {"week.title", "Absensi", "Attendance"},
        {"week.board", "Papan hari ini", "Today's board"},
        {"week.more", "Lainnya", "More"},
        {"week.report", "Laporan absensi", "Attendance report"},
        {"week.pins", "PIN absen", "Attendance PINs"},
        {"week.locations", "Lokasi kerja", "Work locations"},
        {"week.empty", "Belum ada absensi minggu ini.", "No attendance this week yet."},
        {"week.toCheck", "%1 perlu dilihat", "To check: %1"},
        {"flagged.offline", "Dikirim terlambat: perangkat sedang offline saat absen, jadi absensi baru sampai ke kepala toko kemudian.",
         "Sent late: the device was offline when the punch was made, so it reached the head later."},
        {"flagged.outside", "Di luar lokasi kerja: posisi perangkat lebih jauh dari lokasi kerja mana pun daripada yang diizinkan.",
         "Outside the work location: the device was farther from every work location than allowed."},
        {"flagged.inaccurate", "Lokasi kurang akurat: perangkat tidak bisa membaca posisinya cukup tepat.",
         "Location not accurate: the device couldn't read its position closely enough."},
        {"flagged.mocked", "Lokasi palsu: perangkat melaporkan posisi tiruan, bukan posisinya yang sebenarnya.",
         "Fake location: the device reported a simulated position, not its real one."},
        {"flagged.noLocation", "Tanpa lokasi: perangkat tidak mengirim posisinya.", "No location: the device sent no position."},
        {"flagged.whatToDo",
         "Tanyakan ke %1. Bila waktunya salah, %1 mengajukan koreksi dari halaman Absensi-nya, lalu diputuskan di "
         "Persetujuan. Laporan absensi menunjukkan harinya.",
         "Ask %1 about it. If the time is wrong, %1 asks for a correction on their Attendance page, which is decided "
         "under Approvals. The attendance report shows the day."},
        {"flagged.close", "Tutup", "Close"},
        {"clock.title", "Absensi", "Attendance"},
        {"clock.requests", "Pengajuan", "Requests"},
        {"clock.everyone", "Semua orang", "Everyone"},
        {"clock.locations", "Lokasi kerja", "Work locations"},
        {"clock.refresh", "Muat ulang", "Refresh"},
        {"clock.atWork", "Sedang bekerja", "At work"},
        {"clock.notIn", "Belum absen masuk", "Not clocked in yet"},
        {"clock.clockIn", "Absen masuk", "Clock in"},
        {"clock.clockOut", "Absen pulang", "Clock out"},
        {"clock.empty", "Belum ada absensi.", "No attendance yet."},
        {"clock.noLocation", "Lokasi perangkat tidak terbaca: absensi ini akan ditandai.", "Couldn't read this device's location: this attendance will be flagged."},
        {"clock.refused", "Absensi %1 ditolak: %2", "Attendance at %1 was refused: %2"},
        {"consent.title", "Pakai lokasi perangkat untuk absen?", "Use this device's location for attendance?"},
        {"consent.text", "Saat Anda absen, perangkat ini membaca lokasinya dan mengirimnya ke kepala toko perusahaan Anda, untuk memeriksa Anda di lokasi kerja. Kepala toko hanya menyimpan lokasi kerja yang terdekat dan jaraknya, bukan titik lokasi Anda. Lokasi tidak dibaca di luar saat absen, dan tidak dikirim ke mana pun selain kepala toko.", "When you clock in or out, this device reads its location and sends it to your company's head to check that you're at a work location. The head keeps only the nearest work location and how far you were from it, not your exact position. Your location isn't read at any other time, and it goes nowhere but the head."},
        {"consent.deny", "Jangan", "Don't allow"},
        {"consent.allow", "Setuju", "Allow"},
        {"requests.title", "Pengajuan", "Requests"},
        {"requests.empty", "Belum ada pengajuan.", "No requests yet."},
        {"requests.decidedElsewhere",
         "Pengajuan yang menunggu diputuskan penyetuju di HP yang punya kunci persetujuan, atau di back office.",
         "Waiting requests are decided by an approver on a phone with an approval key, or in the back office."},
        {"requests.overtimeRow", "Lembur %1 · %2 menit", "Overtime: %1 · %2 min"},
        {"requests.correctionRow", "Koreksi %1 · %2", "Correction: %1 · %2"},
        {"requests.request", "Ajukan", "Request"},
        {"requests.correction", "Koreksi absensi", "Attendance correction"},
        {"requests.overtime", "Lembur", "Overtime"},
        {"requests.change", "Ubah", "Change"},
        {"requests.reason", "Alasan", "Reason"},
        {"requests.duration", "Lama", "Duration"},
        {"requests.minutes", "menit", "min"},
        {"requests.cancel", "Batal", "Cancel"},
        {"requests.send", "Kirim", "Send"},
        {"requests.choose", "Pilih", "Choose"},
        {"requests.hour", "Jam", "Hour"},
        {"requests.minute", "Menit", "Minute"},
        {"status.pending", "Menunggu persetujuan", "Waiting for approval"},
        {"status.approved", "Disetujui", "Approved"},
        {"status.rejected", "Ditolak", "Rejected"},
        {"status.cancelled", "Dibatalkan", "Cancelled"},
        {"status.expired", "Kedaluwarsa", "Expired"},
        {"status.other", "Tidak bisa diajukan", "Couldn't be submitted"},
        {"board.title", "Papan hari ini", "Today's board"},
        {"board.atWork", "Sedang bekerja (%1)", "At work (%1)"},
        {"board.clockedOut", "Sudah pulang (%1)", "Clocked out (%1)"},
        {"board.absent", "Belum absen (%1)", "Not clocked in (%1)"},
        {"board.since", "Masuk %1", "In since %1"},
        {"report.title", "Laporan absensi", "Attendance report"},
        {"report.export", "Ekspor CSV", "Export CSV"},
        {"report.period", "Periode", "Period"},
        {"report.empty", "Tidak ada absensi di periode ini.", "No attendance in this period."},
        {"report.worked", "%1 jam %2 menit", "%1 h %2 min"},
        {"report.asks", "Permintaan ekspor", "Export requests"},
        {"report.history", "Riwayat ekspor", "Export history"},
        {"report.approved", "Disetujui: unduh sebelum %1", "Approved: download before %1"},
        {"report.refused", "Ditolak pemilik", "Rejected by the owner"},
        {"report.taken", "Sudah diunduh", "Downloaded"},
        {"report.expired", "Kedaluwarsa", "Expired"},
        {"report.waiting", "Menunggu pemilik", "Waiting for the owner"},
        {"report.download", "Unduh", "Download"},
        {"report.pending", "Ekspor menunggu persetujuan pemilik. Setelah disetujui, unduh di halaman ini dalam sehari.", "The export is waiting for the owner's approval. Once approved, download it on this page within a day."},
        {"report.csvTitle", "CSV berisi %1 baris", "Rows in the CSV: %1"},
        {"report.csvText", "Ekspor ini dicatat: siapa, kapan, dan periodenya. Data absensi adalah data pribadi; simpan dan bagikan seperlunya.", "This export is logged: who, when and for which period. Attendance data is personal data; keep and share it only as needed."},
        {"report.copy", "Salin CSV", "Copy CSV"},
        {"report.copied", "CSV disalin.", "CSV copied."},
        {"report.done", "Selesai", "Done"},
        {"places.title", "Lokasi kerja", "Work locations"},
        {"places.empty", "Belum ada lokasi kerja.", "No work locations yet."},
        {"places.allBranches", "Semua cabang", "All branches"},
        {"places.radius", "radius %1 m", "radius %1 m"},
        {"places.notInUse", "Tidak dipakai", "Not in use"},
        {"places.limit", "Batas absen terlambat terkirim", "Limit for attendance sent late"},
        {"places.limitHours", "%1 jam", "%1 h"},
        {"places.change", "Ubah", "Change"},
        {"places.requireLocation", "Absen harus dengan lokasi", "Attendance must include a location"},
        {"places.add", "Tambah lokasi", "Add location"},
        {"places.edit", "Ubah lokasi", "Edit location"},
        {"places.hours", "jam", "hours"},
        {"places.name", "Nama", "Name"},
        {"places.point", "Titik", "Coordinates"},
        {"places.pointHelp", "Lintang, bujur, misalnya -7.2575, 112.7521", "Latitude, longitude, e.g. -7.2575, 112.7521"},
        {"places.usePhone", "Pakai lokasi perangkat ini", "Use this device's location"},
        {"places.locating", "Mencari lokasi perangkat ini\u2026", "Finding this device's location\u2026"},
        {"places.noFix", "Lokasi perangkat ini tidak terbaca. Ketik titiknya: lintang, bujur.",
         "Couldn't read this device's location. Type the coordinates instead: latitude, longitude."},
        {"places.radiusLabel", "Radius", "Radius"},
        {"places.metres", "m", "m"},
        {"places.branch", "Cabang", "Branch"},
        {"places.inUse", "Dipakai", "In use"},
        {"places.cancel", "Batal", "Cancel"},
        {"places.save", "Simpan", "Save"},
        {"pins.title", "PIN absen", "Attendance PINs"},
        {"pins.intro", "Untuk yang tidak punya HP: mereka absen dengan PIN di kasir cabangnya, atau di kepala toko.", "For people without a phone: they clock in with a PIN on their branch's till, or on the head."},
        {"pins.noBranch", "Tanpa cabang: atur cabangnya dulu di Orang", "No branch: set their branch first in People"},
        {"pins.hasPin", "Punya PIN", "Has a PIN"},
        {"pins.noPin", "Belum punya PIN", "No PIN yet"},
        {"pins.set", "Atur PIN", "Set PIN"},
        {"pins.clear", "Hapus PIN", "Delete PIN"},
        {"pins.dialogTitle", "PIN absen %1", "Attendance PIN for %1"},
        {"pins.pin", "PIN", "PIN"},
        {"pins.help", "4 sampai 6 angka", "4 to 6 digits"},
        {"pins.cancel", "Batal", "Cancel"},
        {"pins.save", "Simpan", "Save"},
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

// Gives the one table that the free function tAttendance and the kiosk pages' greetings can share;
// the private constructor keeps other code from making a second one.
const AttendanceStrings& AttendanceStrings::instance()
{
    // Built at the first call, not at program start, so it does not depend on the order in which
    // globals are made; C++ runs this initialisation once even if two threads arrive together.
    static const AttendanceStrings table;
    // The reference stays valid until the program's statics are destroyed, so callers may keep it.
    return table;
}

// The time comes in already written as text, so the caller formats it for the current language
// first, for which timeOfDay is there.
QString AttendanceStrings::greetingIn(const QString& name, const QString& time) const
{
    // The order of the list is what ties values to placeholders: the name fills %1 and the time
    // %2. Reversed, the greeting would put the time where the name belongs, and nothing would
    // fail.
    return text(QStringLiteral("kiosk.greetingIn"), {name, time});
}

// Kept apart from greetingIn because the whole sentence differs, not just one word: "See you, %1.
// Out at %2." against "Have a good day, %1. In at %2."
QString AttendanceStrings::greetingOut(const QString& name, const QString& time) const
{
    // Takes the same order as greetingIn, the name and then the time, so both rows must keep %1
    // for the name.
    return text(QStringLiteral("kiosk.greetingOut"), {name, time});
}

// `time` is the moment when the person may try again, not how long the lock lasts: the row reads
// "Try again at %1."
QString AttendanceStrings::kioskLocked(const QString& time) const
{
    // One value for the single placeholder; a second placeholder added to this row would need a
    // second value here.
    return text(QStringLiteral("kiosk.locked"), {time});
}

// The short way to a text by key; `args` fill %1, %2 and so on in list order, and the default
// empty list suits rows without placeholders.
QString tAttendance(const QString& key, const QStringList& args)
{
    // Goes through instance(), so the first text asked for also builds the table.
    return AttendanceStrings::instance().text(key, args);
}

// Leaves the local time and the language's notation to the shared formatter, so attendance writes
// times as other users of formatTime do.
QString timeOfDay(const QDateTime& moment)
{
    return formatTime(moment);
}

} // namespace tarvo::attendance
