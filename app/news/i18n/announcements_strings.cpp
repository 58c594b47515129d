// The news screens' text table, Indonesian (the base language) and English side by side.
#include "news/announcements_strings.h"

namespace tarvo::news {

// Each row holds the key, the Indonesian text and the English text, in that order. Keys are plain
// strings that the compiler can't check, so renaming one means changing its callers too. %1 and %2
// mark where the arguments go and must appear in both languages: "admin.readBy" with "3" and "10"
// reads "Read by 3 of 10" in English.
AnnouncementsStrings::AnnouncementsStrings()
    : TextTable(QStringLiteral("announcements"), {
        {"section", "Kabar", "News"},
        {"title", "Kabar", "News"},
        {"empty", "Belum ada kabar.", "No news yet."},
        {"from", "Dari %1", "From %1"},
        {"validUntil", "Berlaku sampai %1", "Valid until %1"},
        {"manage", "Pengumuman", "Announcements"},
        {"common.cancel", "Batal", "Cancel"},
        {"common.choose", "Pilih", "Choose"},
        {"common.back", "Kembali", "Back"},
        {"admin.title", "Pengumuman", "Announcements"},
        {"admin.refresh", "Muat ulang", "Refresh"},
        {"admin.write", "Tulis", "Write"},
        {"admin.draft", "Draf", "Draft"},
        {"admin.archived", "Diarsipkan", "Archived"},
        {"admin.ended", "Sudah berakhir", "Ended"},
        {"admin.readBy", "Dibaca %1 dari %2", "Read by %1 of %2"},
        {"admin.publish", "Terbitkan", "Publish"},
        {"admin.remove", "Hapus", "Delete"},
        {"admin.pin", "Sematkan", "Pin"},
        {"admin.unpin", "Lepas sematan", "Unpin"},
        {"admin.archive", "Arsipkan", "Archive"},
        {"admin.actions", "Tindakan", "Actions"},
        {"admin.whoNeeds", "Yang perlu membaca", "Who needs to read it"},
        {"admin.notRead", "Belum membaca", "Not read yet"},
        {"admin.unreachable", "Kepala toko tidak terjangkau.", "Can't reach the head."},
        {"form.write", "Tulis", "Write"},
        {"form.editDraft", "Ubah draf", "Edit draft"},
        {"form.title", "Judul", "Title"},
        {"form.message", "Isi", "Message"},
        {"form.for", "Untuk", "For"},
        {"form.ends", "Berakhir", "Ends"},
        {"form.noEnd", "Tanpa batas waktu", "No end date"},
        {"form.removeEnd", "Hapus batas waktu", "Remove end date"},
        {"form.pin", "Sematkan di atas", "Pin to the top"},
        {"form.saveDraft", "Simpan draf", "Save draft"},
        {"form.publish", "Terbitkan", "Publish"},
        {"form.pickEnd", "Hari terakhir", "Last day"},
        {"audience.all", "Semua orang", "Everyone"},
        {"audience.branch", "Cabang %1", "%1 branch"},
        {"roles.admin", "Admin", "Admin"},
        {"roles.owner", "Pemilik", "Owner"},
        {"roles.member", "Karyawan", "Staff member"},
        {"roles.manager", "Manajer %1", "Manager of %1"},
      })
{
}

// The constructor is private, so this is the way to reach the table.
const AnnouncementsStrings& AnnouncementsStrings::instance()
{
    // Built on the first call and shared from then on; the language guarantees that the
    // initialisation runs once, even with several threads calling.
    static const AnnouncementsStrings table;
    return table;
}

// The lookup happens on each call and returns a plain string. A widget given that string keeps it
// until it is set again, so a later change of language does not reach it through this function.
QString tAnnouncements(const QString& key, const QStringList& args)
{
    return AnnouncementsStrings::instance().text(key, args);
}

} // namespace tarvo::news
