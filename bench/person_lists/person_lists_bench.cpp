// Person mode's long lists as a company meets them after a year or two: the news feed, everyone's
// leave and everyone's claims with 1,000 and 10,000 rows, each shown for the first time and
// reloaded after a change notice (one row added at the top, one row changed). The pages are the
// real ones over a port that answers at once; beside each, a bare QListView with Qt's default
// delegate shows the same rows' titles in the same run, so the ratio can be read. Both run on the
// offscreen platform; every iteration ends with the window painted.
#include "core/change_stream.h"
#include "core/container.h"
#include "expense/screens/expense_page.h"
#include "leave/screens/leave_admin_page.h"
#include "news/screens/announcements_page.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/watched.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

using namespace tarvo;

namespace {

// A feature port whose answers are ready at once, from `answer`.
template <class Port>
class InstantPort : public Port {
public:
    // Must be set before the page makes its first call, as an empty std::function throws when
    // invoked; portFor fills it before handing the port out.
    std::function<Json(const QString& name)> answer;
    // Lives inside the port, and changes() gives out a plain pointer to it, so the port has to
    // outlive whoever listens.
    ChangeStream stream;

    // Nothing is awaited, so the task is already finished when the caller gets it and no link
    // delay enters the timings. The request's payload is ignored: the name alone picks the answer.
    QCoro::Task<Json> call(QString name, Json) override { co_return answer(name); }
    QCoro::Task<Json> command(QString, Json) override { co_return Json::object(); }
    ChangeStream* changes() override { return &stream; }
    bool canManage() const override { return true; }
};

enum class ListKind { news, leave, claims };

// The head's answer with `rows` records; `generation` 1 has one record more at the top and the
// status of another changed.
Json answerOf(ListKind kind, int rows, int generation)
{
    Json list = Json::array();
    const int total = rows + generation;
    for (int n = 0; n < total; ++n) {
        // Ids count down to 0, so a record keeps its id in both generations and only the top one
        // is new. With 1,000 rows, generation 0 runs from 999 to 0 and generation 1 from 1000 to
        // 0.
        const int id = total - 1 - n; // newest first
        const bool changed = generation > 0 && id == rows / 2;
        switch (kind) {
        case ListKind::news:
            // The pin follows the newest post: with 1,000 rows it sits on post-999 in generation 0
            // and moves to post-1000 in generation 1.
            list.push_back(Json{{"id", "post-" + std::to_string(id)},
                                {"read", changed || id % 3 != 0},
                                {"pinned", id == total - 1},
                                {"title", "Kabar nomor " + std::to_string(id) + ": jadwal, stok dan hal lain yang perlu diketahui"},
                                {"body", "Isi kabar"},
                                {"authorName", id % 2 ? "Ana" : "Budi"},
                                {"publishedAt", "2025-05-05T02:00:00Z"}});
            break;
        case ListKind::leave:
            // With 1,000 rows the changed record is id 500. It divides by 5, so it is pending in
            // generation 0 and approved in generation 1. The 40 people repeat through the list.
            list.push_back(Json{{"id", "leave-" + std::to_string(id)},
                                {"person", "person-" + std::to_string(id % 40)},
                                {"name", "Orang " + std::to_string(id % 40)},
                                {"type", id % 4 ? "annual" : "sick"},
                                {"start", "2025-05-05"},
                                {"end", "2025-05-06"},
                                {"half_days", 4},
                                {"status", changed ? "approved" : (id % 5 ? "approved" : "pending")}});
            break;
        case ListKind::claims:
            // Here id 500 leaves 3 when divided by 7, so it is approved at first and rejected in
            // generation 1. Amounts cycle from 1000 to 90000: id 89 gives 90000 and id 90 gives
            // 1000 again.
            list.push_back(Json{{"id", "claim-" + std::to_string(id)},
                                {"person", "person-" + std::to_string(id % 40)},
                                {"name", "Orang " + std::to_string(id % 40)},
                                {"day", "2025-05-05"},
                                {"amount", 1000 * (id % 90 + 1)},
                                {"category", "Parkir"},
                                {"status", changed ? "rejected" : (id % 7 ? "approved" : "pending")},
                                {"paid_at", id % 7 == 1 ? Json() : Json("2025-05-06T01:00:00Z")},
                                {"receipt", id % 2 == 0}});
            break;
        }
    }
    // Only the news answer is wrapped in an object; the other two are bare arrays. titlesOf undoes
    // this same difference, so the two must change together.
    if (kind == ListKind::news)
        return Json{{"posts", std::move(list)}};
    return list;
}

// The answers are made once, outside the timed part: a page gets a copy, as from the link.
const Json& cachedAnswer(ListKind kind, int rows, int generation)
{
    // A std::map never moves its entries, so references returned earlier stay valid when answers
    // for other sizes are added.
    static std::map<std::tuple<int, int, int>, Json> made;
    const auto key = std::make_tuple(int(kind), rows, generation);
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, answerOf(kind, rows, generation)).first;
    return found->second;
}

// The ids match the "type" values that answerOf writes into the leave rows.
const Json kTypes = Json::array({Json{{"id", "annual"}, {"name", "Cuti tahunan"}, {"days_per_year", 12}},
                                 Json{{"id", "sick"}, {"name", "Sakit"}, {"days_per_year", 0}}});

// The rows' titles for the bare list, as the pages read them.
QStringList titlesOf(ListKind kind, const Json& answer)
{
    QStringList titles;
    // Both branches are const Json lvalues, so this binds to the cached answer without copying its
    // thousands of rows.
    const Json& list = kind == ListKind::news ? answer.at("posts") : answer;
    for (const Json& row : list) {
        const char* key = kind == ListKind::news ? "title" : "name";
        titles.append(QString::fromStdString(row.at(key).get<std::string>()));
    }
    return titles;
}

std::unique_ptr<QWidget> themedWindow(int width)
{
    // Pages and bare lists share this window, with the same theme, height and zero margins, so
    // both paint the same area. Callers add their widget through the window's layout, which makes
    // the window its owner.
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::light());
    window->resize(width, 800);
    return window;
}

// One page over its instant port; the port lives as long as the page.
struct ShownPage {
    std::unique_ptr<QWidget> window;
    // Borrowed from the page inside the window; it dangles once the window is reset.
    ui::WatchedView* view = nullptr;
    // Picks the generation later calls will answer with. It does not tell the page, which hears of
    // a change only through notify.
    std::function<void(int generation)> answerWith;
    std::function<void()> notify;
    // Held as void so that one struct fits all three port types; the shared_ptr still deletes the
    // port as its real type.
    std::shared_ptr<void> port;
    // Set for news only, whose page finds its port through a provider. The other pages take the
    // port directly and leave this null.
    std::unique_ptr<Container> container;
};

template <class Port>
std::shared_ptr<InstantPort<Port>> portFor(ListKind kind, int rows, ShownPage& page)
{
    auto port = std::make_shared<InstantPort<Port>>();
    // Shared by the two lambdas below, so a later answerWith changes what the port already in use
    // replies. Neither captures the ShownPage itself, so it can be returned by value.
    auto generation = std::make_shared<int>(0);
    port->answer = [kind, rows, generation](const QString& name) {
        // The side questions are picked out by name first, since any other name gets the list.
        if (name == QLatin1String("leave.types"))
            return kTypes;
        if (name == QLatin1String("announcements.unread"))
            return Json(0);
        // The lambda returns Json by value, so this copies the cached answer and the page can't
        // alter it.
        return cachedAnswer(kind, rows, *generation);
    };
    page.answerWith = [generation](int g) { *generation = g; };
    InstantPort<Port>* raw = port.get();
    page.notify = [raw] { raw->stream.notify(); };
    page.port = port;
    return port;
}

void settle(ShownPage& page)
{
    // Events run once before the first check: just after a notice the view may still show its old
    // content and not yet be loading, which would end the wait too early. There is no time limit,
    // so the page has to reach content.
    do {
        QCoreApplication::processEvents();
    } while (page.view->isLoading() || page.view->showing() != ui::WatchedView::Showing::content);
    // repaint() draws at once, where update() would only queue the drawing and could leave it
    // outside the iteration.
    page.window->repaint();
}

ShownPage showPage(ListKind kind, int rows, int width)
{
    ShownPage page;
    page.window = themedWindow(width);
    switch (kind) {
    case ListKind::news: {
        auto port = portFor<news::AnnouncementsBackend>(kind, rows, page);
        // Made before the page, which is built from it, and kept on the heap so its address stays
        // the same when the ShownPage is returned.
        page.container = std::make_unique<Container>(std::vector<Override>{
            news::announcementsBackendProvider.overrideWithValue(std::shared_ptr<news::AnnouncementsBackend>(port))});
        auto* feed = new news::AnnouncementsPage(*page.container);
        page.view = feed->view();
        page.window->layout()->addWidget(feed);
        break;
    }
    case ListKind::leave: {
        auto port = portFor<leave::LeaveBackend>(kind, rows, page);
        auto* admin = new leave::LeaveAdminPage(port);
        page.view = admin->requestsView();
        page.window->layout()->addWidget(admin);
        break;
    }
    case ListKind::claims: {
        auto port = portFor<expense::ExpenseBackend>(kind, rows, page);
        auto* admin = new expense::ExpenseAdminPage(port);
        page.view = admin->view();
        page.window->layout()->addWidget(admin);
        break;
    }
    }
    page.window->show();
    settle(page);
    return page;
}

void BM_PageFirstShow(benchmark::State& state, ListKind kind)
{
    const int rows = int(state.range(0));
    const int width = int(state.range(1));
    for (auto _ : state) {
        ShownPage page = showPage(kind, rows, width);
        // Taking the window down and running the events this leaves queued is kept off the clock.
        state.PauseTiming();
        page.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_PageReload(benchmark::State& state, ListKind kind)
{
    const int rows = int(state.range(0));
    // The first show happens before the loop, so only reloads are timed.
    ShownPage page = showPage(kind, rows, int(state.range(1)));
    int generation = 0;
    for (auto _ : state) {
        // Alternates 1, 0, 1 and so on: the top row is added in one iteration and removed in the
        // next, so the list never grows past rows + 1.
        generation = 1 - generation;
        // The new answer must be in place before the notice, or the page could reload the old one.
        page.answerWith(generation);
        page.notify();
        settle(page);
    }
}

// The floor: a bare list of the rows' titles.
void BM_BareListFirstShow(benchmark::State& state, ListKind kind)
{
    const int rows = int(state.range(0));
    const QStringList titles = titlesOf(kind, cachedAnswer(kind, rows, 0));
    for (auto _ : state) {
        auto window = themedWindow(int(state.range(1)));
        auto* list = new QListView;
        auto* model = new QStringListModel(list);
        list->setModel(model);
        window->layout()->addWidget(list);
        // Filled after the view is attached, so the view handles the model's reset within the
        // timed part.
        model->setStringList(titles);
        window->show();
        QCoreApplication::processEvents();
        window->repaint();
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_BareListReload(benchmark::State& state, ListKind kind)
{
    const int rows = int(state.range(0));
    // Both title lists are built ahead, so the loop does not time reading them out of Json.
    const QStringList answers[] = {titlesOf(kind, cachedAnswer(kind, rows, 0)), titlesOf(kind, cachedAnswer(kind, rows, 1))};
    auto window = themedWindow(int(state.range(1)));
    auto* list = new QListView;
    auto* model = new QStringListModel(list);
    list->setModel(model);
    window->layout()->addWidget(list);
    model->setStringList(answers[0]);
    window->show();
    QCoreApplication::processEvents();
    int generation = 0;
    for (auto _ : state) {
        generation = 1 - generation;
        // setStringList resets the whole model, so the bare list starts over on all rows though
        // only a few differ.
        model->setStringList(answers[generation]);
        QCoreApplication::processEvents();
        window->repaint();
    }
}

void sizes(benchmark::internal::Benchmark* b, bool narrow)
{
    // The first argument is read back as range(0), the rows, and the second as range(1), the
    // window's width. With narrow this makes four runs, without it two.
    for (int rows : {1000, 10000}) {
        b->Args({rows, 1280});
        if (narrow)
            b->Args({rows, 480});
    }
    b->Unit(benchmark::kMillisecond)->Iterations(5);
}

// Apply takes a function of the benchmark alone, so this and wide() each fix the flag for sizes.
void wideAndNarrow(benchmark::internal::Benchmark* b)
{
    sizes(b, true);
}

void wide(benchmark::internal::Benchmark* b)
{
    sizes(b, false);
}

} // namespace

// Pays the process's one-time costs (fonts, styles, the theme) before anything is measured.
void BM_WarmUp(benchmark::State& state)
{
    for (auto _ : state) {
        ShownPage page = showPage(ListKind::news, 10, 1280);
        benchmark::DoNotOptimize(page.view);
    }
}
// Benchmarks run in the order they are registered, so this one has to stay first. A filter that
// leaves it out shifts the one-time costs to the first benchmark that does run.
BENCHMARK(BM_WarmUp)->Iterations(3)->Unit(benchmark::kMillisecond);

// Each page benchmark is followed by its bare twin with the same label and sizes, so
// BM_PageFirstShow/news/1000/480 is read against BM_BareListFirstShow/news/1000/480. Keep both on
// the same Apply function.
BENCHMARK_CAPTURE(BM_PageFirstShow, news, ListKind::news)->Apply(wideAndNarrow);
BENCHMARK_CAPTURE(BM_BareListFirstShow, news, ListKind::news)->Apply(wideAndNarrow);
BENCHMARK_CAPTURE(BM_PageReload, news, ListKind::news)->Apply(wide);
BENCHMARK_CAPTURE(BM_BareListReload, news, ListKind::news)->Apply(wide);
BENCHMARK_CAPTURE(BM_PageFirstShow, everyones_leave, ListKind::leave)->Apply(wide);
BENCHMARK_CAPTURE(BM_BareListFirstShow, everyones_leave, ListKind::leave)->Apply(wide);
BENCHMARK_CAPTURE(BM_PageReload, everyones_leave, ListKind::leave)->Apply(wide);
BENCHMARK_CAPTURE(BM_BareListReload, everyones_leave, ListKind::leave)->Apply(wide);
BENCHMARK_CAPTURE(BM_PageFirstShow, everyones_claims, ListKind::claims)->Apply(wide);
BENCHMARK_CAPTURE(BM_BareListFirstShow, everyones_claims, ListKind::claims)->Apply(wide);
BENCHMARK_CAPTURE(BM_PageReload, everyones_claims, ListKind::claims)->Apply(wide);
BENCHMARK_CAPTURE(BM_BareListReload, everyones_claims, ListKind::claims)->Apply(wide);
