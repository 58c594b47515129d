// The people screens' text table, Indonesian (the base language) and English side by side.
#include "people/people_strings.h"

namespace tarvo::people {

PeopleStrings::PeopleStrings()
    : TextTable(QStringLiteral("people"), {
        {"section.people", "Orang", "People"},
        {"section.me", "Saya", "Me"},
        {"common.cancel", "Batal", "Cancel"},
        {"common.save", "Simpan", "Save"},
        {"common.back", "Kembali", "Back"},
        {"role.owner", "Pemilik", "Owner"},
        {"role.admin", "Admin", "Admin"},
        {"role.manager", "Manajer %1", "Manager, %1"},
        {"role.none", "Karyawan", "Staff member"},
        {"people.title", "Orang", "People"},
        {"people.add", "Tambah orang", "Add person"},
        {"people.gone", "Sudah tidak bekerja", "No longer works here"},
        {"people.none", "Belum ada orang di daftar.", "Nobody is listed yet."},
        {"person.edit", "Ubah", "Edit"},
        {"person.leftOn", "Berhenti %1", "Left on %1"},
        {"person.noBranch", "Tanpa cabang", "No branch"},
        {"person.roles", "Peran", "Roles"},
        {"person.changeRoles", "Ubah", "Change"},
        {"person.rolesByOwner", "Peran diubah oleh pemilik, dari HP-nya.",
         "Roles are changed by the owner, from their phone."},
        {"person.phones", "HP", "Phones"},
        {"person.noPhones", "Belum ada HP terdaftar.", "No phones enrolled yet."},
        {"person.enrol", "Daftarkan HP", "Enrol a phone"},
        {"person.deactivate", "Nonaktifkan", "Deactivate"},
        {"phone.revoked", "Dicabut", "Revoked"},
        {"phone.inUse", "Dipakai", "In use"},
        {"phone.id", "ID %1", "ID %1"},
        {"phone.of.member", "HP", "Phone"},
        {"phone.of.owner", "Perangkat pemilik", "Owner's device"},
        {"phone.of.admin", "Perangkat admin", "Admin's device"},
        {"phone.of.other", "Perangkat", "Device"},
        {"phone.revoke", "Cabut", "Revoke"},
        {"deactivate.title", "Nonaktifkan %1?", "Deactivate %1?"},
        {"deactivate.body",
         "Untuk orang yang sudah tidak bekerja di sini. Datanya tetap tersimpan, tetapi HP-nya tidak bisa terhubung "
         "lagi dan tidak bisa menyetujui apa pun.",
         "For someone who no longer works here. Their data stays, but their phone can't connect any more or approve "
         "anything."},
        {"form.addTitle", "Tambah orang", "Add person"},
        {"form.editTitle", "Ubah data", "Edit details"},
        {"form.name", "Nama", "Name"},
        {"form.phone", "Nomor HP", "Phone number"},
        {"form.email", "Email", "Email"},
        {"form.branch", "Cabang", "Branch"},
        {"roles.title", "Peran %1", "Roles for %1"},
        {"roles.others", "Peran lain", "Other roles"},
        {"roles.othersHelp", "Dipisah koma, misalnya keuangan, hrd", "Comma-separated, e.g. finance, hr"},
        {"roles.note", "Peran berlaku di HP-nya setelah pemilik mengesahkan kunci persetujuan HP itu.",
         "Roles take effect on their phone once the owner certifies that phone's approval key."},
        {"enrol.title", "HP %1", "%1's phone"},
        {"enrol.intro",
         "Di HP %1, pasang Tarvo Work dulu, lalu pindai kode pendaftarannya dengan Tarvo Work. Kode berlaku sekali, "
         "selama 10 menit, di jaringan toko.",
         "On %1's phone, install Tarvo Work first, then scan the enrolment code with Tarvo Work. The code works once, "
         "for 10 minutes, on the shop's network."},
        {"enrol.installHeading", "1. Pasang Tarvo Work", "1. Install Tarvo Work"},
        {"enrol.installHint",
         "Pindai dengan kamera HP-nya: membuka Google Play atau App Store. Lewati jika Tarvo Work sudah terpasang.",
         "Scan with their phone's camera: it opens Google Play or the App Store. Skip this if Tarvo Work is already "
         "installed."},
        {"enrol.enrolHeading", "2. Daftarkan HP", "2. Enrol the phone"},
        {"enrol.shortHint",
         "Untuk HP yang tidak di toko: %1 mengetik kode ini di layar pertama Tarvo Work, lewat Punya kode singkat? "
         "Berlaku sekali, sampai %2, dan terkunci setelah 3 kali salah. Kode baru menggantikan yang lama.",
         "For a phone that isn\u2019t in the shop: %1 types this code on Tarvo Work\u2019s first screen, under Have a "
         "short code? It works once, until %2, and locks after 3 wrong tries. A new code replaces the old one."},
        {"enrol.noShort", "Kepala toko ini tidak menawarkan kode singkat.", "This head offers no short codes."},
        {"enrol.short", "Kode singkat", "Short code"},
        {"enrol.copyCode", "Salin teks kode", "Copy code text"},
        {"enrol.copyLink", "Salin tautan", "Copy link"},
        {"enrol.copied", "Disalin.", "Copied."},
        {"enrol.done", "Selesai", "Done"},
        {"me.title", "Saya", "Me"},
        {"me.notListed", "Anda belum ada di daftar orang perusahaan.", "You're not in the company's people list yet."},
        {"me.phones", "HP saya", "My phones"},
        {"me.thisPhone", "PC ini", "This PC"},
    })
{
}

const PeopleStrings& PeopleStrings::instance()
{
    static const PeopleStrings table;
    return table;
}

QString tPeople(const QString& key, const QStringList& args)
{
    return PeopleStrings::instance().text(key, args);
}

} // namespace tarvo::people
