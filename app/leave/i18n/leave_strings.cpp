// The leave screens' text table, Indonesian (the base language) and English side by side.
#include "leave/leave_strings.h"

namespace tarvo::leave {

LeaveStrings::LeaveStrings()
    : TextTable(QStringLiteral("leave"), {
        {"section", "Cuti", "Leave"},
        {"common.cancel", "Batal", "Cancel"},
        {"common.send", "Kirim", "Send"},
        {"common.save", "Simpan", "Save"},
        {"common.delete", "Hapus", "Delete"},
        {"common.choose", "Pilih", "Choose"},
        {"common.back", "Kembali", "Back"},
        {"common.days", "%1 hari", "Days: %1"},
        {"status.pending", "Menunggu persetujuan", "Waiting for approval"},
        {"status.approved", "Disetujui", "Approved"},
        {"status.rejected", "Ditolak", "Rejected"},
        {"status.cancelled", "Dibatalkan", "Cancelled"},
        {"status.expired", "Kedaluwarsa", "Expired"},
        {"status.failed", "Tidak bisa diajukan", "Couldn't be submitted"},
        {"page.title", "Cuti", "Leave"},
        {"page.everyone", "Cuti semua orang", "Everyone's leave"},
        {"page.ask", "Ajukan cuti", "Ask for leave"},
        {"page.left", "Sisa %1 hari", "Days left: %1"},
        {"page.mine", "Pengajuan saya", "My requests"},
        {"page.none", "Belum ada pengajuan cuti.", "No leave requests yet."},
        {"page.holidays", "Hari libur", "Holidays"},
        {"request.whereDecided",
         "Pengajuan ini menunggu keputusan di Persetujuan. Untuk menariknya, buka di Persetujuan, tab Permintaan, lalu "
         "pilih Batalkan permintaan.",
         "This request waits for a decision under Approvals. To withdraw it, open it there under Requests and choose "
         "Cancel request."},
        {"request.close", "Tutup", "Close"},
        {"ask.title", "Ajukan cuti", "Ask for leave"},
        {"ask.type", "Jenis cuti", "Leave type"},
        {"ask.pickDates", "Pilih tanggal", "Pick dates"},
        {"ask.half", "Setengah hari", "Half day"},
        {"ask.reason", "Alasan", "Reason"},
        {"admin.title", "Cuti semua orang", "Everyone's leave"},
        {"admin.requests", "Pengajuan", "Requests"},
        {"admin.types", "Jenis", "Types"},
        {"admin.holidays", "Hari libur", "Holidays"},
        {"admin.none", "Belum ada pengajuan cuti.", "No leave requests yet."},
        {"admin.noLimit", "Tanpa batas", "No limit"},
        {"admin.daysAYear", "%1 hari setahun", "Days a year: %1"},
        {"admin.unpaid", "Tidak dibayar", "Unpaid"},
        {"admin.notInUse", "Tidak dipakai", "Not in use"},
        {"admin.addType", "Tambah jenis cuti", "Add leave type"},
        {"admin.editType", "Ubah jenis cuti", "Edit leave type"},
        {"admin.name", "Nama", "Name"},
        {"admin.days", "Hari setahun", "Days a year"},
        {"admin.daysHint", "0 untuk tanpa batas, seperti sakit", "0 for no limit, as for sick leave"},
        {"admin.paid", "Dibayar", "Paid"},
        {"admin.inUse", "Dipakai", "In use"},
        {"admin.holidayNote", "Hari libur tidak dihitung sebagai hari cuti.", "Holidays don't count as days of leave."},
        {"admin.addHoliday", "Tambah hari libur", "Add holiday"},
        {"admin.holidayName", "Nama hari libur", "Holiday name"},
        {"admin.pickHoliday", "Pilih hari libur", "Pick the holiday"},
      })
{
}

const LeaveStrings& LeaveStrings::instance()
{
    static const LeaveStrings table;
    return table;
}

QString tLeave(const QString& key, const QStringList& args)
{
    return LeaveStrings::instance().text(key, args);
}

} // namespace tarvo::leave
