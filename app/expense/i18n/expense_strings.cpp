// The expense screens' text table, Indonesian (the base language) and English side by side.
#include "expense/expense_strings.h"

namespace tarvo::expense {

// A row holds a key, the Indonesian text and the English text, in that order. %1 and %2 stand for
// the caller's arguments, which are the same list for both languages, so a number must mean the
// same thing in both texts: with {"2", "Rp 75.000"}, admin.toPay reads "2 untuk dibayar · Rp
// 75.000" or "To pay: 2 · Rp 75.000". form.categories packs six names into one comma-joined text,
// in the same order in both languages. The patterns in the brackets of photo.photos are part of a
// Qt file filter and stay untranslated.
ExpenseStrings::ExpenseStrings()
    : TextTable(QStringLiteral("expense"), {
        {"section", "Klaim", "Claims"},
        {"photo.pick", "Pilih foto struk", "Choose a receipt photo"},
        {"photo.photos", "Foto (*.jpg *.jpeg *.png)", "Photos (*.jpg *.jpeg *.png)"},
        {"photo.notAPhoto", "Berkas ini bukan foto JPEG atau PNG. Pilih foto struk.",
         "This file is not a JPEG or PNG photo. Choose a photo of the receipt."},
        {"photo.unreadable", "Berkas tidak bisa dibaca: %1", "The file can't be read: %1"},
        {"photo.tooLarge", "Gambar ini terlalu besar. Pilih foto struk yang lebih kecil.",
         "This picture is too large. Choose a smaller photo of the receipt."},
        {"common.cancel", "Batal", "Cancel"},
        {"common.send", "Kirim", "Send"},
        {"common.close", "Tutup", "Close"},
        {"common.choose", "Pilih", "Choose"},
        {"common.back", "Kembali", "Back"},
        {"common.none", "Belum ada klaim.", "No claims yet."},
        {"status.paid", "Sudah dibayar", "Paid"},
        {"status.pending", "Menunggu persetujuan", "Waiting for approval"},
        {"status.approved", "Disetujui, belum dibayar", "Approved, not paid yet"},
        {"status.rejected", "Ditolak", "Rejected"},
        {"status.cancelled", "Dibatalkan", "Cancelled"},
        {"status.expired", "Kedaluwarsa", "Expired"},
        {"status.failed", "Tidak bisa diajukan", "Couldn't be submitted"},
        {"receipt.title", "Struk", "Receipt"},
        {"receipt.pdf", "Struk berupa PDF.", "This receipt is a PDF."},
        {"receipt.failed", "Struk tidak bisa dibuka.", "Couldn't open the receipt."},
        {"receipt.tooLarge", "Gambar struk ini terlalu besar untuk ditampilkan.", "This receipt's picture is too large to show."},
        {"page.title", "Klaim", "Claims"},
        {"page.everyone", "Klaim semua orang", "Everyone's claims"},
        {"page.new", "Klaim baru", "New claim"},
        {"form.title", "Klaim baru", "New claim"},
        {"form.amount", "Jumlah (Rp)", "Amount (Rp)"},
        {"form.category", "Untuk", "For"},
        {"form.categories", "Transport,Makan,Perlengkapan,Pulsa,Parkir,Lainnya",
         "Transport,Meals,Supplies,Phone credit,Parking,Other"},
        {"form.note", "Keterangan", "Note"},
        {"form.photo", "Foto struk", "Receipt photo"},
        {"form.attached", "Struk terlampir", "Receipt attached"},
        {"form.pickDay", "Tanggal pengeluaran", "Day of the expense"},
        {"admin.title", "Klaim semua orang", "Everyone's claims"},
        {"admin.toPay", "%1 untuk dibayar \u00B7 %2", "To pay: %1 \u00B7 %2"},
        {"admin.markPaid", "Tandai dibayar", "Mark as paid"},
        {"admin.payTitle", "Tandai sudah dibayar?", "Mark as paid?"},
        {"admin.payText", "Klaim %1 akan tercatat sudah dibayar. Ini tidak bisa dibatalkan di sini.",
         "The claim %1 will be recorded as paid. This can't be undone here."},
        {"admin.waitingOwner", "Menunggu persetujuan pemilik sebelum dibayar.",
         "Waiting for the owner's approval before it's paid."},
      })
{
}

// The constructor is private, so code outside the class reaches the table through here.
const ExpenseStrings& ExpenseStrings::instance()
{
    // Built on the first call and kept until the program ends; C++ runs this initialisation once
    // even when several threads arrive together.
    static const ExpenseStrings table;
    return table;
}

// The result is a plain string, not a binding: a widget that was given it keeps that text until
// someone sets it again.
QString tExpense(const QString& key, const QStringList& args)
{
    // `args` fill the text's %1, %2 and so on by position.
    return ExpenseStrings::instance().text(key, args);
}

} // namespace tarvo::expense
