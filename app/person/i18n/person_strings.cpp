// The person app's text table, Indonesian (the base language) and English side by side.
#include "person/person_strings.h"

namespace tarvo::person {

// Each row is a key, the Indonesian text, then the English text. Keys are plain strings, so the
// compiler does not tie a row to its use: renaming "notice.fallback" also needs a change in
// NoticeWatcher::fallbackNotice. Neighbouring literals join without a separator, so a wrapped text
// needs its space before the closing quote. Both languages must carry the same placeholders, as
// "terms.accepted" does with %1 and %2. Limits named in a text, such as 8 characters, 3 wrong
// tries or 10 minutes, are only words here; when such a limit changes, both languages have to be
// changed by hand.
PersonStrings::PersonStrings()
    : TextTable(QStringLiteral("person"), {
        // What a catch-up of the notices that failed shows in their place.
        {"notice.fallback", "Ada pembaruan. Buka Tarvo Work untuk melihatnya.",
         "There's something new. Open Tarvo Work to see it."},
        // Welcome page.
        {"welcome.title", "Tarvo Work", "Tarvo Work"},
        {"welcome.intro",
         "Tarvo Work menghubungkan perangkat ini ke kepala toko: sebagai perangkat Anda sendiri, yang tidak "
         "menyimpan data perusahaan, atau sebagai kasir.",
         "Tarvo Work connects this device to the head: as your own device, which keeps no company data, or as a "
         "till."},
        {"welcome.getCode",
         "Minta kode di kepala toko: pemilik lewat Daftarkan HP pemilik, karyawan dari admin, kasir lewat Daftarkan "
         "kasir. Lalu pindai kode QR-nya, atau tempel teksnya di sini.",
         "Get a code from the head: the owner through Enrol the owner's phone, staff from an admin, a till through "
         "Enrol a till. Then scan its QR code, or paste its text here."},
        {"welcome.codeText", "Teks kode", "Code text"},
        {"welcome.connect", "Hubungkan", "Connect"},
        {"welcome.haveShortCode", "Punya kode singkat?", "Have a short code?"},
        {"welcome.shortIntro",
         "Kode 8 huruf yang ditunjukkan atau dibacakan dari kepala toko, misalnya lewat telepon. Bisa dari mana "
         "saja, lewat internet.",
         "The 8-character code the head shows, or someone reads to you, for example over the phone. It works from "
         "anywhere, over the internet."},
        {"welcome.shortCode", "Kode singkat", "Short code"},
        {"welcome.join", "Gabung", "Join"},
        {"welcome.ownerKeys", "Siapkan HP pemilik untuk kepala server", "Set up the owner's phone for a server head"},
        {"welcome.tillCode", "Itu kode untuk kasir, bukan untuk perangkat pribadi.", "That code is for a till, not for your own device."},
        {"welcome.notACode", "Itu bukan kode pendaftaran dari kepala toko.", "That isn't an enrolment code from the head."},
        {"welcome.refused", "Kepala toko menolak. Kode berlaku sekali selama 10 menit; minta kode baru.",
         "The head refused. A code works once, for 10 minutes; ask for a new one."},
        {"welcome.unreachable", "Kepala toko tidak terjangkau. Pastikan PC ini di jaringan yang sama dengan kepala toko.",
         "Can't reach the head. Make sure this PC is on the same network as the head."},
        {"welcome.shortCharacter", "Kode singkat tidak punya huruf \u201c%1\u201d. Kodenya tidak memakai 0, 1, I, atau O.",
         "A short code has no \u201c%1\u201d. Codes use no 0, 1, I or O."},
        {"welcome.shortLength", "Kode singkat punya 8 huruf.", "A short code has 8 characters."},
        {"welcome.wrongCode", "Kode salah. Periksa lagi hurufnya, atau minta kode baru.",
         "Wrong code. Check its characters again, or ask for a new one."},
        {"welcome.codeGone",
         "Kode ini sudah tidak berlaku: kedaluwarsa, terkunci setelah 3 kali salah, atau sudah dipakai. Minta kode "
         "baru.",
         "This code no longer works: it expired, locked after 3 wrong tries, or was used. Ask for a new one."},
        {"welcome.relayBusy", "Relay sedang sibuk. Coba lagi semenit lagi.", "The relay is busy. Try again in a minute."},
        {"welcome.relayUnreachable", "Tidak bisa menjangkau relay. Periksa koneksi internet PC ini, lalu coba lagi.",
         "Can\u2019t reach the relay. Check this PC\u2019s internet connection, then try again."},

        // Error screen.
        {"error.title", "Tarvo Work tidak bisa dibuka", "Tarvo Work couldn't open"},
        {"error.retry", "Coba lagi", "Try again"},

        // Connecting screen, terms gate and terms line.
        {"terms.connecting", "Menghubungkan ke kepala toko\u2026", "Connecting to the head\u2026"},
        {"terms.ownerIntro",
         "Sebagai pemilik, Anda menyetujui syarat layanan Tarvo atas nama perusahaan, serta ketentuan penggunaan dan "
         "pemberitahuan privasi untuk diri Anda.",
         "As the owner, you accept the Tarvo terms of service on the company's behalf, and the terms of use and "
         "privacy notice for yourself."},
        {"terms.personIntro",
         "Sebelum memakai Tarvo Work, baca ketentuan penggunaan dan pemberitahuan privasi: apa yang disimpan "
         "perusahaan tentang Anda, dan hak Anda.",
         "Before using Tarvo Work, read the terms of use and privacy notice: what the company keeps about you, and "
         "your rights."},
        {"terms.notConnected", "Belum tersambung ke kepala toko. Coba lagi sebentar lagi.",
         "Not connected to the head yet. Try again in a moment."},
        {"terms.declinedTitle", "Belum menyetujui", "Not accepted"},
        {"terms.declinedText",
         "Tanpa menyetujui ketentuan ini, Anda tidak bisa memakai Tarvo Work untuk perusahaan ini. Anda bisa "
         "membacanya lagi, atau keluar dari perusahaan.",
         "Without accepting these terms, you can't use Tarvo Work for this company. You can read them again, or "
         "leave the company."},
        {"terms.readAgain", "Baca lagi", "Read again"},
        {"terms.leave", "Keluar dari perusahaan", "Leave the company"},
        {"terms.accepted", "Menyetujui ketentuan versi %1, %2", "Accepted terms version %1, %2"},
        {"terms.notAccepted", "Belum menyetujui ketentuan versi %1", "Terms version %1 not accepted yet"},

        // Sections shell.
        {"shell.approvals", "Persetujuan", "Approvals"},
        {"shell.backOffice", "Back office", "Back office"},
        {"shell.phone", "PC ini", "This PC"},
        {"shell.more", "Lainnya", "More"},
        {"shell.updateRequired",
         "Perbarui Tarvo Work ke versi %1 atau lebih baru: unduh dari halaman unduhan Tarvo Work, lalu pasang. Kepala "
         "toko tidak lagi melayani versi ini.",
         "Update Tarvo Work to version %1 or later: download it from the Tarvo Work download page and install it. The "
         "head no longer serves this version."},
        {"shell.updateAvailable", "Tarvo Work %1 tersedia di halaman unduhan Tarvo Work.",
         "Tarvo Work %1 is available on the Tarvo Work download page."},
        {"shell.close", "Tutup", "Close"},
        {"shell.back", "Kembali", "Back"},
        {"shell.noWebView",
         "Back office perlu Microsoft Edge WebView2 Runtime, yang belum ada di PC ini. Jalankan Windows Update, lalu "
         "buka Tarvo Work lagi.",
         "The back office needs the Microsoft Edge WebView2 Runtime, which this PC doesn't have yet. Run Windows "
         "Update, then open Tarvo Work again."},

        // Phone page.
        {"phone.company", "Perusahaan", "Company"},
        {"phone.connectedRelay", "Terhubung ke kepala toko lewat relay", "Connected to the head via relay"},
        {"phone.connected", "Terhubung ke kepala toko", "Connected to the head"},
        {"phone.offline", "Kepala toko tidak terjangkau", "Can't reach the head"},
        {"phone.retry", "Coba lagi", "Try again"},
        {"phone.roleOwner", "Pemilik", "Owner"},
        {"phone.roleAdmin", "Admin", "Admin"},
        {"phone.roleStaff", "Karyawan", "Staff member"},
        {"phone.approves", "Bisa menyetujui permintaan", "Can approve requests"},
        {"phone.approvesNot", "Tidak menyetujui permintaan", "Doesn't approve requests"},
        {"phone.browser", "Masuk di peramban", "Sign in on a browser"},
        {"phone.browserText", "Kode sekali pakai untuk masuk ke back office di komputer",
         "A one-time code to sign in to the back office on a computer"},
        {"phone.invite", "Kode masuk untuk orang lain", "Sign-in code for someone else"},
        {"phone.inviteText", "Untuk karyawan tanpa HP; pemilik menyetujuinya di HP-nya",
         "For staff without a phone; the owner approves it on their phone"},
        {"phone.access", "Akses laporan", "Report access"},
        {"phone.accessText", "Siapa melihat laporan atau mengekspor data, dari perangkat mana.",
         "Who viewed reports or exported data, and from which device."},
        {"phone.accessEmpty", "Belum ada yang melihat laporan.", "No one has viewed a report yet."},
        {"phone.headScreen", "Layar kepala toko", "The head's screen"},
        {"phone.device", "Perangkat %1", "Device %1"},
        {"phone.movingTitle", "Perusahaan pindah ke kunci baru", "The company is moving to a new key"},
        {"phone.movingText",
         "Kepala toko mengumumkan kepindahan. Setelah pindah, daftarkan ulang PC ini dengan kode baru dari kepala "
         "toko.",
         "The head has announced the move. Once it's done, re-enrol this PC with a new code from the head."},
        {"phone.reenrol", "Daftar ulang", "Re-enrol"},
        {"phone.movingAsk", "Lepas PC ini dari perusahaan lama?", "Unlink this PC from the old company?"},
        {"phone.movingAskText", "PC ini lupa perusahaan lama, lalu bisa didaftarkan ulang dengan kode baru.",
         "This PC forgets the old company, then it can be re-enrolled with a new code."},
        {"phone.cancel", "Batal", "Cancel"},
        {"phone.leaveTitle", "Keluar dari perusahaan", "Leave the company"},
        {"phone.leaveText",
         "PC ini melupakan perusahaan dan kuncinya. Data Anda di kepala toko tetap milik perusahaan; minta admin "
         "untuk menghapusnya.",
         "This PC forgets the company and its keys. Your data on the head still belongs to the company; ask an "
         "admin to delete it."},
        {"phone.leaveAsk", "Keluarkan PC ini dari perusahaan?", "Remove this PC from the company?"},
        {"phone.leaveAskText",
         "PC ini tidak bisa lagi absen, mengajukan atau menyetujui apa pun untuk perusahaan sampai didaftarkan ulang "
         "dengan kode baru dari kepala toko.",
         "This PC can no longer clock in, submit or approve anything for the company until it's re-enrolled with "
         "a new code from the head."},
        {"phone.leave", "Keluar", "Leave"},
        {"phone.leaveFailed", "PC ini belum bisa melupakan perusahaan. Coba lagi.",
         "This PC could not forget the company. Try again."},

        // Failures of calls to the head, as every person page words them.
        {"failure.unreachable", "Kepala toko tidak terjangkau. Coba lagi sebentar lagi.",
         "Can't reach the head. Try again in a moment."},
        {"failure.interrupted", "Sambungan ke kepala toko terputus. Coba lagi.",
         "The connection to the head was lost. Try again."},
    })
{
}

// Hands out the one table that the whole program shares. It is returned as a const reference, so
// callers read it without copying the rows and cannot alter it. The reference stays good until
// static objects are destroyed at exit, so code that runs in the destructor of another static
// object should not rely on it.
const PersonStrings& PersonStrings::instance()
{
    // Built on the first call, not at program start, so a static initialiser in another source
    // file can already ask for a text. The language guarantees that threads arriving together
    // build it once: the later ones wait for the first to finish. Subsequent calls skip the
    // construction.
    static const PersonStrings strings;
    return strings;
}

// Passes the key and the arguments unchanged to the shared table, building it if this is the first
// lookup. The order of `args` matters for a row with several placeholders: "terms.accepted" puts
// the version at %1, so the version comes first in the list. A row without placeholders, such as
// "phone.cancel", needs no arguments.
QString tPerson(const QString& key, const QStringList& args)
{
    return PersonStrings::instance().text(key, args);
}

} // namespace tarvo::person
