// The till's text table, Indonesian (the base language) and English side by side.
#include "pos_till/till_strings.h"

namespace tarvo::till {

// Fills the text table named "till" with rows of a key, its Indonesian text and its English text,
// in that order. A row with the two texts swapped would still compile and show the wrong language.
// The part of a key before the dot groups the texts by where they belong, such as enrolment or the
// move to a new key. Code reaches the table through the one shared instance() and asks for a text
// by its key. A "%1" marks where a value goes, and unsentCount() fills the one that
// "rejoin.unsent" has in both languages.
TillStrings::TillStrings()
    : TextTable(QStringLiteral("till"), {
        {"enrol.title", "Hubungkan ke kepala toko", "Connect to the head"},
        {"enrol.instruction",
         "Di kepala toko, buka Daftarkan kasir, lalu pindai kode QR-nya atau tempel teks kodenya di sini. Kasir ini "
         "akan mulai baru dengan katalog dan kasir dari kepala toko.",
         "On the head, open Enrol a till, then scan its QR code or paste its code text here. This till will start "
         "fresh with the catalog and cashiers from the head."},
        {"enrol.scan", "Pindai kode QR", "Scan QR code"},
        {"enrol.codeText", "Teks kode", "Code text"},
        {"enrol.connect", "Hubungkan", "Connect"},
        {"enrol.notATill",
         "Itu kode untuk HP seseorang, bukan untuk kasir. Pindai kode itu dengan Tarvo Work di HP orangnya, atau "
         "minta kode kasir di kepala toko.",
         "That code is for someone's phone, not a till. Scan it with Tarvo Work on that person's phone, or get a "
         "till code from the head."},
        {"enrol.notACode", "Itu bukan kode pendaftaran kepala toko.", "That isn't an enrolment code from the head."},
        {"enrol.refused", "Kepala toko menolak. Kode berlaku sekali selama 10 menit; minta kode baru.",
         "The head refused. A code works once, for 10 minutes; ask for a new one."},
        {"enrol.unreachable",
         "Kepala toko tidak terjangkau. Pastikan perangkat ini di Wi-Fi yang sama dengan kepala toko.",
         "Can't reach the head. Make sure this device is on the same Wi-Fi as the head."},
        {"page.back", "Kembali", "Back"},
        {"rejoin.title", "Perusahaan pindah ke kunci baru", "The company is moving to a new key"},
        {"rejoin.explanation",
         "Kepala toko mengumumkan kepindahan perusahaan ke kunci baru. Setelah semua penjualan kasir ini terkirim, "
         "daftarkan ulang kasir ini ke kepala toko dengan kode baru darinya.",
         "The head has announced the company's move to a new key. Once all of this till's sales have been sent, "
         "re-enrol this till with a new code from the head."},
        {"rejoin.allSent", "Semua yang ada di kasir ini sudah terkirim ke kepala toko.",
         "Everything on this till has been sent to the head."},
        {"rejoin.unsent", "%1 catatan belum terkirim. Sinkronkan dulu; yang belum terkirim akan hilang.",
         "Records not sent yet: %1. Sync first; anything not sent will be lost."},
        {"rejoin.notSynced", "Belum sinkron sejak kasir dibuka. Sinkronkan dulu.",
         "Not synced since this till was opened. Sync first."},
        {"rejoin.sync", "Sinkronkan", "Sync"},
        {"rejoin.leave", "Lepas dan daftar ulang", "Unlink and re-enrol"},
        {"rejoin.confirmTitle", "Lepas kasir ini dari perusahaan lama?", "Unlink this till from the old company?"},
        {"rejoin.confirmText",
         "Data kasir ini dihapus dari perangkat; semuanya sudah ada di kepala toko. Lalu kasir ini didaftarkan ulang "
         "dengan kode baru.",
         "This till's data is deleted from the device; it's all on the head already. Then this till is re-enrolled "
         "with a new code."},
        {"rejoin.cancel", "Batal", "Cancel"},
        {"till.terminalWord", "Kasir", "Till"},
        {"till.receiptFooter", "Terima kasih telah berbelanja", "Thank you for shopping with us"},
        {"till.reenrol", "Daftar ulang", "Re-enrol"},
        {"till.goingBack",
         "Versi baru Tarvo Work tidak bisa berjalan di kasir ini. Tarvo Work kembali ke versi sebelumnya dan akan "
         "terbuka lagi sebentar lagi.",
         "The new version of Tarvo Work can't run on this till. Tarvo Work is going back to the previous version and "
         "will open again shortly."},
        {"terms.intro",
         "Sebelum memakai kasir ini, baca ketentuan penggunaan dan pemberitahuan privasi: apa yang disimpan "
         "perusahaan tentang Anda, dan hak Anda. Cukup sekali.",
         "Before using this till, read the terms of use and privacy notice: what the company keeps about you, and "
         "your rights. You only need to do this once."},
    })
{
}

// Hands out the one table that callers share. They get a const reference that they do not own, and
// can keep it until the static is destroyed as the program ends.
const TillStrings& TillStrings::instance()
{
    // A function-local static is built on the first call, and C++ makes that safe when threads
    // make the first call together. Building it here also avoids depending on the order in which
    // other files' statics are set up.
    static const TillStrings strings;
    return strings;
}

// Gives the "rejoin.unsent" sentence with the number of records still to be sent. With a count of
// 3 the English text reads "Records not sent yet: 3. Sync first; anything not sent will be lost."
QString TillStrings::unsentCount(qint64 count) const
{
    // QString::number() writes plain digits without grouping, so 1200 shows as "1200" in both
    // languages. The "%1" has to stay in both texts of the row, or the count would vanish from
    // that language.
    return text(QStringLiteral("rejoin.unsent"), {QString::number(count)});
}

} // namespace tarvo::till
