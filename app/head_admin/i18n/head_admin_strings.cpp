// The head pages' text table, Indonesian (the base language) and English side by side.
#include "head_admin/head_admin_strings.h"

namespace tarvo::head_admin {

// Fills the table row by row: the key, the Indonesian text, the English text. The markers %1, %2
// and %3 show where arguments go, and both languages of a row carry the same ones, so keep them
// matched when editing. With "12 months" and "keep all", the English phone.retentionLine reads
// "Attendance: 12 months. Staff who left: keep all." Long texts are adjacent literals, which the
// compiler joins with nothing between them: the blank at a break must stand inside the quotes, and
// a lost comma between the languages would merge them into one text.
HeadAdminStrings::HeadAdminStrings()
    : TextTable(QStringLiteral("head_admin"), {
        // Phone page.
        {"phone.cancel", "Batal", "Cancel"},

        // Phone page: approval rights and new branch heads.
        {"phone.askTitle", "Yang menyetujui cuti, pengeluaran atau perubahan perlu HP-nya disahkan pemilik.",
         "To approve leave, expenses or changes, your phone must be certified by the owner."},
        {"phone.askWaiting", "Menunggu pemilik mengesahkan HP ini.", "Waiting for the owner to certify this phone."},
        {"phone.askButton", "Minta hak menyetujui", "Ask for approval rights"},
        {"phone.askNoKey", "HP ini tidak bisa menyimpan kunci persetujuan. Pasang kunci layar dulu.",
         "This phone can't store an approval key. Set a screen lock first."},
        {"phone.askNotHere",
         "Perangkat ini tidak bisa menyimpan kunci persetujuan, jadi tidak bisa menyetujui permintaan. Permintaan "
         "diputuskan di HP yang punya kunci persetujuan, atau di back office.",
         "This device can't keep an approval key, so it can't approve requests. Requests are decided on a phone "
         "with an approval key, or in the back office."},
        {"phone.branchHeads", "Kepala cabang baru", "New branch heads"},
        {"phone.branchHeadFor", "%1 untuk cabang %2", "%1 for branch %2"},
        {"phone.fingerprint", "Kode kunci: %1", "Key fingerprint: %1"},
        {"phone.badKey", "Kunci ini bukan kunci P-256 yang sah; jangan disahkan.",
         "This key isn't a valid P-256 key; don't certify it."},
        {"phone.decline", "Tolak", "Decline"},
        {"phone.certify", "Sahkan", "Certify"},
        {"phone.certifyAsk", "Sahkan kepala cabang?", "Certify the branch head?"},
        {"phone.certifyAskText",
         "Pastikan kode kunci di layar perangkat itu sama: %1. Kepala cabang menyimpan data cabang %2 dan data "
         "perusahaan, dan mendaftarkan kasirnya.",
         "Make sure the key fingerprint on that device's screen matches: %1. The branch head keeps branch %2's data "
         "and the company's data, and enrols its tills."},
        {"phone.noOwnerKey", "HP ini tidak memegang kunci persetujuan pemilik.",
         "This phone doesn't hold the owner's approval key."},
        {"phone.certifyPrompt", "Sahkan %1 sebagai kepala cabang", "Certify %1 as a branch head"},
        {"phone.certifyFailed", "Gagal mengesahkan: %1", "Couldn't certify: %1"},

        // Owner keys page.
        {"ownerKeys.title", "Siapkan HP pemilik", "Set up the owner's phone"},
        {"ownerKeys.intro",
         "Untuk perusahaan yang kepala tokonya di server sendiri: PC ini membuat kuncinya dulu. Tunjukkan kode ini ke "
         "perangkat pemilik yang memasang server (Siapkan kepala server), atau salin teksnya ke sana.",
         "For a company whose head runs on its own server: this PC makes its keys first. Show this code to the "
         "owner's device that sets up the server (Set up a server head), or copy its text there."},
        {"ownerKeys.copy", "Salin kode", "Copy code"},
        {"ownerKeys.after",
         "Setelah server terpasang, perangkat pemilik menampilkan kode pemilik. Pindai atau tempel kode itu di "
         "halaman sebelumnya; PC ini mendaftar dengan kunci yang sama.",
         "Once the server is set up, the owner's device shows an owner code. Scan or paste that code on the previous "
         "page; this PC enrols with the same keys."},
        {"ownerKeys.back", "Kembali", "Back"},

        // Head page.
        {"head.section", "Kepala", "Head"},
        {"head.title", "Kepala toko", "Head"},
        {"head.refresh", "Muat ulang", "Refresh"},
        {"head.hq", "Kepala toko pusat", "HQ head"},
        {"head.branch", "Kepala cabang", "Branch head"},
        {"head.runsAsRoot", "Kepala berjalan sebagai root. Jalankan dengan pengguna layanannya sendiri.",
         "The head runs as root. Run it as its own service user."},
        {"head.notEncrypted", "Data kepala tidak di volume terenkripsi.", "The head's data isn't on an encrypted volume."},
        {"head.vaultNotSealed", "Brankas kepala dibuka dengan berkas kunci, bukan kredensial systemd.",
         "The head's vault is opened with a key file, not systemd credentials."},
        {"head.pending", "Ada perubahan yang menunggu persetujuan pemilik.",
         "Some changes are waiting for the owner's approval."},
        {"head.enrol", "Daftarkan perangkat", "Enrol a device"},
        {"head.tillFor", "Kasir %1", "Till for %1"},
        {"head.headFor", "Kepala cabang %1", "Branch head for %1"},
        {"head.copyCode", "Salin kode", "Copy code"},
        {"head.copied", "Disalin.", "Copied."},
        {"head.copyLink", "Salin tautan", "Copy link"},
        {"head.devices", "Perangkat", "Devices"},
        {"head.revoked", "dicabut", "revoked"},
        {"head.lastSeen", "terakhir %1", "last seen %1"},
        {"head.deviceId", "ID %1", "ID %1"},
        {"head.thisDevice", "PC ini", "This PC"},
        {"head.deviceOf.owner", "Perangkat pemilik", "Owner's device"},
        {"head.deviceOf.admin", "Perangkat admin", "Admin's device"},
        {"head.deviceOf.staff", "Kasir", "Till"},
        {"head.deviceOf.head", "Kepala cabang", "Branch head"},
        {"head.deviceOf.member", "Perangkat karyawan", "Staff member's device"},
        {"head.deviceOf.other", "Perangkat", "Device"},
        {"head.revoke", "Cabut", "Revoke"},
        {"head.backups", "Cadangan", "Backups"},
        {"head.lastBackup", "Cadangan terakhir %1", "Last backup %1"},
        {"head.noBackup", "Kepala toko belum menulis cadangan ke folder.", "The head hasn't written a backup to a folder yet."},
        {"head.backupNow", "Cadangkan sekarang", "Back up now"},
        {"head.settings", "Pengaturan", "Settings"},
        {"head.relay", "Relay", "Relay"},
        {"head.relayNone", "Tidak ada", "None"},
        {"head.save", "Simpan", "Save"},
        {"head.cancel", "Batal", "Cancel"},
        {"head.security", "Keamanan", "Security"},
        {"head.nextSecret", "Ganti rahasia perusahaan", "Change the company secret"},
        {"head.nextSecretText", "Setelah perangkat hilang atau dicuri.", "After a device is lost or stolen."},
        {"head.endSecret", "Akhiri masa peralihan rahasia", "End the secret changeover"},
        {"head.announceMove", "Umumkan pindah ke kunci root baru", "Announce a move to a new root key"},
        {"head.announceMoveText",
         "Setelah dua lembar pemulihan atau kunci root bocor. Perangkat menyelesaikan sinkronisasi dulu.",
         "After two recovery sheets or the root key have leaked. Devices finish syncing first."},
        {"head.moveNow", "Pindah ke kunci root baru sekarang", "Move to the new root key now"},
        {"head.newOwner", "HP pemilik baru", "New owner's phone"},
        {"head.ownerLost", "Perangkat pemilik %1 hilang", "Owner's device %1 is lost"},
        {"head.recoveryNote",
         "Kodenya ditandatangani dengan lembar pemulihan di perangkat pemilik sendiri (Tanda tangan untuk kepala "
         "server).",
         "The code is signed with the recovery sheets on the owner's own device (Sign for a server head)."},
        {"head.waitingOwner", "Menunggu persetujuan pemilik di HP-nya.", "Waiting for the owner's approval on their phone."},
        {"head.backupFailed", "Cadangan gagal ditulis. Periksa folder cadangan.",
         "Couldn't write the backup. Check the backup folder."},
        {"head.backupWritten", "Cadangan ditulis.", "Backup written."},
        {"head.alreadyPending", "Perubahan ini sudah menunggu pemilik.", "This change is already waiting for the owner."},

        // Head page: the head's updates, its terms document, its waits and the last result.
        {"updates.title", "Pembaruan aplikasi", "App updates"},
        {"updates.notSelf",
         "Kepala ini tidak memperbarui sendiri. Pasang versi baru dengan tangan, atau tarik image barunya.",
         "This head doesn't update itself. Install the new version by hand, or pull its new image."},
        {"updates.headVersion", "Kepala toko versi %1", "Head version %1"},
        {"updates.noKey", "Tidak ada yang dipasang sebelum HP pemilik punya kunci persetujuan.",
         "Nothing is installed until the owner's phone has an approval key."},
        {"updates.feedStale",
         "Daftar rilis sudah kedaluwarsa; tidak ada yang dipasang sampai kepala bisa mengambil yang baru.",
         "The release list is out of date; nothing installs until the head can fetch a new one."},
        {"updates.automatic", "Perbarui otomatis", "Update automatically"},
        {"updates.automaticText",
         "Versi baru dipasang 3 hari setelah terbit, di jam sepi. Syarat baru tetap menunggu Anda.",
         "New versions install 3 days after release, in quiet hours. New terms still wait for you."},
        {"updates.pause", "Tunda semua pembaruan", "Pause all updates"},
        {"updates.pauseText", "Tidak ada yang dipasang, juga yang sudah disetujui, sampai Anda melanjutkannya.",
         "Nothing installs, not even approved updates, until you resume."},
        {"updates.quietLine", "Dipasang pukul %1\u2013%2", "Installs %1\u2013%2"},
        {"updates.quietEdit", "Ubah jam sepi", "Change the quiet hours"},
        {"updates.available", "Versi %1 tersedia", "Version %1 available"},
        {"updates.forTills", "Untuk kasir; kepala toko sudah memakai versi ini.",
         "For tills; the head already runs this version."},
        {"updates.downloading", "Mengunduh %1%", "Downloading %1%"},
        {"updates.shiftOpen", "Shift terbuka di %1", "Shift open on %1"},
        {"updates.updateFirst", "Perbarui dulu", "Update first"},
        {"updates.device", "Perangkat %1", "Device %1"},
        {"updates.needsData", "perlu versi data %1", "needs data version %1"},
        {"updates.needsVersion", "perlu versi %1 atau lebih baru", "needs version %1 or later"},
        {"updates.notReported", "belum memberi tahu versinya", "hasn't reported its version yet"},
        {"updates.bringsTerms", "Membawa syarat baru", "Brings new terms"},
        {"updates.companyTerms", "Syarat Layanan perusahaan", "Company terms of service"},
        {"updates.userTerms", "Syarat pengguna", "User terms"},
        {"updates.read", "Baca", "Read"},
        {"updates.installNow", "Pasang sekarang", "Install now"},
        {"updates.approve", "Setujui & pasang", "Approve & install"},
        {"updates.leaveBehind", "Setujui, tinggalkan %1 perangkat", "Approve, leave %1 behind"},
        {"updates.skip", "Lewati", "Skip"},
        {"updates.keyElsewhere",
         "Perangkat ini tidak memegang kunci persetujuan pemilik. Setujui pembaruan dan nyalakan pembaruan otomatis dari HP "
         "pemilik yang memegang kunci itu.",
         "This device doesn't hold the owner's approval key. Approve updates and turn on automatic updates from the "
         "owner's phone that holds it."},
        {"updates.check", "Periksa pembaruan", "Check for updates"},
        {"updates.ready", "Siap dipasang di PC kepala toko: buka Tarvo Head di PC itu.",
         "Ready to install on the head's PC: open Tarvo Head on that PC."},
        {"updates.installFailed", "Pemasangan gagal.", "The install failed."},
        {"updates.installing", "Sedang dipasang.", "Installing."},
        {"updates.waitApproval", "Menunggu persetujuan pemilik.", "Waiting for the owner's approval."},
        {"updates.waitTerms", "Membawa syarat baru: pemilik menyetujuinya sendiri.",
         "Brings new terms: the owner accepts them personally."},
        {"updates.waitHold", "Dipasang otomatis mulai %1.", "Installs automatically from %1."},
        {"updates.waitRollout", "Diluncurkan bertahap; giliran toko ini belum tiba.",
         "Rolling out in stages; this shop's turn hasn't come yet."},
        {"updates.waitPaused", "Peluncurannya dihentikan sementara.", "The rollout is paused."},
        {"updates.waitHeld", "Pembaruan ditunda pemilik.", "The owner has put updates on hold."},
        {"updates.waitBlocked", "Tertahan: shift masih terbuka.", "On hold: a shift is still open."},
        {"updates.waitCutOff", "Tertahan: perangkat di bawah perlu diperbarui dulu.",
         "On hold: the devices below need updating first."},
        {"updates.waitQuiet", "Menunggu jam sepi. %1", "Waiting for quiet hours. %1"},
        {"updates.lastDeclined", "Pemasangan dibatalkan di PC.", "The install was cancelled on the PC."},
        {"updates.lastBackup", "Cadangan gagal ditulis, jadi pembaruan belum dipasang.",
         "Couldn't write the backup, so the update wasn't installed."},
        {"updates.lastNoArtifact", "Rilis ini tidak punya pemasang untuk mesin kepala toko.",
         "This release has no installer for the head's machine."},
        {"updates.failed", "Gagal: %1", "Failed: %1"},
        {"updates.noOwnerKey", "HP ini tidak punya kunci persetujuan pemilik.",
         "This phone doesn't have the owner's approval key."},
        {"updates.termsAskText",
         "Dengan menyetujui, Anda menerima syarat baru ini atas nama perusahaan. Orang lain menerima syarat "
         "penggunanya sendiri saat membuka Tarvo Work.",
         "By approving, you accept these new terms on the company's behalf. Other people accept their own user terms "
         "when they open Tarvo Work."},
        {"updates.cancel", "Batal", "Cancel"},
        {"updates.approvePrompt", "Setujui pembaruan ke versi %1", "Approve the update to version %1"},
        {"updates.automaticPrompt", "Nyalakan pembaruan otomatis", "Turn on automatic updates"},
        {"updates.quietStart", "Mulai jam sepi", "Quiet hours start"},
        {"updates.quietEnd", "Akhir jam sepi", "Quiet hours end"},
        {"updates.hour", "Jam", "Hour"},
        {"updates.minute", "Menit", "Minute"},
        {"updates.ok", "OK", "OK"},
        {"updates.close", "Tutup", "Close"},

        // The owner's company settings on the phone page: wake-ups and data retention.
        {"phone.wakeUps", "Notifikasi di luar toko", "Notifications away from the shop"},
        {"phone.wakeUpsRelay",
         "Ponsel dibangunkan lewat Google atau Apple. Mereka dan relay kami hanya tahu kapan ponsel dibangunkan, bukan "
         "isinya.",
         "Phones are woken through Google or Apple. They and our relay only know when a phone is woken, not what it's "
         "about."},
        {"phone.wakeUpsNoRelay",
         "Relay kepala toko tidak mengirim notifikasi; orang melihat yang baru saat membuka Tarvo Work.",
         "The head's relay doesn't send notifications; people see what's new when they open Tarvo Work."},
        {"phone.retention", "Masa simpan data", "Data retention"},
        {"phone.retentionLine", "Absensi: %1. Karyawan yang keluar: %2.", "Attendance: %1. Staff who left: %2."},
        {"phone.retentionKeepAll", "simpan semua", "keep all"},
        {"phone.retentionMonths", "%1 bulan", "%1 months"},
        {"phone.retentionYears", "%1 tahun setelah keluar", "%1 yr after leaving"},
        {"phone.retentionPending", "Penghapusan menunggu cadangan berikutnya untuk selesai.",
         "Deletion waits for the next backup to finish."},
        {"phone.retentionIntro",
         "Yang lebih lama dihapus dari kepala toko, kasir, dan cadangan. Absensi dihapus per bulan penuh.",
         "Anything older is deleted from the head, tills and backups. Attendance is deleted a full month at a time."},
        {"phone.retentionAttendance", "Simpan absensi", "Keep attendance"},
        {"phone.retentionLeavers", "Simpan data karyawan yang keluar", "Keep data of staff who left"},
        {"phone.retentionPreview", "Dihapus sekarang: %1 orang, %2 catatan, %3 permintaan persetujuan.",
         "Deleted now: %1 people, %2 records, %3 approval requests."},
        {"phone.retentionOpen", "%1 permintaan orang lain yang masih berjalan disimpan sampai selesai.",
         "Others' open requests are kept until they're done: %1."},
        {"phone.retentionBackups",
         "Cadangan lama di folder cadangan ikut dihapus. Salinan di tempat sampah atau riwayat versi Google Drive, "
         "iCloud, atau OneDrive tidak terjangkau kepala toko: hapus sendiri di sana.",
         "Old backups in the backup folder are deleted too. Copies in the trash or version history of Google Drive, "
         "iCloud or OneDrive are out of the head's reach: delete them there yourself."},
        {"phone.retentionSave", "Simpan", "Save"},

        // The head page's row of this phone's backup copy.
        {"head.copyTitle", "Salinan di PC ini", "Copy on this PC"},
        {"head.copyNone",
         "Belum ada salinan di PC ini. Tarvo Work mengambil yang terbaru sekali sehari, lewat Wi-Fi atau kabel.",
         "No copy on this PC yet. Tarvo Work takes the latest once a day, over Wi-Fi or a cable."},
        {"head.copyKept", "Cadangan perusahaan dari %1 ada di PC ini. Hanya dua lembar pemulihan yang bisa membukanya.",
         "The company backup from %1 is on this PC. Only two recovery sheets open it."},
        {"head.copySave", "Simpan salinan", "Save a copy"},
    })
{
}

// Gives access to the one shared table, which tHeadAdmin() uses for each lookup. It hands out a
// const reference, so a lookup doesn't copy more than a hundred rows. The reference stays valid
// until static objects are destroyed at program exit; code that runs later than that, such as the
// destructor of a static built earlier, must not ask for a text any more.
const HeadAdminStrings& HeadAdminStrings::instance()
{
    // Built on the first call and not at program start, so it doesn't depend on the order in which
    // the statics of different source files are initialized. The language makes sure that the
    // constructor runs once even when several threads make the first call together: the others
    // wait until it is done. If the constructor throws, the table counts as not built and the next
    // call tries again. As the object is const, a text is changed in the constructor's rows, not
    // at run time.
    static const HeadAdminStrings strings;
    // Each call returns the same object, so a caller may keep the reference instead of asking
    // again, but should bind it to a reference and not to a value, which would ask for a copy.
    return strings;
}

// Looks up one of this table's texts. The key is plain text that the compiler can't check against
// the rows, so renaming a row means changing the places that name it as well. The rows under
// head.deviceOf end in the role names that HeadDevice lists, with "other" beside them, so a new
// role needs a thought here too. Rows with equal words are still separate: phone.cancel,
// head.cancel and updates.cancel each read "Cancel", and rewording one leaves the other two as
// they are.
QString tHeadAdmin(const QString& key, const QStringList& args)
{
    // The order of `args` matters: the first belongs to %1, the second to %2 and so on. In
    // phone.certifyAskText, %1 is the key fingerprint and %2 the branch, and swapping them would
    // still compile. Numbers have to be turned into text first, since the list holds strings. The
    // last percent sign of updates.downloading is part of the text and no marker: with "40" the
    // English row reads "Downloading 40%", so the caller passes the number without a sign of its
    // own.
    return HeadAdminStrings::instance().text(key, args);
}

} // namespace tarvo::head_admin
