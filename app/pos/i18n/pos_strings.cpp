// The point-of-sale text table, Indonesian (the base language) and English side by side.
#include "pos/money.h"
#include "pos/pos_strings.h"

namespace tarvo::pos {

// Each row is a key, the Indonesian text and the English text. The accessors below and tPos() find
// a row by its exact key, so a renamed key must be changed at its callers too; a mismatch still
// compiles. Placeholders are numbered by argument position, not by place in the sentence, so a
// translation may reorder them, as products.stockLimit does, but both languages must use the same
// number for the same value. Every row with a placeholder has an accessor below that fixes the
// order and formatting of its arguments.
PosStrings::PosStrings()
    : TextTable(QStringLiteral("pos"), {
        {"common.notes", "Catatan", "Notes"},
        {"common.optional", "(opsional)", "(optional)"},
        {"common.closingNotesHint", "Catatan penutupan shift…", "Notes on closing the shift…"},
        {"common.cancel", "Batal", "Cancel"},
        {"common.close", "Tutup", "Close"},
        {"common.tryAgain", "Coba Lagi", "Try again"},
        {"common.genericError", "Terjadi kesalahan. Silakan coba lagi.", "Something went wrong. Please try again."},
        {"common.todayAt", "Hari ini, %1", "Today, %1"},
        {"common.loadFailed", "Gagal memuat data.", "Couldn't load the data."},
        {"common.back", "Kembali", "Back"},
        {"common.openingNotesHint", "Catatan untuk shift ini…", "Notes for this shift…"},
        {"common.amountTooLarge", "Maksimal %1", "At most %1"},
        {"role.senior", "Senior Kasir", "Senior cashier"},
        {"role.cashier", "Kasir", "Cashier"},
        {"role.manager", "Manager", "Manager"},
        {"role.admin", "Admin", "Admin"},
        {"terminal.forceCloseForbidden", "Hanya admin atau manager yang boleh menutup paksa sesi orang lain.", "Only an admin or manager can force close someone else's shift."},
        {"terminal.forceCloseTitle", "Tutup Paksa Sesi", "Force close shift"},
        {"terminal.forceCloseBody", "Sesi %1 di %2 dibuka %3. Hitung kas di laci lalu tutup sesi ini.", "%1's shift on %2 was opened %3. Count the cash in the drawer, then close this shift."},
        {"terminal.supervisorTitle", "Masuk sebagai supervisor", "Sign in as supervisor"},
        {"terminal.supervisorHint", "Pilih admin/manager lalu masukkan PIN untuk menyetujui.", "Choose an admin/manager, then enter their PIN to approve."},
        {"terminal.supervisorChoose", "Pilih admin/manager", "Choose an admin/manager"},
        {"terminal.forceClose", "Tutup Paksa", "Force close"},
        {"terminal.forceClosed", "Sesi %1 berhasil ditutup.", "%1's shift is closed."},
        {"pin.declined", "Belum masuk. Masukkan PIN lagi untuk mencoba lagi.", "Not signed in. Enter the PIN again to retry."},
        {"pin.locked", "Terlalu banyak percobaan PIN. Coba lagi setelah %1.", "Too many PIN attempts. Try again after %1."},
        {"pin.wrong", "PIN salah. Silakan coba lagi.", "Wrong PIN. Please try again."},
        {"pin.enterPin", "Masukkan PIN", "Enter PIN"},
        {"pin.pinOf", "PIN %1", "%1's PIN"},
        {"pin.delete", "Hapus", "Delete"},
        {"pin.checking", "Memverifikasi…", "Checking…"},
        {"pin.changeCashier", "Ganti kasir", "Change cashier"},
        {"pin.chooseCashier", "Pilih kasir", "Choose a cashier"},
        {"pin.noCashiers", "Belum ada kasir di terminal ini", "No cashiers on this till yet"},
        {"pin.noCashiersHint", "Minta pemilik menugaskan kasir ke terminal ini di panel POS → Kasir, lalu tekan Coba Lagi.", "Ask the owner to assign a cashier to this till in the POS panel → Cashiers, then tap Try again."},
        {"pin.subtitle", "%1 · %2", "%1 · %2"},
        {"session.terminalFull", "Perangkat ini sudah mencapai batas sesi. Tutup sesi yang masih terbuka dulu.", "This device has reached its shift limit. Close the shifts still open first."},
        {"session.actualCash", "Saldo Kas Aktual", "Actual cash"},
        {"session.openShift", "Buka Shift", "Open shift"},
        {"session.openShiftHint", "Mulai shift baru di perangkat ini", "Start a new shift on this device"},
        {"session.elsewhereTitle", "Shift Terbuka di Cabang Lain", "Shift open at another branch"},
        {"session.elsewhereHint", "Tutup shift cabang lain untuk melanjutkan", "Close the other branch's shift to continue"},
        {"session.closeAndOpen", "Tutup & Buka Shift Baru", "Close & open a new shift"},
        {"session.closeAndOpenHint", "Tutup shift lama dan mulai shift baru", "Close the old shift and start a new one"},
        {"session.resumeShift", "Lanjutkan Shift", "Resume shift"},
        {"session.resumeShiftHint", "Lanjutkan shift sebelumnya di perangkat ini", "Continue the previous shift on this device"},
        {"session.checkingTitle", "Memeriksa Shift", "Checking shift"},
        {"session.pleaseWait", "Mohon tunggu…", "Please wait…"},
        {"session.closeElsewhereBody", "Tutup shift di cabang %1 terlebih dahulu untuk membuka shift di cabang ini.", "Close your shift at the %1 branch first to open a shift at this branch."},
        {"session.openElsewhere", "Anda memiliki shift terbuka di cabang lain", "You have a shift open at another branch"},
        {"session.closePrevious", "Tutup shift sebelumnya", "Close the previous shift"},
        {"session.closePreviousHint", "Masukkan saldo kas untuk menutup shift, lalu lanjutkan membuat shift baru.", "Enter the cash balance to close the shift, then carry on to open a new one."},
        {"session.expectedCash", "Saldo Kas Diharapkan", "Expected cash"},
        {"session.difference", "Selisih: %1", "Difference: %1"},
        {"session.closeShift", "Tutup Shift", "Close shift"},
        {"session.closeAndContinue", "Tutup & Lanjutkan", "Close & continue"},
        {"session.closedForNew", "Ditutup untuk memulai shift baru", "Closed to start a new shift"},
        {"session.openingCash", "Saldo Awal", "Opening cash"},
        {"session.openingCashHint", "Masukkan jumlah kas awal di laci", "Enter the starting cash in the drawer"},
        {"session.till", "Perangkat", "Till"},
        {"session.cashier", "Kasir", "Cashier"},
        {"session.stillOpenHere", "Sesi %1 masih terbuka di perangkat ini", "%1's shift is still open on this device"},
        {"session.stillOpenHereHint", "Sesi ini memblokir pembukaan shift baru. Lanjutkan jika ini sesi Anda, atau tutup paksa dengan persetujuan admin/manager.", "This shift is stopping a new one from opening. Resume it if it's yours, or force close it with admin/manager approval."},
        {"session.branch", "Cabang", "Branch"},
        {"session.started", "Dimulai", "Started"},
        {"session.transactionCount", "%1 transaksi", "%1"},
        {"session.transactions", "Transaksi", "Transactions"},
        {"session.totalSales", "Total Penjualan", "Total sales"},
        {"session.previousShift", "Shift Sebelumnya", "Previous shift"},
        {"session.stillOpen", "Anda memiliki shift yang masih terbuka", "You have a shift that's still open"},
        {"session.stillOpenHint", "Lanjutkan shift atau tutup untuk memulai shift baru.", "Resume the shift, or close it to start a new one."},
        {"session.newShift", "Shift Baru", "New shift"},
        {"header.noShift", "Belum ada shift", "No shift yet"},
        {"header.orders", "%1 order", "Orders: %1"},
        {"header.reload", "Muat ulang produk", "Reload products"},
        {"header.exit", "Keluar", "Exit"},
        {"header.running", "Shift %1", "Shift %1"},
        {"reminder.title", "Shift sudah berjalan %1", "Shift has been running for %1"},
        {"reminder.body", "Pertimbangkan untuk menutup shift dan menyerahkan kas.", "Consider closing the shift and handing over the cash."},
        {"reminder.closeShift", "Tutup Shift", "Close shift"},
        {"reminder.later", "Ingatkan nanti", "Remind me later"},
        {"products.scan", "Pindai barcode", "Scan barcode"},
        {"products.searchHint", "Cari nama, SKU, atau scan barcode…", "Search name or SKU, or scan a barcode…"},
        {"products.all", "Semua", "All"},
        {"products.noneFound", "Produk Tidak Ditemukan", "No products found"},
        {"products.noneFoundHint", "Coba ubah kata kunci atau kategori.", "Try a different keyword or category."},
        {"products.codeNotFound", "Kode %1 tidak ditemukan", "Code %1 not found"},
        {"products.stockLimit", "Stok %1 hanya %2", "Only %2 of %1 in stock"},
        {"products.outOfStockNamed", "%1 sedang habis", "%1 is out of stock"},
        {"products.added", "%1 ditambahkan", "%1 added"},
        {"products.products", "Produk", "Products"},
        {"products.cart", "Keranjang", "Cart"},
        {"products.outOfStock", "Habis", "Out of stock"},
        {"products.left", "Sisa %1", "%1 left"},
        {"cart.discountOf", "Diskon: %1", "Discount: %1"},
        {"cart.addDiscount", "Tambah Diskon", "Add discount"},
        {"cart.discountValue", "Nilai diskon", "Discount amount"},
        {"cart.remove", "Hapus", "Remove"},
        {"cart.discount", "Diskon", "Discount"},
        {"cart.subtotal", "Subtotal", "Subtotal"},
        {"cart.total", "Total", "Total"},
        {"cart.tax", "Pajak (%1%)", "Tax (%1%)"},
        {"cart.title", "Keranjang", "Cart"},
        {"cart.clear", "Kosongkan", "Clear"},
        {"cart.empty", "Keranjang kosong", "The cart is empty"},
        {"cart.emptyHint", "Tambahkan produk untuk memulai transaksi", "Add products to start a sale"},
        {"cart.pay", "Bayar %1", "Pay %1"},
        {"cart.itemDiscount", "Diskon item", "Item discount"},
        {"cart.apply", "Terapkan", "Apply"},
        {"cart.removeLine", "Hapus dari keranjang", "Remove from cart"},
        {"cart.payKey", "Tekan F12 untuk membayar", "Press F12 to pay"},
        {"gate.title", "Shift Belum Dibuka", "No shift open"},
        {"gate.body", "Anda tidak dapat melakukan checkout sebelum shift dibuka.", "You can't check out until a shift is open."},
        {"gate.hint", "Hubungi Admin atau Manager untuk membuka shift.", "Ask an admin or manager to open a shift."},
        {"device.settingUp", "Menyiapkan Perangkat", "Setting up the device"},
        {"device.enrolling", "Mendaftarkan perangkat ini ke server…", "Enrolling this device with the server…"},
        {"device.notEnrolled", "Perangkat Belum Terdaftar", "Device not enrolled yet"},
        {"device.ready", "Perangkat Siap", "Device ready"},
        {"device.readyHint", "Perangkat ini sudah aktif. Melanjutkan ke kasir…", "This device is active. Opening the till…"},
        {"device.waiting", "Menunggu Disiapkan", "Waiting for setup"},
        {"device.waitingHint", "Perangkat ini belum aktif. Minta owner membuka panel → Perangkat, lalu aktifkan terminal dengan kode di bawah.", "This device isn't active yet. Ask the owner to open the panel → Devices, then activate the till with the code below."},
        {"device.deactivated", "Perangkat Dinonaktifkan", "Device deactivated"},
        {"device.deactivatedHint", "Owner menonaktifkan terminal ini. Aktifkan kembali di panel → Perangkat untuk memakai kasir.", "The owner deactivated this till. Reactivate it in the panel → Devices to use the till again."},
        {"device.retired", "Perangkat Dipensiunkan", "Device retired"},
        {"device.retiredHint", "Perangkat ini diblokir dari daftar. Hubungi owner untuk mengaktifkannya kembali di panel → Perangkat.", "This device is blocked from the list. Ask the owner to reactivate it in the panel → Devices."},
        {"device.notFound", "Terminal Tidak Ditemukan", "Till not found"},
        {"device.notFoundHint", "Terminal perangkat ini sudah dihapus di panel. Mendaftarkan ulang…", "This device's till was deleted in the panel. Re-enrolling…"},
        {"device.code", "Kode Perangkat", "Device code"},
        {"device.checking", "Memeriksa status perangkat…", "Checking the device status…"},
        {"device.autoContinue", "Layar ini akan lanjut otomatis setelah perangkat diaktifkan.", "This screen moves on by itself once the device is activated."},
        {"device.unreachable", "Gagal Menghubungi Server", "Couldn't reach the server"},
        {"payment.cash", "Tunai", "Cash"},
        {"payment.card", "Kartu", "Card"},
        {"payment.title", "Pembayaran", "Payment"},
        {"payment.amountDue", "Total Tagihan", "Amount due"},
        {"payment.method", "Metode Pembayaran", "Payment method"},
        {"payment.cashReceived", "Uang Diterima", "Cash received"},
        {"payment.exact", "Uang Pas", "Exact amount"},
        {"payment.change", "Kembalian", "Change"},
        {"payment.short", "Kurang %1", "%1 short"},
        {"payment.qrisHint", "Minta pelanggan memindai kode QR, lalu konfirmasi setelah pembayaran masuk.", "Ask the customer to scan the QR code, then confirm once the payment comes in."},
        {"payment.cardHint", "Proses kartu di mesin EDC, lalu konfirmasi setelah transaksi disetujui.", "Run the card on the card machine (EDC), then confirm once the transaction is approved."},
        {"payment.confirm", "Konfirmasi Pembayaran", "Confirm payment"},
        {"payment.process", "Proses %1", "Process %1"},
        {"payment.complete", "Selesaikan Pembayaran", "Complete payment"},
        {"payment.qris", "QRIS", "QRIS"},
        {"payment.insufficientStock", "Stok \"%1\" tidak cukup. Tersedia: %2, diminta: %3.", "Not enough stock of \"%1\". Available: %2, requested: %3."},
        {"processing.title", "Memproses Transaksi", "Processing transaction"},
        {"processing.body", "Memvalidasi stok dan memproses transaksi…", "Checking stock and processing the transaction…"},
        {"processing.wait", "Mohon tunggu, jangan tutup aplikasi.", "Please wait, don't close the app."},
        {"failed.title", "Transaksi Gagal", "Transaction failed"},
        {"receipt.success", "Pembayaran Berhasil", "Payment successful"},
        {"receipt.cashier", "Kasir: %1", "Cashier: %1"},
        {"receipt.paid", "Dibayar (%1)", "Paid (%1)"},
        {"receipt.change", "Kembalian", "Change"},
        {"receipt.print", "Cetak Struk", "Print receipt"},
        {"receipt.newSale", "Transaksi Baru", "New sale"},
        {"receipt.noPrinter", "Printer belum dikonfigurasi.", "No printer set up yet."},
        {"receipt.number", "No. %1", "No. %1"},
        {"close.short", "Kurang", "Short"},
        {"close.over", "Lebih", "Over"},
        {"close.balanced", "Seimbang", "Balanced"},
        {"close.title", "Tutup Sesi", "Close shift"},
        {"close.subtitle", "Rekonsiliasi kas dan akhiri shift", "Reconcile the cash and end the shift"},
        {"close.summary", "Ringkasan Sesi", "Shift summary"},
        {"close.duration", "Durasi", "Duration"},
        {"close.orders", "Order", "Orders"},
        {"close.totalSales", "Total Penjualan", "Total sales"},
        {"close.breakdown", "Rincian Pembayaran", "Payment breakdown"},
        {"close.reconciliation", "Rekonsiliasi Kas", "Cash reconciliation"},
        {"close.openingCash", "Saldo Awal", "Opening cash"},
        {"close.cashPayments", "+ Pembayaran Tunai", "+ Cash payments"},
        {"close.expectedCash", "Kas Diharapkan", "Expected cash"},
        {"close.closingCash", "Saldo Akhir", "Closing cash"},
        {"close.countHint", "Hitung uang tunai di laci", "Count the cash in the drawer"},
        {"close.difference", "Selisih Kas", "Cash difference"},
        {"exit.title", "Keluar dari Kasir?", "Exit the till?"},
        {"exit.activeBody", "Anda masih memiliki sesi aktif. Pilih \"Keluar Saja\" untuk membiarkan sesi tetap terbuka, atau \"Tutup Sesi & Keluar\" untuk mengakhiri shift.", "You still have an active shift. Choose \"Just exit\" to leave the shift open, or \"Close shift & exit\" to end it."},
        {"exit.confirm", "Yakin ingin keluar?", "Are you sure you want to exit?"},
        {"exit.closeAndExit", "Tutup Sesi & Keluar", "Close shift & exit"},
        {"exit.exitOnly", "Keluar Saja (Sesi Tetap Terbuka)", "Just exit (shift stays open)"},
        {"exit.exit", "Keluar", "Exit"},
    })
{
}

// A shared table, built on the first call rather than at program start, so static initialisers in
// other files can use it without depending on the order in which files are initialised. C++ makes
// that first construction thread-safe, and later calls return the same const object.
const PosStrings& PosStrings::instance()
{
    static const PosStrings table;
    return table;
}

QString tPos(const QString& key, const QStringList& args)
{
    return PosStrings::instance().text(key, args);
}

namespace {
// Plain digits without grouping or currency: 12500 becomes "12500". It serves counts, stock and
// percentages, while money goes through rupiah(). Taking qint64 lets int and qint64 callers share
// it without narrowing.
QString n(qint64 value)
{
    return QString::number(value);
}
} // namespace

// The time arrives as finished text, since no clock is read here: "14:05" gives "Hari ini, 14:05"
// or "Today, 14:05". The caller must know that the moment falls on today.
QString PosStrings::todayAt(const QString& time) const { return text(QStringLiteral("common.todayAt"), {time}); }
// Both languages number cashier, terminal and opening time as %1, %2 and %3. All three are
// strings, so swapping two would still compile and would show the till as the person. The opening
// time stands in mid-sentence, right after "dibuka" or "opened", and has to read well there.
QString PosStrings::forceCloseBody(const QString& cashier, const QString& terminal, const QString& opened) const
{
    return text(QStringLiteral("terminal.forceCloseBody"), {cashier, terminal, opened});
}
// Takes the cashier whose shift was closed, not the supervisor who approved it: the English text
// reads "Kasir A's shift is closed."
QString PosStrings::forceClosed(const QString& cashier) const { return text(QStringLiteral("terminal.forceClosed"), {cashier}); }
// The argument follows "setelah" or "after", so a clock time fits: "14:30" ends the message with
// "Try again after 14:30." When the lock ends is worked out by the caller.
QString PosStrings::pinLocked(const QString& time) const { return text(QStringLiteral("pin.locked"), {time}); }
// The name ends the Indonesian label, "PIN Kasir A", and starts the English one, "Kasir A's PIN".
// That is why the label can't be built by appending the name to a fixed word.
QString PosStrings::pinOf(const QString& name) const { return text(QStringLiteral("pin.pinOf"), {name}); }
// Both languages hold the same pattern, so the argument order alone decides what is shown first:
// terminal, then branch, as in "Kasir 1 · Pusat".
QString PosStrings::pinSubtitle(const QString& terminal, const QString& branch) const
{
    return text(QStringLiteral("pin.subtitle"), {terminal, branch});
}
// Takes the other branch, where the shift is still open. The sentence already refers to the
// current one as "this branch", so passing the till's own branch would make it contradict itself.
QString PosStrings::closeElsewhereBody(const QString& branch) const
{
    return text(QStringLiteral("session.closeElsewhereBody"), {branch});
}
// The sign is made part of the argument rather than of the table text, so both languages show it
// alike.
QString PosStrings::sessionDifference(qint64 amount) const
{
    // Amounts above zero get an explicit plus: 5000 becomes "+" followed by rupiah(5000). Both 0
    // and -5000 go to rupiah() unchanged, and it decides how they look.
    const QString signedAmount = amount > 0 ? QStringLiteral("+") + rupiah(amount) : rupiah(amount);
    return text(QStringLiteral("session.difference"), {signedAmount});
}
// Names the owner of the shift that blocks a new one, who need not be the person signing in; the
// hint row that goes with it offers resuming or a forced close for these two cases.
QString PosStrings::stillOpenHere(const QString& cashier) const { return text(QStringLiteral("session.stillOpenHere"), {cashier}); }
// The Indonesian row adds a noun that needs no plural form, "12 transaksi". The English row is the
// bare number, so it depends on a label beside it, such as the session.transactions text, to say
// what is counted.
QString PosStrings::transactionCount(int count) const { return text(QStringLiteral("session.transactionCount"), {n(count)}); }
// The English text puts the count after a colon, "Orders: 1" or "Orders: 5", so one row serves
// both singular and plural. In Indonesian the count comes first, "5 order".
QString PosStrings::headerOrders(int count) const { return text(QStringLiteral("header.orders"), {n(count)}); }
// The row has no unit of its own, so the caller must pass a formatted duration. A bare 3 would
// show as "Shift 3", which reads like a shift number rather than a running time.
QString PosStrings::headerRunning(const QString& duration) const { return text(QStringLiteral("header.running"), {duration}); }
// Inserts the duration as given, so a text made for headerRunning() fits here too. It ends the
// sentence, as in "Shift has been running for 9h", and must bring its own unit.
QString PosStrings::reminderTitle(const QString& duration) const { return text(QStringLiteral("reminder.title"), {duration}); }
// The code is text rather than a number, so leading zeros stay: "00123" gives "Kode 00123 tidak
// ditemukan" or "Code 00123 not found".
QString PosStrings::codeNotFound(const QString& code) const { return text(QStringLiteral("products.codeNotFound"), {code}); }
// Takes the stock on hand, not the quantity asked for.
QString PosStrings::stockLimit(const QString& name, qint64 stock) const
{
    // The name is %1 and the stock %2 in both rows, though English shows %2 first: "Kopi" and 5
    // give "Stok Kopi hanya 5" and "Only 5 of Kopi in stock". Reordering the list to match the
    // English sentence would break both.
    return text(QStringLiteral("products.stockLimit"), {name, n(stock)});
}
// Separate from the products.outOfStock row, which is a bare label for a place where the product
// is already evident; this one names the product and so can stand alone.
QString PosStrings::outOfStockNamed(const QString& name) const { return text(QStringLiteral("products.outOfStockNamed"), {name}); }
// Carries the name but no quantity, so adding the same product twice gives the same text both
// times.
QString PosStrings::productAdded(const QString& name) const { return text(QStringLiteral("products.added"), {name}); }
// The number comes last in Indonesian, "Sisa 3", and first in English, "3 left". Zero gets no
// special wording here and would give "0 left"; the products.outOfStock row is the text for that
// case, and the choice is the caller's.
QString PosStrings::stockLeft(qint64 stock) const { return text(QStringLiteral("products.left"), {n(stock)}); }
// Takes finished text rather than a number, so the caller decides on the unit: "10%" and a result
// of rupiah() both fit after the colon.
QString PosStrings::discountOf(const QString& value) const { return text(QStringLiteral("cart.discountOf"), {value}); }
// The second percent sign in "(%1%)" is literal, so the argument is the bare number: 11 gives
// "Pajak (11%)" or "Tax (11%)". It is a whole percentage, as PosConfig::taxPercent is; a fraction
// such as 0.11 would be cut to 0 by the int parameter.
QString PosStrings::tax(int percent) const { return text(QStringLiteral("cart.tax"), {n(percent)}); }
// Takes the raw amount and formats it here, so the button's wording and its money format stay in
// one place and a caller doesn't format the total first.
QString PosStrings::payAmount(qint64 amount) const { return text(QStringLiteral("cart.pay"), {rupiah(amount)}); }
// The wording is inclusive: an amount equal to the limit is still allowed. The default
// PosConfig::maxAmount of 100000000000 does not fit in 32 bits, so the parameter must stay qint64.
QString PosStrings::amountTooLarge(qint64 max) const { return text(QStringLiteral("common.amountTooLarge"), {rupiah(max)}); }
// Expects the missing part as a positive number, because the words "Kurang" and "short" already
// carry the direction. With 50000 due and 45000 received, pass 5000, not -5000.
QString PosStrings::paymentShort(qint64 missing) const { return text(QStringLiteral("payment.short"), {rupiah(missing)}); }
// Needs the translated label, not its key: the payment.cash text gives "Proses Tunai" or "Process
// Cash", whereas the key itself would appear in the sentence as it is.
QString PosStrings::processMethod(const QString& methodLabel) const
{
    return text(QStringLiteral("payment.process"), {methodLabel});
}
// The two numbers have the same type, so their order alone tells them apart: what is in stock
// first, what was asked for second.
QString PosStrings::insufficientStock(const QString& name, qint64 available, qint64 requested) const
{
    // With 2 in stock and 5 asked for, the English text ends "Available: 2, requested: 5." The row
    // already puts quotation marks around the name, so it is passed without them.
    return text(QStringLiteral("payment.insufficientStock"), {name, n(available), n(requested)});
}
// The row includes the field label, so pass the name alone. The session.cashier row holds the same
// word without a placeholder, for layouts that show label and value apart.
QString PosStrings::receiptCashier(const QString& cashier) const { return text(QStringLiteral("receipt.cashier"), {cashier}); }
// As in processMethod(), the label must be translated beforehand; here it goes in brackets,
// "Dibayar (Tunai)" or "Paid (Cash)". The amount paid is not part of this text and has to be shown
// beside it.
QString PosStrings::receiptPaid(const QString& methodLabel) const { return text(QStringLiteral("receipt.paid"), {methodLabel}); }
// The number is a string and is shown as given, so prefixes and leading zeros survive: "0042"
// gives "No. 0042" in both languages.
QString PosStrings::receiptNumber(const QString& number) const { return text(QStringLiteral("receipt.number"), {number}); }

} // namespace tarvo::pos
