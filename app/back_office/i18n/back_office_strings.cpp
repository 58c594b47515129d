// The back office's text table, Indonesian (the base language) and English side by side.
#include "back_office/back_office_strings.h"

namespace tarvo::back_office {

// Each row is a key, then the Indonesian text, then the English one. Swapping the two languages
// still compiles, because all three are plain strings. A %1 marks the place of an argument, so
// both languages of a row have to keep it: describe.refused puts the head's message there. Callers
// name the keys as literals, so renaming a key here means changing those callers too.
BackOfficeStrings::BackOfficeStrings()
    : TextTable(QStringLiteral("back_office"), {
        {"page.label", "Back office", "Back office"},
        {"page.opening", "Membuka back office…", "Opening the back office…"},
        {"page.cannotOpen", "Back office tidak bisa dibuka di PC ini.", "The back office can't open on this PC."},
        {"page.sandboxAsRoot",
         "Browser bawaan tidak berjalan saat Tarvo Work dibuka sebagai root (administrator sistem), karena "
         "sandbox-nya tidak bisa berjalan di sana. Buka Tarvo Work sebagai pengguna biasa.",
         "The built-in browser doesn't run while Tarvo Work runs as root (the system administrator): its "
         "sandbox can't run there. Open Tarvo Work as a normal user."},
        {"page.runtimeMissing", "Browser bawaan belum terpasang di PC ini.", "The built-in browser isn't installed on this PC."},
        {"page.tryAgain", "Coba lagi", "Try again"},
        {"page.back", "Kembali", "Back"},
        {"describe.unknown", "Kepala toko ini tidak menyediakan back office.", "This head doesn't serve a back office."},
        {"describe.unavailable", "Back office di kepala toko belum berjalan. Coba lagi sebentar lagi.",
         "The back office on the head isn't running yet. Try again in a moment."},
        {"describe.refused", "Kepala toko menolak: %1", "The head refused: %1"},
        {"describe.unreachable", "Kepala toko tidak terjangkau. Coba lagi saat PC terhubung ke kepala toko.",
         "Can't reach the head. Try again when this PC is connected to the head."},
        {"code.title", "Masuk di peramban", "Sign in on a browser"},
        {"code.intro",
         "Di back office, pilih «Have a code from your phone?» (artinya: punya kode dari HP?), lalu ketik kode ini. Setelah masuk, tambahkan "
         "passkey agar berikutnya tidak perlu kode.",
         "In the back office, choose «Have a code from your phone?», then type this code. Once you're in, add a "
         "passkey so you won't need a code next time."},
        {"code.newCode", "Kode baru", "New code"},
        {"code.validUntil", "Sekali pakai, berlaku sampai %1.", "One-time use, valid until %1."},
        {"code.handOver", "Serahkan langsung; sekali pakai, berlaku sampai %1.",
         "Hand it over in person; one-time use, valid until %1."},
        {"invite.title", "Kode masuk untuk orang lain", "Sign-in code for someone else"},
        {"invite.intro",
         "Pilih orangnya. Pemilik menyetujui di HP-nya, lalu kodenya muncul di sini sekali, juga bila Anda menutup "
         "halaman ini dan kembali nanti: serahkan langsung kepada orang itu.",
         "Choose the person. The owner approves on their phone, then the code appears here once, even if you close "
         "this page and come back later: hand it straight to that person."},
        {"invite.person", "Orang", "Person"},
        {"invite.waiting", "Menunggu persetujuan pemilik…", "Waiting for the owner's approval…"},
        {"invite.notApproved", "Pemilik tidak menyetujui", "The owner didn't approve"},
    })
{
}

const BackOfficeStrings& BackOfficeStrings::instance()
{
    // Built on the first call and kept for the rest of the process. C++ initialises a local static
    // once, even when several threads get here together, so no lock is needed.
    static const BackOfficeStrings strings;
    return strings;
}

// `args` fill the %1 places of the text; the keys without one are asked for with an empty list.
QString tBackOffice(const QString& key, const QStringList& args)
{
    return BackOfficeStrings::instance().text(key, args);
}

// Picks the sentence by the failure's code, not by its message. The page also hands this function
// to ShellProxy::start, so it has to keep working without a page or any other state.
QString describeConsoleFailure(const sync::CallFailed& failure)
{
    const QString& code = failure.code();
    if (code == QLatin1String("unknown"))
        return tBackOffice(QStringLiteral("describe.unknown"));
    if (code == QLatin1String("unavailable"))
        return tBackOffice(QStringLiteral("describe.unavailable"));
    // The two codes that carry the head's own words to the person: "forbidden" with the message
    // "Not allowed" reads "The head refused: Not allowed" in English. The branches above drop the
    // message.
    if (code == QLatin1String("forbidden") || code == QLatin1String("invalid"))
        return tBackOffice(QStringLiteral("describe.refused"), {failure.message()});
    // The rest lands here, so a code without a branch of its own reads as a lost connection.
    return tBackOffice(QStringLiteral("describe.unreachable"));
}

} // namespace tarvo::back_office
