// The catalogue and sales screens' text table, Indonesian (the base language) and English side by
// side.
#include "catalog/catalog_strings.h"

namespace tarvo::catalog {

// Each row is a key, its Indonesian text and its English text, in that order, and nothing in a row
// marks which language is which, so swapping two texts compiles and shows the wrong language. Both
// texts of a row carry the same %1 and %2 places, because a caller passes one argument list
// whatever the language. The places may stand anywhere in the sentence, but their meaning is
// fixed: in "stock.current" %1 is the branch and %2 the quantity. Adding a third place to one text
// means changing the other text and the callers too.
CatalogStrings::CatalogStrings()
    : TextTable(QStringLiteral("catalog"), {
        {"section.catalog", "Katalog", "Catalog"},
        {"section.sales", "Penjualan", "Sales"},
        {"import.pick", "Pilih berkas katalog", "Choose a catalogue file"},
        {"import.files", "Katalog (*.json)", "Catalogue (*.json)"},
        {"common.cancel", "Batal", "Cancel"},
        {"common.save", "Simpan", "Save"},
        {"common.loading", "Memuat\u2026", "Loading\u2026"},
        {"common.unreachable", "Kepala toko tidak terjangkau. Mencoba lagi\u2026", "Can't reach the head. Trying again\u2026"},
        {"common.notReached", "Kepala toko tidak terjangkau. Coba lagi setelah terhubung.",
         "Can't reach the head. Try again once it's connected."},
        {"common.tryAgain", "Coba lagi", "Try again"},
        {"common.required", "Wajib diisi", "Required"},
        {"common.noBranches", "Perusahaan ini belum punya cabang. Tambahkan cabang di kepala toko dulu.",
         "This company has no branches yet. Add a branch on the head first."},
        {"error.pending", "Dikirim untuk persetujuan. Perubahan berlaku setelah disetujui.",
         "Sent for approval. The change takes effect once it's approved."},
        {"error.forbidden", "Tidak diizinkan: %1", "Not allowed: %1"},
        {"error.other", "Terjadi kesalahan: %1", "Something went wrong: %1"},
        {"catalog.title", "Katalog", "Catalog"},
        {"catalog.menu", "Menu katalog", "Catalog menu"},
        {"catalog.branch", "Cabang", "Branch"},
        {"import.action", "Impor dari file", "Import from file"},
        {"import.unreadable", "File katalog tidak bisa dibaca: %1", "Can't read the catalog file: %1"},
        {"import.title", "Impor katalog?", "Import catalog?"},
        {"import.text",
         "%1 produk akan masuk katalog, dengan stok awalnya di cabang %2. Impor hanya sekali, untuk katalog yang masih kosong.",
         "Products going into the catalog: %1, with their opening stock at the %2 branch. You can import only once, into an empty catalog."},
        {"import.cashiers", "%1 kasir di file tidak diimpor: kasir adalah karyawan dengan PIN, diatur di Orang.",
         "Cashiers in the file not imported: %1. A cashier is a staff member with a PIN, set up in People."},
        {"import.confirm", "Impor", "Import"},
        {"import.done", "%1 produk diimpor.", "Products imported: %1."},
        {"import.already", "Katalog sudah berisi produk. Impor hanya untuk katalog yang masih kosong.",
         "The catalog already has products. Import only works on an empty catalog."},
        {"import.unknown", "Kepala toko ini belum bisa menerima impor. Perbarui kepala toko dulu.",
         "This head can't take imports yet. Update the head first."},
        {"import.cannotRead", "File tidak bisa dibuka: %1", "Can't open the file: %1"},
        {"file.notUtf8", "Bukan teks UTF-8", "Not UTF-8 text"},
        {"file.notJson", "Bukan JSON", "Not JSON"},
        {"file.notVersion1", "Bukan file katalog versi 1", "Not a version 1 catalog file"},
        {"file.notAList", "\"%1\" bukan daftar", "\"%1\" is not a list"},
        {"file.notAnObject", "Produk %1 bukan objek", "Product %1 is not an object"},
        {"file.missing", "Produk %1: \"%2\" tidak ada", "Product %1: \"%2\" is missing"},
        {"file.notText", "Produk %1: \"%2\" bukan teks", "Product %1: \"%2\" is not text"},
        {"file.notInteger", "Produk %1: \"%2\" bukan bilangan bulat", "Product %1: \"%2\" is not an integer"},
        {"file.notBoolean", "Produk %1: \"%2\" bukan true atau false", "Product %1: \"%2\" is not true or false"},
        {"file.twice", "\"%1\" muncul dua kali", "\"%1\" appears twice"},
        {"products.search", "Cari produk", "Search products"},
        {"products.empty",
         "Katalog masih kosong. Tambahkan produk satu per satu, atau impor sekaligus dari file katalog: file JSON "
         "versi 1 (\"v\": 1) dengan daftar \"products\", tiap produk dengan \"id\", \"name\", \"price\" dalam rupiah "
         "dan, bila mau, \"stock\" awalnya.",
         "The catalog is empty. Add products one at a time, or import them all at once from a catalog file: a JSON "
         "file of version 1 (\"v\": 1) with a \"products\" list, each product with its \"id\", \"name\", "
         "\"price\" in rupiah and, if you like, its opening \"stock\"."},
        {"products.new", "Produk baru", "New product"},
        {"products.stock", "Stok %1", "Stock: %1"},
        {"products.inactive", "Nonaktif", "Inactive"},
        {"products.menu", "Pilihan produk", "Product actions"},
        {"products.edit", "Ubah", "Edit"},
        {"products.receive", "Terima stok", "Receive stock"},
        {"products.count", "Hitung stok", "Count stock"},
        {"products.deactivate", "Nonaktifkan", "Deactivate"},
        {"products.activate", "Aktifkan", "Activate"},
        {"product.newTitle", "Produk baru", "New product"},
        {"product.editTitle", "Ubah produk", "Edit product"},
        {"product.name", "Nama", "Name"},
        {"product.price", "Harga", "Price"},
        {"product.pricePrefix", "Rp ", "Rp "},
        {"product.barcode", "Barcode", "Barcode"},
        {"product.sku", "SKU", "SKU"},
        {"product.category", "Kategori", "Category"},
        {"product.unit", "Satuan", "Unit"},
        {"product.opening", "Stok awal di %1", "Opening stock at %1"},
        {"money.tooLarge", "Jumlah terlalu besar: paling banyak Rp%1.", "The amount is too large: Rp%1 at most."},
        {"stock.receiveTitle", "Terima stok: %1", "Receive stock: %1"},
        {"stock.countTitle", "Hitung stok: %1", "Count stock: %1"},
        {"stock.current", "Stok di %1 sekarang: %2", "Current stock at %1: %2"},
        {"stock.received", "Jumlah diterima", "Quantity received"},
        {"stock.counted", "Jumlah hasil hitung", "Quantity counted"},
        {"stock.notANumber", "Masukkan angka 0 atau lebih", "Enter a number of 0 or more"},
        {"stock.aboveZero", "Masukkan angka lebih dari 0", "Enter a number greater than 0"},
        {"stock.tooLarge", "Angka terlalu besar", "The number is too large"},
        {"stock.gone", "Produk ini sudah tidak ada di kepala toko.", "The head no longer lists this product."},
        {"cashier.tile", "Kasir", "Cashier"},
        {"cashier.inactive", "nonaktif", "inactive"},
        {"cashier.setBranch", "Atur cabangnya dulu: kasir bekerja di cabang tempat orangnya bekerja.",
         "Set their branch first: a cashier works at the branch where the person works."},
        {"cashier.none", "Bukan kasir", "Not a cashier"},
        {"cashier.make", "Jadikan kasir", "Make cashier"},
        {"cashier.change", "Ubah", "Change"},
        {"cashier.newTitle", "Kasir baru", "New cashier"},
        {"cashier.editTitle", "Ubah kasir", "Edit cashier"},
        {"cashier.role", "Peran", "Role"},
        {"cashier.pin", "PIN", "PIN"},
        {"cashier.newPin", "PIN baru", "New PIN"},
        {"cashier.pinNote", "4 sampai 8 angka, sepanjang PIN di kasir (biasanya 4).",
         "4 to 8 digits, the same length as the PIN on the till (usually 4)."},
        {"cashier.keepPin", "Kosongkan jika PIN tidak diubah.", "Leave empty to keep the current PIN."},
        {"cashier.badPin", "PIN 4 sampai 8 angka", "The PIN must be 4 to 8 digits"},
        {"cashier.active", "Aktif", "Active"},
        {"role.cashier", "Kasir", "Cashier"},
        {"role.senior", "Kasir senior", "Senior cashier"},
        {"role.manager", "Manajer", "Manager"},
        {"role.admin", "Admin", "Admin"},
        {"sales.title", "Penjualan", "Sales"},
        {"sales.previousDay", "Hari sebelumnya", "Previous day"},
        {"sales.nextDay", "Hari berikutnya", "Next day"},
        {"sales.today", "Hari ini", "Today"},
        {"sales.label", "Penjualan", "Sales"},
        {"sales.transactionCount", "%1 transaksi", "Transactions: %1"},
        {"sales.cash", "Tunai %1", "Cash %1"},
        {"sales.card", "Kartu %1", "Card %1"},
        {"sales.qris", "QRIS %1", "QRIS %1"},
        {"sales.bestSellers", "Produk terlaris", "Best sellers"},
        {"sales.sold", "%1 terjual", "%1 sold"},
        {"sales.transactions", "Transaksi", "Transactions"},
        {"sales.none", "Belum ada penjualan pada hari ini.", "No sales today yet."},
    })
{
}

// Gives every caller the same table. The constructor is private, so this is the only way in from
// outside the class, and a second copy of the texts is not built by calling it again. The
// reference is const: a text is changed by editing the rows above, not at run time. Keys are plain
// strings that the compiler does not compare with the rows, so renaming one here means searching
// for its uses, such as "role.senior" in roleName().
const CatalogStrings& CatalogStrings::instance()
{
    // A static inside the function is built by the first call and not at program start, so code
    // that asks for a text during the start-up of another source file still finds a complete
    // table. C++ also guarantees that two threads arriving together build it once, the second
    // waiting for the first. If the constructor threw, the static would count as not built and the
    // next call would try again. Moving it to namespace scope would lose the first of these
    // guarantees.
    static const CatalogStrings table;
    // The table lives until the program's static objects are destroyed, so callers may keep the
    // reference but must not delete it. A static object whose destructor reads a text would depend
    // on being destroyed before this table is.
    return table;
}

// Shorthand that spares the screens from naming the table. It returns a finished QString, not a
// live binding: a widget given the result keeps that wording until somebody sets its text again,
// so a change of language reaches a label only when the label is rebuilt or refreshed. The
// arguments are texts already, which leaves the formatting of numbers and money to the caller.
QString tCatalog(const QString& key, const QStringList& args)
{
    // The key is the whole "group.name", so "badPin" alone does not name the row "cashier.badPin".
    // Arguments count from %1 in list order: "stock.current" with the list "Pusat", "12" reads
    // "Current stock at Pusat: 12" in English, and the reversed list would put the number where
    // the branch belongs.
    return CatalogStrings::instance().text(key, args);
}

} // namespace tarvo::catalog
