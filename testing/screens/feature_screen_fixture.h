#pragma once

// What the screens' tests of the staff-record features (leave, expense, news) share: a port that
// records what it is sent and answers from a function, and a shown window with a container that
// binds the feature's provider to it.

#include "core/async.h"
#include "core/change_stream.h"
#include "core/container.h"
#include "core/json.h"
#include "core/texts.h"
#include "sync/transport/call_client.h"
#include "theme/app_theme.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"
#include "ui/tile_list_view.h"

#include "testing/run_task.h"
#include "testing/screens/screenshot.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvo::testing {

// One call or command a screen sent.
struct SentToHead {
    QString kind; // "call" or "command"
    QString name;
    Json args;
};

// A feature port (any port with call, command, changes and canManage) for the screens' tests: it
// records what is sent and answers from `answer`, which may throw a failure. The answers to a
// held name wait until release().
template <class Port>
class FakeFeaturePort : public Port {
public:
    using Answer = std::function<Json(const SentToHead&)>;

    explicit FakeFeaturePort(bool manage = true) : manage(manage) {}

    QCoro::Task<Json> call(QString name, Json args) override
    {
        return respond(SentToHead{QStringLiteral("call"), std::move(name), std::move(args)});
    }
    QCoro::Task<Json> command(QString name, Json args) override
    {
        return respond(SentToHead{QStringLiteral("command"), std::move(name), std::move(args)});
    }
    ChangeStream* changes() override { return &stream; }
    bool canManage() const override { return manage; }

    QList<SentToHead> named(const QString& name) const
    {
        QList<SentToHead> out;
        for (const SentToHead& s : sent) {
            if (s.name == name)
                out.append(s);
        }
        return out;
    }
    void hold(const QString& name) { held = name; }
    void release()
    {
        held.clear();
        if (gate)
            gate->set();
        gate.reset();
        processEvents(10);
    }

    bool manage;
    Answer answer;
    QList<SentToHead> sent;
    ChangeStream stream;
    QString held;
    std::shared_ptr<AsyncEvent> gate;

private:
    QCoro::Task<Json> respond(SentToHead s)
    {
        sent.append(s);
        std::shared_ptr<AsyncEvent> wait;
        if (!held.isEmpty() && s.name == held) {
            if (!gate)
                gate = std::make_shared<AsyncEvent>();
            wait = gate;
        }
        return answerLater(this, std::move(s), std::move(wait));
    }
    static QCoro::Task<Json> answerLater(FakeFeaturePort* self, SentToHead s, std::shared_ptr<AsyncEvent> wait)
    {
        if (wait)
            co_await wait->wait();
        co_return self->answer ? self->answer(s) : Json::object();
    }
};

inline Json parsedJson(const char* text)
{
    return json::parse(std::string_view(text));
}

inline sync::CallFailed headRefusal(const char* code, const char* message)
{
    return sync::CallFailed(QString::fromUtf8(code), QString::fromUtf8(message));
}

// The panel of the top overlay in the window of `inside`, when it is a W.
template <typename W>
W* topPanelIn(QWidget* inside)
{
    ui::OverlayRoute* route = ui::OverlayHost::of(inside->window())->topRoute();
    return route ? qobject_cast<W*>(route->panel()) : nullptr;
}

// A shown window at person mode's larger size, light theme, instant animations, in English.
class FeatureScreenTest : public ::testing::Test {
protected:
    FeatureScreenTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        host = new QWidget;
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = std::make_unique<OffscreenPage>(host, QSize(1280, 800));
    }
    ~FeatureScreenTest() override
    {
        ui::dismissSnackbar();
        screen.reset();
        processEvents();
        ui::Animations::setInstant(false);
        setLanguage(Language::English);
    }

    QWidget* window() const { return screen->window(); }

    // Puts `page` in the window as the root of a section navigator.
    template <typename W>
    W* show(W* page)
    {
        navigator = new ui::SectionNavigator(page);
        host->layout()->addWidget(navigator);
        settle();
        return page;
    }
    void settle() { screen->settle(); }
    ui::OverlayRoute* topRoute() const { return ui::OverlayHost::of(window())->topRoute(); }
    template <typename W>
    W* topPanel() const
    {
        ui::OverlayRoute* route = topRoute();
        return route ? qobject_cast<W*>(route->panel()) : nullptr;
    }
    QString snackbarText() const
    {
        auto* bar = ui::currentSnackbar();
        return bar ? bar->message() : QString();
    }

    std::unique_ptr<OffscreenPage> screen;
    QWidget* host = nullptr;
    ui::SectionNavigator* navigator = nullptr;
};

// Focuses a row in the middle of `list`, scrolled to the middle of the view, then runs `reload`
// (which has the head answer with a row more at the top and tells the page): the focused row
// keeps its key, its focus and its place on the screen, and the list's model passes Qt's model
// tester throughout.
inline void expectFocusedRowStaysOnReload(ui::TileListView* list, const std::function<void()>& reload)
{
    ASSERT_NE(list, nullptr);
    const int middle = list->model()->rowCount() / 2;
    ASSERT_GT(middle, 0);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(middle, 0));
    list->scrollTo(list->currentIndex(), QAbstractItemView::PositionAtCenter);
    processEvents();
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    const QString key = list->keyedModel()->keyAt(middle);
    const int top = list->visualRect(list->currentIndex()).top();
    const int rows = list->model()->rowCount();
    // The model is checked through the reload too.
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    reload();
    ASSERT_EQ(list->model()->rowCount(), rows + 1);
    EXPECT_EQ(list->keyedModel()->keyAt(list->currentIndex().row()), key);
    EXPECT_EQ(list->currentIndex().row(), middle + 1);
    EXPECT_EQ(list->visualRect(list->currentIndex()).top(), top);
}

// Shows a page (and, when asked, what it opens) at person mode's sizes in both themes and both
// languages, fails on clipped or overlapping controls, and writes each picture when
// TARVO_SCREENSHOT_DIR is set. `prepare` sets the port up for each look (the language is set).
inline void checkPersonLayouts(const QString& name, const std::function<void()>& prepare,
                               const std::function<QWidget*()>& build, const std::function<void(QWidget* page)>& open = {},
                               const QString& allowed = {})
{
    for (const auto& size : kPersonSizes) {
        for (const auto& look : kTillLooks) {
            setLanguage(look.language);
            prepare();
            OffscreenPage shown(new ui::SectionNavigator(build()), size.size, look.brightness);
            if (open) {
                open(static_cast<ui::SectionNavigator*>(shown.page())->current());
                shown.settle();
            }
            const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) + QString::fromLatin1(look.suffix);
            shown.render();
            // A dialog's body scrolls where the window is too low for it, and a floating button
            // stands over its list on purpose.
            QString pattern = QStringLiteral("^(?!tarvo::ui::FitScrollArea#form-dialog-scroll is cut)(?!.*-dialog is cut)(?!.*-form is cut)"
                                             "(?!.* overlaps tarvo::ui::ExtendedFab)(?!tarvo::ui::ExtendedFab.* overlaps)");
            if (!allowed.isEmpty())
                pattern += QStringLiteral("(?!") + allowed + QStringLiteral(")");
            const QStringList problems = layoutProblems(shown.window()).filter(QRegularExpression(pattern));
            EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n" << problems.join(QLatin1Char('\n')).toStdString();
            const QStringList unreadable = contrastProblems(shown.window(), shown.render());
            EXPECT_TRUE(unreadable.isEmpty()) << label.toStdString() << ":\n" << unreadable.join(QLatin1Char('\n')).toStdString();
            shown.saveIfAsked(label);
            ui::dismissSnackbar();
        }
    }
    setLanguage(Language::English);
}

} // namespace tarvo::testing
