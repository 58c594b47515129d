/*
 * Drives the claims page, the claim form, the receipt dialog and everyone's claims against a fake
 * backend. A test sets what the fake answers to a named call, acts on the widgets as a user would,
 * lets events settle, and then checks the texts shown and the calls recorded. makeContainer has to
 * run first, as it makes the backend, the picker and the container that pages are built from.
 * Receipt pictures are decoded on real worker threads, so tests that need the outcome wait for a
 * state with a time limit instead of only settling.
 */
#include "expense/expense_backend.h"
#include "expense/screens/claim_form.h"
#include "expense/screens/expense_page.h"
#include "expense/screens/receipt_dialog.h"

#include "core/base64.h"
#include "testing/screens/feature_screen_fixture.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/picture_view.h"
#include "ui/suggestion_field.h"

#include "testing/pictures/test_pictures.h"
#include "ui/overlay_host.h"
#include "ui/tile_list_view.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QImage>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

using namespace tarvo;
using namespace tarvo::expense;
using tarvo::testing::FakeFeaturePort;
using tarvo::testing::headRefusal;
using tarvo::testing::parsedJson;
using tarvo::testing::SentToHead;

namespace {

using FakeExpense = FakeFeaturePort<ExpenseBackend>;

// The two claims differ in what decides a row: c1 is pending and has a receipt, so its row gets an
// action; c2 is approved with a payment time, so it reads as paid, and has no receipt.
const char* kMine = R"([
  {"id": "c1", "day": "2025-05-05", "amount": 12500, "category": "Parkir", "status": "pending", "receipt": true},
  {"id": "c2", "day": "2025-05-06", "amount": 250000, "category": "Makan", "status": "approved", "paid_at": "2025-05-09T02:00:00Z"}
])";

// Two of the four are to pay, a and d, being approved and unpaid: 50000 + 25000 = 75000. A null
// paid_at, as in d, counts as not paid. b is still pending and has no name, so its person id is
// shown instead; c is paid already.
const char* kEveryone = R"([
  {"id": "a", "person": "p1", "name": "Sari", "day": "2025-05-01", "amount": 50000, "category": "Transport", "status": "approved", "receipt": true},
  {"id": "b", "person": "p2", "day": "2025-05-02", "amount": 20000, "category": "Makan", "status": "pending"},
  {"id": "c", "person": "p3", "name": "Budi", "day": "2025-05-03", "amount": 10000, "category": "Pulsa", "status": "approved", "paid_at": "2025-05-04"},
  {"id": "d", "person": "p1", "name": "Sari", "day": "2025-05-04", "amount": 25000, "category": "Parkir", "status": "approved", "paid_at": null}
])";

// One flat colour is enough, as the tests look only at the format and the size of what is decoded.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray jpegBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Holds what a test shares with the pages: the fake backend to script and inspect, the picker, the
// photo the next pick gives, and the container that overrides the providers with them.
class ExpenseScreensTest : public tarvo::testing::FeatureScreenTest {
protected:
    // `manage` decides whether the page offers everyone's claims. The picker is bound in either
    // case, but without `withPicker` its function stays empty, and the form then leaves out the
    // receipt row.
    void makeContainer(bool manage = true, bool withPicker = false)
    {
        backend = std::make_shared<FakeExpense>(manage);
        // Default answers by call name. Whatever is not listed, such as sending a claim, gets an
        // empty object, which the screens take as success. Tests replace this function to script
        // refusals or other data.
        backend->answer = [](const SentToHead& s) -> Json {
            if (s.name == QLatin1String("expense.me"))
                return parsedJson(kMine);
            if (s.name == QLatin1String("expense.claims"))
                return parsedJson(kEveryone);
            if (s.name == QLatin1String("files.put"))
                return parsedJson(R"({"hash": "h-1"})");
            // The 40 by 60 size is what the dialog tests expect back; it is far under the limit
            // for shown receipts, so no shrinking changes it.
            if (s.name == QLatin1String("expense.receipt"))
                return Json{{"mime", "image/png"}, {"data", base64::encode(pngBytes(QSize(40, 60)))}};
            return Json::object();
        };
        picker = std::make_shared<ReceiptPicker>();
        if (withPicker) {
            // The lambda reads `photo` at each pick, so a test can change it between two picks. It
            // is no coroutine itself: it hands a copy to a static one, whose frame owns its
            // parameter and depends neither on this closure nor on the fixture.
            picker->pick = [this](QObject*) -> QCoro::Task<std::optional<ReceiptPhoto>> { return pickedPhoto(photo); };
        }
        container = std::make_unique<Container>(std::vector<Override>{
            expenseBackendProvider.overrideWithValue(std::shared_ptr<ExpenseBackend>(backend)),
            receiptPickerProvider.overrideWithValue(picker)});
    }
    static QCoro::Task<std::optional<ReceiptPhoto>> pickedPhoto(std::optional<ReceiptPhoto> photo) { co_return photo; }

    // Waits until the top receipt dialog shows something other than its spinner.
    bool receiptShown()
    {
        // Gives up after 20 seconds but returns as soon as the load has ended. It looks at the top
        // dialog only, so an earlier dialog must be closed before the next one is waited for.
        return QTest::qWaitFor([this] {
            auto* dialog = topPanel<ReceiptDialog>();
            return dialog && dialog->showing() != ReceiptDialog::Showing::loading;
        }, 20000);
    }

    // Gives null when no form came up, which the callers assert against before using it.
    ClaimForm* openForm(ExpensePage* page)
    {
        page->newButton()->activate();
        tarvo::testing::processEvents(10);
        return tarvo::testing::topPanelIn<ClaimForm>(page);
    }

    std::shared_ptr<FakeExpense> backend;
    std::shared_ptr<ReceiptPicker> picker;
    // What the next pick gives; empty stands for a user who picked nothing.
    std::optional<ReceiptPhoto> photo;
    std::unique_ptr<Container> container;
};

} // namespace

TEST_F(ExpenseScreensTest, PageListsClaimsWithTheirReceiptButtons)
{
    makeContainer(false);
    auto* page = show(new ExpensePage(*container));
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("Claims"));
    EXPECT_EQ(page->newButton()->label(), QStringLiteral("New claim"));
    // The container was made without the right to manage, so there is no way from here to
    // everyone's claims.
    EXPECT_EQ(page->everyoneButton(), nullptr);
    ASSERT_NE(page->content(), nullptr);
    const QList<ui::TileRowRef> rows = page->content()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title(), QStringLiteral("Rp 12.500 \u00B7 Parkir"));
    EXPECT_EQ(rows[0].subtitle(), QStringLiteral("5 May 2025 \u00B7 Waiting for approval"));
    EXPECT_EQ(rows[1].subtitle(), QStringLiteral("6 May 2025 \u00B7 Paid"));
    // c2 has no receipt, and a row on this page has an action only for opening one.
    EXPECT_FALSE(page->content()->rows()[1].hasAction());
    ASSERT_EQ(page->content()->rows()[0].action(), QStringLiteral("Receipt"));

    // The receipt opens in its dialog; its picture is decoded on a worker.
    page->content()->rows()[0].activateAction();
    ASSERT_TRUE(receiptShown());
    auto* dialog = topPanel<ReceiptDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(backend->named(QStringLiteral("expense.receipt")).at(0).args, parsedJson(R"({"id": "c1"})"));
    EXPECT_EQ(dialog->showing(), ReceiptDialog::Showing::picture);
    EXPECT_EQ(dialog->picture()->image().size(), QSize(40, 60));
}

// Runs the dialog through each outcome a stored receipt can have, then checks two of the messages
// in Indonesian. What counts is the content's first bytes, not the type the answer names.
TEST_F(ExpenseScreensTest, ReceiptDialogShowsOnlyJpegOrPngAndSaysWhyOtherwise)
{
    makeContainer();
    auto* page = show(new QWidget);
    const struct {
        // A function and not a value, because one case has to throw as a refused call does.
        std::function<Json()> answer;
        ReceiptDialog::Showing showing;
        // Empty for the cases that show a picture: the line's text is then never set.
        const char* line;
    } cases[] = {
        {[] { return parsedJson(R"({"mime": "application/pdf", "data": "JVBERi0="})"); }, ReceiptDialog::Showing::pdf,
         "This receipt is a PDF."},
        {[]() -> Json { throw headRefusal("closed", "The link is closed"); }, ReceiptDialog::Showing::failed,
         "Couldn't open the receipt."},
        {[] { return Json("no map"); }, ReceiptDialog::Showing::failed, "Couldn't open the receipt."},
        {[] { return Json{{"mime", "image/gif"}, {"data", base64::encode(QByteArray("GIF89a..."))}}; },
         ReceiptDialog::Showing::failed, "Couldn't open the receipt."},
        // A JPEG's first bytes but no picture behind them.
        {[] { return Json{{"mime", "image/jpeg"}, {"data", base64::encode(QByteArray("\xFF\xD8\xFF\x00\x01", 5))}}; },
         ReceiptDialog::Showing::failed, "Couldn't open the receipt."},
        // Pictures whose headers declare more than a photo may have: refused before decoding.
        {[] { return Json{{"mime", "image/jpeg"}, {"data", base64::encode(tarvo::testing::hugeProgressiveJpeg())}}; },
         ReceiptDialog::Showing::tooLarge, "This receipt's picture is too large to show."},
        {[] { return Json{{"mime", "image/png"}, {"data", base64::encode(tarvo::testing::pngDeclaring(20000, 20000))}}; },
         ReceiptDialog::Showing::tooLarge, "This receipt's picture is too large to show."},
        // A PNG named a JPEG: only the format its bytes name is decoded.
        {[] { return Json{{"mime", "image/jpeg"}, {"data", base64::encode(pngBytes(QSize(30, 20)))}}; },
         ReceiptDialog::Showing::picture, ""},
        {[] { return Json{{"mime", "image/png"}, {"data", base64::encode(jpegBytes(QSize(3000, 1200)))}}; },
         ReceiptDialog::Showing::picture, ""},
    };
    for (const auto& c : cases) {
        // The reference is to an element of `cases`, which outlives the loop, and the answer is
        // replaced before the next dialog opens.
        backend->answer = [&c](const SentToHead&) { return c.answer(); };
        // Not awaited: the task ends only when the dialog closes, and the test has to look at the
        // dialog before that.
        fireAndForget(showReceiptDialog(page, backend, QStringLiteral("c1")), QStringLiteral("receipt"));
        ASSERT_TRUE(receiptShown()) << c.line;
        auto* dialog = topPanel<ReceiptDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->showing(), c.showing) << c.line;
        // Matters for the JPEG of 3000 by 1200, which has to come down to 1600 by about 640 or
        // less. Cases without a picture have an empty image, which passes trivially.
        const QSize shown = dialog->picture()->image().size();
        EXPECT_LE(std::max(shown.width(), shown.height()), kReceiptShownLongSide);
        EXPECT_EQ(dialog->line()->text(), QString::fromUtf8(c.line));
        // Without this the next receiptShown would find the old dialog, whose load has long ended,
        // and return at once.
        ui::dismissEnclosingRoute(dialog);
        settle();
    }
    setLanguage(Language::Indonesian);
    backend->answer = [](const SentToHead&) -> Json { throw headRefusal("invalid", "No such claim"); };
    fireAndForget(showReceiptDialog(page, backend, QStringLiteral("c1")), QStringLiteral("receipt"));
    ASSERT_TRUE(receiptShown());
    EXPECT_EQ(topPanel<ReceiptDialog>()->line()->text(), QStringLiteral("Struk tidak bisa dibuka."));
    ui::dismissEnclosingRoute(topPanel<ReceiptDialog>());
    settle();
    backend->answer = [](const SentToHead&) {
        return Json{{"mime", "image/jpeg"}, {"data", base64::encode(tarvo::testing::hugeProgressiveJpeg())}};
    };
    fireAndForget(showReceiptDialog(page, backend, QStringLiteral("c1")), QStringLiteral("receipt"));
    ASSERT_TRUE(receiptShown());
    EXPECT_EQ(topPanel<ReceiptDialog>()->line()->text(), QStringLiteral("Gambar struk ini terlalu besar untuk ditampilkan."));
}

// Holds the decoder back with semaphores to look at the time in between: first the dialog must go
// on showing its spinner while the worker is busy, then a dialog deleted during the decoding must
// not be touched by the result.
TEST_F(ExpenseScreensTest, TheStoredPictureIsDecodedOnAWorkerAndALateResultIsDropped)
{
    makeContainer();
    auto* page = show(new QWidget);
    // A decoder that says where it runs and waits until the test lets it finish.
    QSemaphore started;
    QSemaphore finish;
    // Atomic because the worker writes it and the test's thread reads it.
    std::atomic<QThread*> ranOn = nullptr;
    // Captures the test's locals by reference, so no decoding may still be running when the test
    // returns. `started` tells the test that the worker is in here, `finish` lets it go on.
    const ReceiptPictureDecoder held = [&](const QByteArray& bytes, const QByteArray& format) {
        ranOn = QThread::currentThread();
        started.release();
        // With a time limit, so that a test that fails before releasing it does not block the
        // worker for good.
        finish.tryAcquire(1, 20000);
        return decodeReceiptPicture(bytes, format);
    };
    auto* dialog = new ReceiptDialog(backend, QStringLiteral("c1"), page, held);
    dialog->show();
    // The head's answer is read, then the picture waits on its worker while the screen goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.available() > 0; }, 20000));
    EXPECT_NE(ranOn.load(), QThread::currentThread());
    settle();
    // The worker is still held, so after settling the spinner is the only right state; a picture
    // here would mean that the screen had not waited for the decoder.
    EXPECT_EQ(dialog->showing(), ReceiptDialog::Showing::loading);
    finish.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->showing() != ReceiptDialog::Showing::loading; }, 20000));
    EXPECT_EQ(dialog->showing(), ReceiptDialog::Showing::picture);
    EXPECT_EQ(dialog->picture()->image().size(), QSize(40, 60));

    // Closed while its picture decodes: the result goes nowhere (the sanitizer build fails on a
    // result shown in a dialog that has gone).
    started.acquire(started.available());
    // The count in `started` was drained just before, so the wait below can be met only by this
    // second dialog's decoder and not by the first one's.
    auto* second = new ReceiptDialog(backend, QStringLiteral("c1"), page, held);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.available() > 0; }, 20000));
    // Deleted while its decoder is held, which clears the weak pointer that the load checks after
    // the wait.
    delete second;
    finish.release();
    // First the worker has to end, then settling delivers its result to the waiting load, which
    // finds no dialog and stops. Without both steps the test could pass before the late result had
    // arrived.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    settle();
    EXPECT_EQ(dialog->showing(), ReceiptDialog::Showing::picture);
}

TEST_F(ExpenseScreensTest, ClaimFormReadsTheAmountAndTheCategory)
{
    makeContainer();
    auto* page = show(new ExpensePage(*container));
    ClaimForm* form = openForm(page);
    ASSERT_NE(form, nullptr);
    // Without a picker there is no receipt row.
    EXPECT_EQ(form->receiptRow(), nullptr);
    // Sending needs both an amount that can be read and a category that is not blank; the steps
    // below break one of the two at a time or both.
    EXPECT_FALSE(form->sendButton()->isEnabled());

    form->amountField()->setText(QStringLiteral("Rp 12.500"));
    // The helper line repeats the amount as it was understood, so it is empty for text such as
    // "abc" that gives none.
    EXPECT_EQ(form->amountField()->helperText(), QStringLiteral("Rp 12.500"));
    form->categoryField()->setText(QStringLiteral("   "));
    // The amount is good here, so it is the category of spaces alone that keeps the button off.
    EXPECT_FALSE(form->sendButton()->isEnabled());
    form->amountField()->setText(QStringLiteral("abc"));
    EXPECT_TRUE(form->amountField()->helperText().isEmpty());
    form->categoryField()->setText(QStringLiteral("Phone"));
    EXPECT_EQ(form->categoryField()->offered(), QStringList{QStringLiteral("Phone credit")});
    form->categoryField()->setText(QString());
    // An empty field offers the whole list; typing narrows it, as "Phone" did to one entry above.
    EXPECT_EQ(form->categoryField()->offered().size(), 6);
    form->categoryField()->setText(QStringLiteral(" Phone"));
    // The amount still reads "abc", so a good category alone is not enough.
    EXPECT_FALSE(form->sendButton()->isEnabled());
    form->amountField()->setText(QStringLiteral("0"));
    // Zero counts as an amount: only text that cannot be read as one blocks sending.
    EXPECT_TRUE(form->sendButton()->isEnabled());

    // The day: up to 92 days back, never after today.
    form->dayRow()->activate();
    settle();
    auto* picker = topPanel<ui::DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate::currentDate().addDays(-92));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate::currentDate());
    // The earliest day allowed, so the limit itself is shown to be included and to reach the head
    // unchanged.
    picker->choose(QDate::currentDate().addDays(-92));
    picker->confirmButton()->activate();
    settle();
    EXPECT_EQ(form->day(), QDate::currentDate().addDays(-92));

    form->sendButton()->activate();
    settle();
    const QList<SentToHead> claims = backend->named(QStringLiteral("expense.claim"));
    ASSERT_EQ(claims.size(), 1);
    // Without a photo nothing is stored first, and the claim leaves out the receipt field
    // altogether instead of sending an empty one.
    EXPECT_TRUE(backend->named(QStringLiteral("files.put")).isEmpty());
    const Json& args = claims[0].args;
    EXPECT_EQ(args.at("day"), json::toUtf8Strict(QDate::currentDate().addDays(-92).toString(Qt::ISODate)));
    EXPECT_EQ(args.at("amount"), 0);
    // Sent just as typed, with its leading space: blank text is refused, but other text is not
    // trimmed.
    EXPECT_EQ(args.at("category"), " Phone");
    EXPECT_EQ(args.at("note"), "");
    EXPECT_FALSE(args.contains("receipt"));
    EXPECT_EQ(topRoute(), nullptr);
}

TEST_F(ExpenseScreensTest, AClaimWithAPhotoStoresItFirstAndARefusalKeepsTheForm)
{
    makeContainer(true, true);
    // The length is given because the bytes are no plain text: four escaped ones and the five
    // letters of "photo" make 9, which base64 turns into the 12 characters checked below, without
    // padding.
    photo = ReceiptPhoto{QByteArray("\xFF\xD8\xFF\xE0photo", 9), QStringLiteral("image/jpeg")};
    auto* page = show(new ExpensePage(*container));
    ClaimForm* form = openForm(page);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->receiptRow(), nullptr);
    EXPECT_EQ(form->receiptRow()->title(), QStringLiteral("Receipt photo"));
    form->receiptRow()->activate();
    settle();
    EXPECT_EQ(form->receiptRow()->title(), QStringLiteral("Receipt attached"));
    // Nothing picked the next time keeps the photo.
    photo.reset();
    // `photo` is empty now, as after a cancelled choice; the form must keep the one it already
    // has.
    form->receiptRow()->activate();
    settle();
    ASSERT_TRUE(form->photo().has_value());

    form->amountField()->setText(QStringLiteral("45.000"));
    form->categoryField()->setText(QStringLiteral("Parkir"));
    // Storing the photo succeeds and only the claim itself is refused, so the refusal comes after
    // the last step of sending.
    backend->answer = [](const SentToHead& s) -> Json {
        if (s.name == QLatin1String("files.put"))
            return parsedJson(R"({"hash": "h-1"})");
        if (s.name == QLatin1String("expense.me"))
            return Json::array();
        throw headRefusal("invalid", "Claims are closed this month");
    };
    // The page has already sent calls of its own to fill its list, so the order is checked from
    // this count on.
    const qsizetype before = backend->sent.size();
    form->sendButton()->activate();
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("Claims are closed this month"));
    // The very same form, not a new one, with its text kept and its button on again, so the user
    // can correct the claim and resend it.
    ASSERT_EQ(topPanel<ClaimForm>(), form);
    EXPECT_TRUE(form->sendButton()->isEnabled());
    EXPECT_EQ(form->amountField()->text(), QStringLiteral("45.000"));
    // The member's claims are counted, the photo stored, then the claim sent.
    ASSERT_EQ(backend->sent.size(), before + 3);
    EXPECT_EQ(backend->sent[before].name, QStringLiteral("expense.me"));
    EXPECT_EQ(backend->sent[before + 1].name, QStringLiteral("files.put"));
    EXPECT_EQ(backend->sent[before + 1].args, parsedJson(R"({"mime": "image/jpeg", "data": "/9j/4HBob3Rv"})"));
    EXPECT_EQ(backend->sent[before + 2].args.at("receipt"), "h-1");
    // The five are day, amount, category, note and receipt.
    EXPECT_EQ(backend->sent[before + 2].args.size(), 5u);

    // A refusal leaves no doubt: sent again, the photo stored again.
    backend->answer = [](const SentToHead& s) -> Json {
        if (s.name == QLatin1String("expense.me"))
            return Json::array();
        return s.name == QLatin1String("files.put") ? parsedJson(R"({"hash": "h-1"})") : Json::object();
    };
    form->sendButton()->activate();
    settle();
    const QList<SentToHead> claims = backend->named(QStringLiteral("expense.claim"));
    ASSERT_EQ(claims.size(), 2);
    // One from the refused attempt and one from this: the hash of the first is not used again, and
    // the two claims still carry the same arguments.
    EXPECT_EQ(backend->named(QStringLiteral("files.put")).size(), 2);
    EXPECT_EQ(claims[1].args, claims[0].args);
    EXPECT_EQ(topRoute(), nullptr);
}

TEST_F(ExpenseScreensTest, EveryonesClaimsGatherWhatIsToPay)
{
    makeContainer();
    auto* page = show(new ExpensePage(*container));
    ASSERT_NE(page->everyoneButton(), nullptr);
    page->everyoneButton()->activate();
    settle();
    // The button opens a page in the navigator, not an overlay, so the current page is asked for
    // and cast; the cast gives null for another page.
    auto* admin = qobject_cast<ExpenseAdminPage*>(navigator->current());
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(admin->content(), nullptr);
    EXPECT_EQ(admin->appBar()->title(), QStringLiteral("Everyone's claims"));
    ExpenseAdminContent* content = admin->content();
    EXPECT_FALSE(content->toPayHeading().isEmpty());
    // The static text is checked by itself too, so that a wrong heading can be told apart from a
    // wrong sum.
    EXPECT_EQ(ExpenseAdminContent::toPayText(2, 75000), QStringLiteral("To pay: 2 \u00B7 Rp 75.000"));
    EXPECT_EQ(content->toPayHeading(), QStringLiteral("To pay: 2 \u00B7 Rp 75.000"));
    const QList<ui::TileRowRef> toPay = content->toPayRows();
    ASSERT_EQ(toPay.size(), 2);
    EXPECT_EQ(toPay[0].title(), QStringLiteral("Sari \u00B7 Rp 50.000"));
    // This is claim d, whose null paid_at keeps it among those to pay.
    EXPECT_EQ(toPay[1].subtitle(), QStringLiteral("4 May 2025 \u00B7 Parkir \u00B7 Approved, not paid yet"));
    EXPECT_EQ(toPay[0].action(), QStringLiteral("Mark as paid"));
    const QList<ui::TileRowRef> others = content->otherRows();
    ASSERT_EQ(others.size(), 2);
    // The claim without a name falls back to its person id, p2.
    EXPECT_EQ(others[0].title(), QStringLiteral("p2 \u00B7 Rp 20.000"));
    EXPECT_EQ(others[1].subtitle(), QStringLiteral("3 May 2025 \u00B7 Pulsa \u00B7 Paid"));
    EXPECT_FALSE(others[1].hasAction());

    // Paying is asked first, naming the claim; cancelling sends nothing.
    const auto dialogButton = [this](const char* name) {
        // Null when no dialog is open, or when it has no button of that name.
        auto* dialog = topPanel<ui::AppDialog>();
        return dialog ? dialog->findChild<ui::AppButton*>(QString::fromLatin1(name)) : nullptr;
    };
    content->toPayRows()[1].activateAction();
    settle();
    ASSERT_NE(topPanel<ui::AppDialog>(), nullptr);
    EXPECT_EQ(topPanel<ui::AppDialog>()->findChild<ui::AppText*>(QStringLiteral("app-dialog-title"))->text(),
              QStringLiteral("Mark as paid?"));
    EXPECT_EQ(topPanel<ui::AppDialog>()->findChild<ui::AppText*>(QStringLiteral("app-dialog-message"))->text(),
              QStringLiteral("The claim Sari \u00B7 Rp 25.000 will be recorded as paid. This can't be undone here."));
    // The question alone must send nothing, which the empty list of markPaid calls shows.
    dialogButton("app-dialog-cancel")->activate();
    settle();
    EXPECT_TRUE(backend->named(QStringLiteral("expense.markPaid")).isEmpty());

    // A payment that waits for the owner says so; an empty answer says nothing.
    backend->answer = [](const SentToHead& s) -> Json {
        // A "pending" field means that the payment was not made yet but waits for an approval, and
        // the user has to be told so.
        return s.name == QLatin1String("expense.markPaid") ? parsedJson(R"({"pending": "apr-1"})") : parsedJson(kEveryone);
    };
    content->toPayRows()[1].activateAction();
    settle();
    dialogButton("app-dialog-confirm")->activate();
    settle();
    EXPECT_EQ(backend->named(QStringLiteral("expense.markPaid")).at(0).args, parsedJson(R"({"id": "d"})"));
    EXPECT_EQ(snackbarText(), QStringLiteral("Waiting for the owner's approval before it's paid."));
    // Taken away by hand, so that the check for an empty snackbar further down speaks of the
    // second payment only.
    ui::dismissSnackbar();
    backend->answer = [](const SentToHead& s) -> Json {
        return s.name == QLatin1String("expense.markPaid") ? Json() : parsedJson(kEveryone);
    };
    content->toPayRows()[0].activateAction();
    settle();
    dialogButton("app-dialog-confirm")->activate();
    settle();
    EXPECT_EQ(backend->named(QStringLiteral("expense.markPaid")).size(), 2);
    EXPECT_TRUE(snackbarText().isEmpty());

    // A row with a receipt opens it; one without does nothing.
    others[0].activate();
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    toPay[0].activate();
    settle();
    // Only the dialog's presence is checked: the fake now answers the receipt call with the list
    // of claims, which is no receipt.
    EXPECT_NE(topPanel<ReceiptDialog>(), nullptr);

    setLanguage(Language::Indonesian);
    EXPECT_EQ(ExpenseAdminContent::toPayText(2, 75000), QStringLiteral("2 untuk dibayar \u00B7 Rp 75.000"));
}

TEST_F(ExpenseScreensTest, NoClaimsAtAll)
{
    makeContainer();
    backend->answer = [](const SentToHead&) { return Json::array(); };
    auto* admin = show(new ExpenseAdminPage(backend));
    ASSERT_NE(admin->content(), nullptr);
    EXPECT_TRUE(admin->content()->showsEmptyLine());
    EXPECT_TRUE(admin->content()->toPayHeading().isEmpty());
    // An object where a list is expected: the reload that notify sets off must end in the error
    // state and not pass for an empty list.
    backend->answer = [](const SentToHead&) { return parsedJson(R"({"claims": []})"); };
    backend->stream.notify();
    settle();
    EXPECT_EQ(admin->view()->showing(), ui::WatchedView::Showing::error);
}

TEST_F(ExpenseScreensTest, PagesAndFormsFitAtPersonSizes)
{
    const auto prepare = [this] {
        // The right to manage follows the language, so the claims page is laid out with the button
        // for everyone's claims in English and without it otherwise.
        makeContainer(currentLanguage() == Language::English, true);
        photo = ReceiptPhoto{QByteArray("\xFF\xD8\xFF", 3), QStringLiteral("image/jpeg")};
    };
    tarvo::testing::checkPersonLayouts(QStringLiteral("claims-page"), prepare, [this] { return new ExpensePage(*container); });
    tarvo::testing::checkPersonLayouts(QStringLiteral("claims-form"), prepare, [this] { return new ExpensePage(*container); },
                                       [this](QWidget* page) {
                                           ClaimForm* form = openForm(static_cast<ExpensePage*>(page));
                                           // The assertion leaves only this lambda, so the fields
                                           // below are not touched when there is no form.
                                           ASSERT_NE(form, nullptr);
                                           form->amountField()->setText(QStringLiteral("125000"));
                                           form->categoryField()->setText(QStringLiteral("Transport"));
                                       });
    tarvo::testing::checkPersonLayouts(QStringLiteral("claims-admin"), prepare,
                                       [this] { return new ExpenseAdminPage(backend); });
    // The dialog needs no claims page beneath it; a bare widget serves as the context it opens
    // over.
    tarvo::testing::checkPersonLayouts(QStringLiteral("claims-receipt"), prepare, [] { return new QWidget; },
                                       [this](QWidget* page) {
                                           fireAndForget(showReceiptDialog(page, backend, QStringLiteral("c1")),
                                                         QStringLiteral("receipt"));
                                       });
}

TEST_F(ExpenseScreensTest, AClaimAddedAtTheTopOfEveryonesClaimsDoesNotMoveTheRowInFocus)
{
    makeContainer();
    // Shared with the answer function, so the number can change later while the function stays in
    // place.
    auto claims = std::make_shared<int>(60);
    backend->answer = [claims](const SentToHead& s) -> Json {
        Json list = Json::array();
        if (s.name != QLatin1String("expense.claims"))
            return list;
        // Counts down, so the list runs from c60 to c1, and a 61st claim comes in at the top.
        // Every third claim is approved, 20 of the 60, and none is paid; 61 is no multiple of
        // three, so the new claim is pending and does not add to those to pay.
        for (int i = *claims; i > 0; --i)
            list.push_back(Json{{"id", "c" + std::to_string(i)}, {"person", "p1"}, {"day", "2025-05-05"},
                                {"amount", 1000 * i}, {"category", "Parkir"}, {"status", i % 3 ? "pending" : "approved"}});
        return list;
    };
    auto* admin = show(new ExpenseAdminPage(container->readShared(expenseBackendProvider)));
    ASSERT_NE(admin->content(), nullptr);
    // The callback is the reload itself: one claim more, a notification, and time for the new list
    // to arrive.
    tarvo::testing::expectFocusedRowStaysOnReload(admin->content()->list(), [&] {
        *claims = 61;
        backend->stream.notify();
        settle();
    });
}

TEST_F(ExpenseScreensTest, ClaimListsFitWithNoneOneAndAThousandClaims)
{
    // No claims gives the empty line, one the shortest list, and a thousand a list far longer than
    // any screen, with amounts up to 12500000.
    for (const int count : {0, 1, 1000}) {
        const auto prepare = [this, count] {
            makeContainer(currentLanguage() == Language::English);
            backend->answer = [count](const SentToHead&) -> Json {
                Json list = Json::array();
                // The remainders mix the kinds of row. Of 1000 claims, the 250 multiples of four
                // are pending; those to pay are approved and have no payment time, so they are the
                // multiples of three that are not multiples of four: 333 - 83 = 250. A single
                // claim is approved and paid, with no receipt.
                for (int i = count; i > 0; --i)
                    list.push_back(Json{{"id", "c" + std::to_string(i)}, {"person", "p1"}, {"name", "Sari Wulandari"},
                                        {"day", "2025-05-05"}, {"amount", 12500 * i}, {"category", "Transport"},
                                        {"status", i % 4 ? "approved" : "pending"}, {"receipt", i % 2 == 0},
                                        {"paid_at", i % 3 ? Json("2025-05-06T01:00:00Z") : Json()}});
                return list;
            };
        };
        // The count is part of the name, which keeps the three runs apart. The fake answers any
        // call with the same list, so it serves this page and everyone's claims alike.
        tarvo::testing::checkPersonLayouts(QStringLiteral("claims-page-rows-%1").arg(count), prepare,
                                           [this] { return new ExpensePage(*container); });
        tarvo::testing::checkPersonLayouts(QStringLiteral("claims-admin-rows-%1").arg(count), prepare,
                                           [this] { return new ExpenseAdminPage(backend); });
    }
}
