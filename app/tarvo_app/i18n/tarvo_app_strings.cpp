// The texts of the start's own screens, Indonesian (the base language) and English side by side.
#include "tarvo_app/tarvo_app_strings.h"

namespace tarvo::app {

// Each row is key, Indonesian, English in that order; swapping the two texts swaps the languages
// without a compile error. Neighbouring literals inside a row join into one text, which is why a
// split text ends its first piece with a space. The %1 in person.ownerLabel is filled by the
// caller of text() and has to stay in both languages: runPerson passes the platform name, so
// "Owner (%1)" becomes "Owner (Linux)".
TarvoAppStrings::TarvoAppStrings()
    : TextTable(QStringLiteral("tarvoApp"), {
        {"instance.title", "Tarvo Work sudah berjalan", "Tarvo Work is already running"},
        {"instance.body", "Tarvo Work sudah terbuka untuk pengguna ini. Pakai jendela yang sudah terbuka.",
         "Tarvo Work is already open for this user. Use the window that is already open."},
        {"failed.title", "Tarvo Work tidak bisa dimulai", "Tarvo Work couldn't start"},
        {"failed.databaseKey", "Database kasir tidak bisa dibuka dengan kunci yang tersimpan.",
         "The till's database can't be opened with the stored key."},
        {"failed.enrolment", "Data pendaftaran yang tersimpan rusak.", "The stored enrolment is damaged."},
        {"failed.secretService",
         "Perangkat ini tidak punya penyimpanan rahasia. Jalankan layanan keyring desktop, lalu coba lagi.",
         "This device has no secret store. Start the desktop's keyring service, then try again."},
        {"failed.tillNotBuilt", "Mode kasir belum ada di program ini.", "Till mode is not built into this program yet."},
        {"failed.newerDatabase",
         "Data kasir ini ditulis oleh versi Tarvo Work yang lebih baru. Pasang lagi versi itu untuk membukanya; "
         "datanya tidak diubah.",
         "This till's data was written by a newer version of Tarvo Work. Install that version again to open it; "
         "the data was left as it is."},
        {"failed.other", "Terjadi kesalahan saat memulai.", "Something went wrong while starting."},
        {"failed.leaveHint",
         "Kalau ini terus terjadi, keluarkan perangkat ini dari perusahaan lalu daftarkan lagi.",
         "If this keeps happening, take this device out of the company and enrol it again."},
        {"failed.tryAgain", "Coba lagi", "Try again"},
        {"failed.leave", "Keluar dan daftar ulang", "Leave and enrol again"},
        {"person.ownerLabel", "Pemilik (%1)", "Owner (%1)"},
    })
{
}

const TarvoAppStrings& TarvoAppStrings::instance()
{
    // Built on the first call and shared from then on; C++ initialises a local static once even
    // when threads race for it. The reference handed out lasts until static destruction at the end
    // of the program.
    static const TarvoAppStrings strings;
    return strings;
}

} // namespace tarvo::app
