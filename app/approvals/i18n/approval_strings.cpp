// The approvals' text table, Indonesian (the base language) and English side by side.
#include "approvals/approval_strings.h"

namespace tarvo::approvals {

// Holds the words the approvals module shows and hands them out by key. A row is a key, the
// Indonesian text, then the English text, so swapping the last two puts the wrong language on
// screen. The constructor gives the rows to the TextTable base, instance() keeps the one table the
// module shares, and tApproval() reads a text from it. Some keys are joined at run time from a
// prefix and a wire word: "kind." and a method, "field." and a field name, "value." with field and
// value. Renaming such a row therefore changes what a request shows without any build error.
ApprovalStrings::ApprovalStrings()
    : TextTable(QStringLiteral("approvals"), {
        {"section.label", "Persetujuan", "Approvals"},
        {"page.back", "Kembali", "Back"},

        {"tabs.title", "Persetujuan", "Approvals"},
        {"tabs.inbox", "Masuk", "Inbox"},
        {"tabs.requests", "Permintaan", "Requests"},
        {"tabs.flows", "Alur", "Flows"},
        {"tabs.delegates", "Wakil", "Delegates"},
        {"tabs.approvers", "Penyetuju", "Approvers"},

        {"empty.inbox", "Tidak ada yang menunggu persetujuan Anda.", "Nothing is waiting for your approval."},
        {"empty.requests", "Belum ada permintaan.", "No requests yet."},
        {"requests.decidedElsewhere",
         "Perangkat ini tidak punya kunci persetujuan, jadi permintaan tidak diputuskan di sini: penyetuju memutuskannya "
         "di HP yang punya kunci persetujuan, atau di back office.",
         "This device holds no approval key, so requests aren't decided here: an approver decides them on a phone with "
         "an approval key, or in the back office."},
        {"request.decidedElsewhere",
         "Menunggu keputusan penyetuju di HP yang punya kunci persetujuan, atau di back office. Perangkat ini tidak "
         "bisa memutuskannya.",
         "Waiting for an approver's decision on a phone with an approval key, or in the back office. This device "
         "can't decide it."},
        {"empty.flows", "Belum ada alur. Tanpa alur, perubahan langsung berlaku.", "No flows yet. Without a flow, changes apply straight away."},
        {"empty.delegates", "Anda belum menunjuk wakil.", "You haven't named a delegate yet."},

        {"status.pending", "Menunggu", "Pending"},
        {"status.in_progress", "Diproses", "In progress"},
        {"status.approved", "Disetujui", "Approved"},
        {"status.rejected", "Ditolak", "Rejected"},
        {"status.cancelled", "Dibatalkan", "Cancelled"},
        {"status.expired", "Kedaluwarsa", "Expired"},
        {"status.delegated", "Diwakilkan", "Delegated"},
        {"status.skipped", "Dilewati", "Skipped"},

        {"verb.submitted", "mengajukan", "submitted"},
        {"verb.approved", "menyetujui", "approved"},
        {"verb.rejected", "menolak", "rejected"},
        {"verb.delegated", "mewakilkan", "delegated"},
        {"verb.escalated", "mengeskalasi", "escalated"},
        {"verb.cancelled", "membatalkan", "cancelled"},
        {"verb.commented", "berkomentar", "commented"},
        {"verb.reminded", "mengingatkan", "sent a reminder"},
        {"verb.skipped", "melewati langkah", "skipped a step"},
        {"verb.expired", "kedaluwarsa", "expired"},

        {"request.from", "Dari %1", "From %1"},
        {"request.stepOf", "Langkah %1 dari %2", "Step %1 of %2"},
        {"request.details", "Rincian", "Details"},
        {"request.steps", "Langkah", "Steps"},
        {"request.history", "Riwayat", "History"},
        {"request.comment", "Komentar", "Comment"},
        {"request.cancel", "Batalkan permintaan", "Cancel request"},
        {"request.delegate", "Wakilkan", "Delegate"},
        {"request.reject", "Tolak", "Reject"},
        {"request.approve", "Setujui", "Approve"},
        {"request.reason", "Alasan", "Reason"},
        {"request.close", "Tutup", "Close"},
        {"request.send", "Kirim", "Send"},
        {"request.delegateTo", "Wakilkan kepada", "Delegate to"},
        {"request.recorded", "Keputusan tercatat", "Decision recorded"},
        {"request.promptApprove", "Setujui %1", "Approve: %1"},
        {"request.promptReject", "Tolak %1", "Reject: %1"},
        {"request.promptDelegate", "Wakilkan %1", "Delegate: %1"},

        {"flows.add", "Tambah alur", "Add flow"},
        {"flows.edit", "Ubah alur", "Edit flow"},
        {"flows.stepCount", "%1 langkah", "Steps: %1"},
        {"flows.inactive", "Nonaktif", "Inactive"},
        {"flows.delete", "Hapus alur", "Delete flow"},
        {"flows.save", "Simpan", "Save"},
        {"flows.name", "Nama alur", "Flow name"},
        {"flows.change", "Perubahan yang perlu persetujuan", "Change that needs approval"},
        {"flows.active", "Aktif", "Active"},
        {"flows.sequential", "Langkah berurutan", "Steps in order"},
        {"flows.requireAll", "Semua penyetuju di tiap langkah harus setuju", "Every approver in each step must approve"},
        {"flows.selfApproval", "Pengaju boleh menyetujui sendiri", "Requester may approve their own request"},
        {"flows.timeout", "Batas waktu tiap langkah (jam)", "Time limit per step (hours)"},
        {"flows.autoApprove", "Setujui otomatis bila lewat batas waktu", "Approve automatically when time runs out"},
        {"flows.onReject", "Bila ditolak", "If rejected"},
        {"flows.steps", "Langkah", "Steps"},
        {"flows.addStep", "Tambah langkah", "Add step"},
        {"flows.rules", "Aturan", "Rules"},
        {"flows.addRule", "Tambah aturan", "Add rule"},
        {"flows.ownerStep", "Pemilik", "Owner"},

        {"onReject.reject_all", "Tolak permintaan", "Reject the request"},
        {"onReject.stop", "Tahan di langkah itu", "Hold at that step"},
        {"onReject.back_to_previous", "Kembali ke langkah sebelumnya", "Back to the previous step"},
        {"onReject.back_to_start", "Kembali ke awal", "Back to the start"},
        {"onReject.continue", "Lanjutkan, tolak di akhir", "Carry on, reject at the end"},

        {"step.name", "Nama langkah", "Step name"},
        {"step.delete", "Hapus langkah", "Delete step"},
        {"step.approver", "Penyetuju", "Approver"},
        {"step.role", "Peran", "Role"},
        {"step.quorum", "Jumlah persetujuan", "Approvals needed"},
        {"step.timeout", "Batas waktu (jam)", "Time limit (hours)"},
        {"step.reminder", "Ingatkan tiap (jam)", "Remind every (hours)"},
        {"step.escalate", "Eskalasi ke peran", "Escalate to role"},
        {"step.canDelegate", "Boleh diwakilkan", "Can be delegated"},
        {"step.canSkip", "Boleh dilewati bila", "Skip this step when"},

        {"approverType.role", "Peran", "Role"},
        {"approverType.user", "Orang tertentu", "A specific person"},
        {"approverType.node_manager", "Kepala cabang", "Branch manager"},
        {"approverType.manager", "Atasan", "Manager"},
        {"approverType.department_head", "Kepala bagian", "Department head"},
        {"approverType.custom", "Lainnya", "Other"},

        {"rule.when", "Bila", "When"},
        {"rule.delete", "Hapus aturan", "Delete rule"},
        {"rule.then", "Maka", "Then"},
        {"rule.stepNo", "Langkah ke-", "Step no."},
        {"rule.role", "Peran", "Role"},
        {"rule.detail", "Rincian", "Detail"},
        {"rule.comparison", "Pembanding", "Comparison"},
        {"rule.value", "Nilai", "Value"},

        {"ruleAction.add_step", "tambah langkah", "add a step"},
        {"ruleAction.skip_step", "lewati langkah", "skip a step"},
        {"ruleAction.route_to", "alihkan langkah", "reroute a step"},
        {"ruleAction.require_approver", "tambah penyetuju di langkah", "add an approver to a step"},

        {"operator.eq", "sama dengan", "equals"},
        {"operator.ne", "tidak sama dengan", "does not equal"},
        {"operator.gt", "lebih dari", "more than"},
        {"operator.gte", "minimal", "at least"},
        {"operator.lt", "kurang dari", "less than"},
        {"operator.lte", "maksimal", "at most"},

        {"delegates.period", "%1 s.d. %2", "%1 to %2"},
        {"delegates.allFlows", "Semua alur", "All flows"},
        {"delegates.delete", "Hapus", "Delete"},
        {"delegates.name", "Tunjuk wakil", "Name a delegate"},
        {"delegates.delegate", "Wakil", "Delegate"},
        {"delegates.flow", "Alur", "Flow"},
        {"delegates.from", "Mulai (YYYY-MM-DD)", "From (YYYY-MM-DD)"},
        {"delegates.until", "Sampai (YYYY-MM-DD)", "Until (YYYY-MM-DD)"},
        {"delegates.reason", "Alasan (opsional)", "Reason (optional)"},
        {"delegates.cancel", "Batal", "Cancel"},
        {"delegates.save", "Simpan", "Save"},

        {"approvers.asking", "Meminta menjadi penyetuju", "Asking to become approvers"},
        {"approvers.noAsks", "Tidak ada perangkat yang meminta menjadi penyetuju.", "No devices are asking to become approvers."},
        {"approvers.heading", "Penyetuju", "Approvers"},
        {"approvers.make", "Jadikan penyetuju", "Make approver"},
        {"approvers.roles", "Peran (pisahkan dengan koma)", "Roles (separate with commas)"},
        {"approvers.canCertify", "Boleh mengangkat penyetuju lain", "Can appoint other approvers"},
        {"approvers.cancel", "Batal", "Cancel"},
        {"approvers.save", "Simpan", "Save"},
        {"approvers.prompt", "Jadikan %1 penyetuju", "Make %1 an approver"},
        {"approvers.fingerprint", "Kode kunci: %1", "Key fingerprint: %1"},
        {"approvers.badKey", "Kunci perangkat ini tidak sah.", "This device's key is not valid."},

        {"sheet.asRecorded", "Seperti yang tercatat di kepala toko", "As recorded on the head"},
        {"sheet.approve", "Setujui", "Approve"},
        {"sheet.reject", "Tolak", "Reject"},
        {"sheet.reason", "Alasan", "Reason"},
        {"sheet.comments", "Komentar (opsional)", "Comments (optional)"},
        {"sheet.close", "Tutup", "Close"},
        {"sheet.notWaiting", "Permintaan ini tidak menunggu keputusan Anda.", "This request isn't waiting for your decision."},

        {"name.system", "Sistem", "System"},

        {"kind.leave.request", "Cuti", "Leave"},
        {"kind.expense.claim", "Klaim biaya", "Expense claim"},
        {"kind.pos.saveProduct", "Perubahan produk", "Product change"},
        {"kind.people.setRoles", "Perubahan peran", "Role change"},
        {"kind.attendance.request", "Pengajuan absensi", "Attendance request"},
        {"field.type", "Jenis", "Type"},
        {"field.from", "Mulai", "From"},
        {"field.until", "Sampai", "Until"},
        {"field.days", "Hari", "Days"},
        {"field.reason", "Alasan", "Reason"},
        {"field.amount", "Jumlah", "Amount"},
        {"field.category", "Kategori", "Category"},
        {"field.description", "Keterangan", "Description"},
        {"field.name", "Nama", "Name"},
        {"field.price", "Harga", "Price"},
        {"field.person", "Orang", "Person"},
        {"field.roles", "Peran", "Roles"},
        {"field.kind", "Jenis", "Kind"},
        {"field.punch", "Absen", "Clock event"},
        {"field.at", "Waktu", "When"},
        {"field.minutes", "Menit", "Minutes"},
        {"value.kind.correction", "Koreksi", "Correction"},
        {"value.kind.overtime", "Lembur", "Overtime"},
        {"value.punch.in", "Masuk", "Clock-in"},
        {"value.punch.out", "Pulang", "Clock-out"},
        {"name.head", "Kepala toko", "Head"},
        {"value.yes", "Ya", "Yes"},
        {"value.no", "Tidak", "No"},
    })
{
}

// Gives out the one table that tApproval() reads and that lookup.cpp asks with contains(). Both
// have to go to the same table: isOwnKind(), ownFieldLabel() and ownValue() first test whether a
// key exists and then fetch its text, which holds together only while the test and the fetch see
// the same rows. The rows are thus more than wording. Adding a row such as "kind.stock.adjust"
// would make that method one of the program's own kinds, and its field labels and values would
// then be looked up here before the head's words are used.
const ApprovalStrings& ApprovalStrings::instance()
{
    // Built on the first call and not at program start, so code that runs while other files'
    // static objects are still being set up can already ask for a text. The language makes this
    // first construction happen once even when several threads arrive together: the others wait
    // until the rows are in place. The table is destroyed at program exit, so destructors of
    // static objects that may run after that must not ask for a text. Being const, it needs no
    // lock of its own here for the callers to share the reference.
    static const ApprovalStrings table;
    // A reference, not a copy, so a lookup does not duplicate the rows. It stays valid until
    // program exit, and a caller may keep it. Binding the result to a plain value instead of a
    // reference would ask for a second table.
    return table;
}

// The short way to a text for code that has a key and perhaps some values to put in it. The values
// go in the order of the places in the row: "request.stepOf" is "Step %1 of %2", so the step
// number comes first and the number of steps second, as in {"2", "3"} for step 2 of 3. The
// Indonesian and English texts of a row carry the same places, and a changed row must keep it so,
// because the caller passes one list whatever the language. Keys made from data are tested with
// contains() before they come here; fixed keys such as "name.system" are not, so their rows must
// stay.
QString tApproval(const QString& key, const QStringList& args)
{
    // The key and the values pass through unchanged; choosing the language and filling the places
    // is left to the table's text(). No text is stored here between calls, so a label that is
    // already on screen keeps its wording until its owner asks for it again.
    return ApprovalStrings::instance().text(key, args);
}

} // namespace tarvo::approvals
