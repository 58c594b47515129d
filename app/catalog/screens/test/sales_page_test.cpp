/*
 * Drives the sales page through a fake catalog and reads back what it shows. Tests set
 * `catalog->report`, the function that answers a report request, before opening the page, since
 * opening already asks for a report. Requests are logged in `catalog->reportsAsked` as pairs of
 * branch and day, so the tests can check both the question sent and the text drawn. After a button
 * press, a notice on `catalog->stream` or a language switch, settle() has to run before the page
 * is read.
 */
#include "catalog/screens/branch_picker.h"
#include "catalog/screens/sales_page.h"
#include "catalog_fixture.h"
#include "sync/transport/frame_channel.h"

#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_empty_state.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/tile_list_view.h"

#include <QComboBox>
#include <QTimeZone>

using namespace tarvo;
using namespace tarvo::catalog;
using namespace tarvo::catalog::testing;

namespace {

// Builds a report whose money figures are fixed rather than summed: the total stays 15000, which
// matches 10000 cash plus 5000 qris, whatever `sales` is. The sale count and the list of sales do
// agree, as both follow `sales`.
SalesReport reportWith(int sales, int tops, QMap<QString, qint64> byMethod = {{"cash", 10000}, {"qris", 5000}})
{
    SalesReport report;
    report.saleCount = sales;
    report.total = 15000;
    report.byMethod = std::move(byMethod);
    for (int i = 0; i < tops; ++i)
        report.topProducts.append(TopProduct{QStringLiteral("Produk %1").arg(i + 1), 10 - i});
    // Sale times are one minute apart, S-1 at 09:05 UTC and S-3 at 09:07. The minute is 5 + i, so
    // the time is valid only up to 55 sales.
    for (int i = 0; i < sales; ++i)
        report.sales.append(SaleSummary{QStringLiteral("S-%1").arg(i + 1),
                                        QDateTime(QDate(2026, 3, 1), QTime(9, 5 + i), QTimeZone::utc()).toLocalTime(),
                                        QStringLiteral("Sari"), QStringLiteral("cash"), 5000});
    return report;
}

class SalesPageTest : public CatalogScreenTest {
protected:
    SalesPage* openPage()
    {
        // The page gets a function for today's date that reads the `today` field, so the tests
        // don't depend on the real clock.
        page = show(new SalesPage(*container, [this] { return today; }));
        return page;
    }
    // Null when the company has no branches, so only tests with a branch may go through view().
    SalesReportView* view() const { return page->reportView(); }
    QString textOf(const QString& name) const
    {
        auto* text = view()->findChild<ui::AppText*>(name);
        return text ? text->text() : QStringLiteral("(none)");
    }
    static QStringList titlesOf(const QList<ui::TileRowRef>& rows)
    {
        QStringList titles;
        for (const ui::TileRowRef& row : rows)
            titles << row.title();
        return titles;
    }

    QDate today = QDate(2026, 3, 1);
    // The page opened last. openPage() must run before view() or textOf() is used.
    SalesPage* page = nullptr;
};

TEST_F(SalesPageTest, OpensOnTodayAndStepsByCalendarDay)
{
    catalog->report = [](const QString&, const QDate&) { return reportWith(0, 0); };
    openPage();
    ASSERT_EQ(catalog->reportsAsked.size(), 1);
    EXPECT_EQ(catalog->reportsAsked.last(), std::make_pair(QStringLiteral("b1"), today));
    EXPECT_EQ(view()->dayText()->text(), QStringLiteral("Sunday, 1 March 2026"));
    EXPECT_FALSE(view()->nextButton()->isEnabled());
    EXPECT_FALSE(view()->todayButton()->isEnabled());
    view()->previousButton()->activate();
    settle();
    EXPECT_EQ(catalog->reportsAsked.last().second, QDate(2026, 2, 28));
    EXPECT_TRUE(view()->nextButton()->isEnabled());
    EXPECT_TRUE(view()->todayButton()->isEnabled());
    view()->nextButton()->activate();
    settle();
    EXPECT_EQ(view()->day(), today);
    EXPECT_FALSE(view()->nextButton()->isEnabled());
    EXPECT_FALSE(view()->todayButton()->isEnabled());
    // Three presses without settling between them: the day goes back two steps to 27 February and
    // then to today, and the last request logged must be the one for today.
    view()->previousButton()->activate();
    view()->previousButton()->activate();
    view()->todayButton()->activate();
    settle();
    EXPECT_EQ(catalog->reportsAsked.last().second, today);
}

TEST_F(SalesPageTest, ShowsTheHeadsFiguresWithZeroForAMissingMethod)
{
    catalog->report = [](const QString&, const QDate&) { return reportWith(3, 8); };
    openPage();
    EXPECT_EQ(textOf(QStringLiteral("sales-total")), QStringLiteral("Rp15.000"));
    EXPECT_EQ(textOf(QStringLiteral("sales-count")), QStringLiteral("Transactions: 3"));
    EXPECT_EQ(textOf(QStringLiteral("sales-method-cash")), QStringLiteral("Cash Rp10.000"));
    // reportWith() gives no amount for card, so the page has to fill in zero rather than leave the
    // line out.
    EXPECT_EQ(textOf(QStringLiteral("sales-method-card")), QStringLiteral("Card Rp0"));
    EXPECT_EQ(textOf(QStringLiteral("sales-method-qris")), QStringLiteral("QRIS Rp5.000"));
    // The report carries eight products and the page lists the first five.
    EXPECT_EQ(titlesOf(view()->bestSellerRows()), (QStringList{"Produk 1", "Produk 2", "Produk 3", "Produk 4", "Produk 5"}));
    EXPECT_EQ(view()->bestSellerRows().at(0).trailing(), QStringLiteral("10 sold"));
    EXPECT_EQ(titlesOf(view()->saleRows()), (QStringList{"S-1", "S-2", "S-3"}));
    const ui::TileRowRef first = view()->saleRows().at(0);
    // The expected time goes through the same change from UTC to local time as the sale, so the
    // test holds in whatever time zone it runs: 09:05 UTC is 16:05 at UTC+7.
    const QString clock = QDateTime(QDate(2026, 3, 1), QTime(9, 5), QTimeZone::utc()).toLocalTime().time().toString(
        QStringLiteral("HH:mm"));
    EXPECT_EQ(first.subtitle(), clock + QStringLiteral(" \u00B7 Sari \u00B7 Cash"));
    EXPECT_EQ(first.trailing(), QStringLiteral("Rp5.000"));
}

TEST_F(SalesPageTest, ASalesPaymentMethodReadsAsItsLabelInEachLanguage)
{
    struct Case {
        const char* method;
        Language language;
        const char* shown;
    };
    // "voucher" has no label of its own and is shown as the raw method name.
    const Case cases[] = {
        {"cash", Language::English, "Cash"},   {"cash", Language::Indonesian, "Tunai"},
        {"card", Language::English, "Card"},   {"card", Language::Indonesian, "Kartu"},
        {"qris", Language::Indonesian, "QRIS"}, {"voucher", Language::English, "voucher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        setLanguage(c.language);
        catalog->report = [&c](const QString&, const QDate&) {
            SalesReport report = reportWith(1, 0);
            report.sales[0].method = QString::fromLatin1(c.method);
            return report;
        };
        openPage();
        ASSERT_FALSE(view()->saleRows().isEmpty());
        const QString subtitle = view()->saleRows().at(0).subtitle();
        EXPECT_TRUE(subtitle.endsWith(QStringLiteral(" \u00B7 ") + QString::fromUtf8(c.shown))) << subtitle.toStdString();
    }
    setLanguage(Language::English);
}

TEST_F(SalesPageTest, NoSalesSaysSoEvenWithTopProductsAndSalesWithoutTopsKeepTheHeading)
{
    // The sale count decides: with none, the three products in the report are ignored and their
    // heading goes too.
    catalog->report = [](const QString&, const QDate&) { return reportWith(0, 3); };
    openPage();
    EXPECT_EQ(view()->noSalesLine(), QStringLiteral("No sales today yet."));
    EXPECT_TRUE(view()->bestSellerRows().isEmpty());
    EXPECT_TRUE(view()->bestSellersHeading().isEmpty());

    catalog->report = [](const QString&, const QDate&) { return reportWith(2, 0); };
    // The page stays open and a change notice makes it fetch the new report, so this also shows
    // the empty-day line giving way to the heading.
    catalog->stream.notify();
    settle();
    EXPECT_EQ(view()->bestSellersHeading(), QStringLiteral("Best sellers"));
    EXPECT_TRUE(view()->bestSellerRows().isEmpty());
    EXPECT_TRUE(view()->noSalesLine().isEmpty());
}

TEST_F(SalesPageTest, ANoticeReloadsTheDayShownAndABranchChangeKeepsIt)
{
    catalog->report = [](const QString&, const QDate&) { return reportWith(1, 1); };
    openPage();
    // Moves off today, so that a reload of the day shown can be told from a reset to today.
    view()->previousButton()->activate();
    settle();
    catalog->stream.notify();
    settle();
    EXPECT_EQ(catalog->reportsAsked.last(), std::make_pair(QStringLiteral("b1"), QDate(2026, 2, 28)));
    QComboBox* select = page->branchPicker()->dropDown();
    select->setCurrentIndex(1);
    // Qt emits activated() only when a user picks an entry, not from setCurrentIndex(), so the
    // test sends it by hand.
    Q_EMIT select->activated(1);
    settle();
    EXPECT_EQ(catalog->reportsAsked.last(), std::make_pair(QStringLiteral("b2"), QDate(2026, 2, 28)));
}

TEST_F(SalesPageTest, AFailedReportIsToldInWords)
{
    catalog->failFetches = true;
    openPage();
    EXPECT_EQ(view()->failureText()->text(), QStringLiteral("Not allowed: Only an owner or an admin may do this"));
    EXPECT_FALSE(view()->failureText()->text().contains(QStringLiteral("CallFailed")));
}

TEST_F(SalesPageTest, AHeadOutOfReachPromisesNoRetryOfItsOwn)
{
    // The return type is spelled out because a body that only throws would be deduced as void and
    // not fit the function type.
    catalog->report = [](const QString&, const QDate&) -> SalesReport {
        throw sync::SocketError(QStringLiteral("No head found"));
    };
    openPage();
    EXPECT_EQ(view()->failureText()->text(), QStringLiteral("Can't reach the head. Try again once it's connected."));
    // The next change notice asks again.
    catalog->report = [](const QString&, const QDate&) { return reportWith(1, 1); };
    catalog->stream.notify();
    settle();
    EXPECT_FALSE(view()->failureText()->isVisibleTo(view()));
}

TEST_F(SalesPageTest, ACompanyWithoutBranchesShowsWhy)
{
    // With no branch there is nothing to ask about, so the page shows its empty state in place of
    // the report view and sends no request.
    catalog->branchList.clear();
    openPage();
    EXPECT_NE(page->noBranches(), nullptr);
    EXPECT_EQ(page->reportView(), nullptr);
    EXPECT_TRUE(catalog->reportsAsked.isEmpty());
}

TEST_F(SalesPageTest, TheLongDateInIndonesian)
{
    setLanguage(Language::Indonesian);
    openPage();
    EXPECT_TRUE(view()->dayText()->text().contains(QStringLiteral("Maret 2026"))) << view()->dayText()->text().toStdString();
    EXPECT_TRUE(view()->dayText()->text().startsWith(QStringLiteral("Minggu"))) << view()->dayText()->text().toStdString();
}

} // namespace

namespace {

// What the sales page says, read from the screen: its bar, day row, figures and lists.
QStringList salesTexts(SalesPage* page)
{
    SalesReportView* view = page->reportView();
    const auto textOf = [view](const char* name) {
        auto* text = view->findChild<ui::AppText*>(QString::fromLatin1(name));
        // A hidden text counts as empty, so the list holds what a reader can see and not what a
        // hidden widget still carries.
        return text && text->isVisibleTo(view) ? text->text() : QString();
    };
    QStringList texts{page->appBar()->title(), view->todayButton()->label(), view->previousButton()->accessibleName(),
                      view->nextButton()->accessibleName(), view->dayText()->text(), textOf("sales-label"),
                      textOf("sales-count"), textOf("sales-method-cash"), textOf("sales-method-card"),
                      textOf("sales-failure"), view->bestSellersHeading(), view->noSalesLine(), view->list()->accessibleName()};
    // Only the parts that hold translated words are taken: "10 sold" here, and below the subtitle
    // with the payment label. The titles are data and don't change.
    for (const ui::TileRowRef& row : view->bestSellerRows())
        texts << row.trailing();
    for (const ui::TileRowRef& row : view->saleRows())
        texts << row.subtitle();
    return texts;
}

} // namespace

TEST_F(SalesPageTest, EveryTextFollowsALanguageSwitchWhileThePageIsShown)
{
    struct Case {
        const char* name;
        std::function<SalesReport()> report;
    };
    const Case cases[] = {
        {"sales", [] { return reportWith(2, 2); }},
        {"no sales", [] { return reportWith(0, 0); }},
        {"failure", []() -> SalesReport { throw sync::SocketError(QStringLiteral("No head found")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLanguage(Language::English);
        catalog->report = [&c](const QString&, const QDate&) { return c.report(); };
        openPage();
        const QStringList english = salesTexts(page);
        setLanguage(Language::Indonesian);
        settle();
        const QStringList indonesian = salesTexts(page);
        // Built afresh in Indonesian, the page says the same.
        SalesPage* shownBefore = page;
        // openPage() overwrites `page`, so the first page is kept in `shownBefore` and put back
        // afterwards. It is that page which has to follow the switch back to English.
        openPage();
        EXPECT_EQ(indonesian, salesTexts(page));
        page = shownBefore;
        // Without this, the comparison above would also pass if no text were translated at all.
        EXPECT_NE(indonesian, english);
        EXPECT_TRUE(indonesian.contains(QStringLiteral("Penjualan")));
        EXPECT_TRUE(indonesian.contains(QStringLiteral("Hari ini")));
        // Back again: what it said first, and no report asked for again.
        const qsizetype asked = catalog->reportsAsked.size();
        setLanguage(Language::English);
        settle();
        EXPECT_EQ(salesTexts(page), english);
        EXPECT_EQ(catalog->reportsAsked.size(), asked);
    }
}

TEST_F(SalesPageTest, ACompanyWithoutBranchesSaysWhyInTheLanguageShown)
{
    catalog->branchList.clear();
    setLanguage(Language::English);
    openPage();
    ASSERT_NE(page->noBranches(), nullptr);
    const QString english = page->noBranches()->message();
    setLanguage(Language::Indonesian);
    settle();
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("Penjualan"));
    EXPECT_EQ(page->noBranches()->title(), QStringLiteral("Penjualan"));
    EXPECT_TRUE(page->noBranches()->message().startsWith(QStringLiteral("Perusahaan ini belum punya cabang")));
    setLanguage(Language::English);
    settle();
    EXPECT_EQ(page->noBranches()->message(), english);
}
