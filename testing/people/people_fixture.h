#pragma once

#include "people/people_backend.h"
#include "people/person.h"

#include "core/async.h"
#include "core/container.h"
#include "core/texts.h"
#include "sync/transport/call_client.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"

#include "testing/run_task.h"
#include "testing/screens/screenshot.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace tarvo::people::testing {

// One call or command the screens sent.
struct Sent {
    QString kind; // "call" or "command"
    QString name;
    Json args;
};

// A people port for the screens' tests: it records what is sent and answers from `answer`
// (which may throw a failure). A held name's answers wait until release().
class FakePeopleBackend : public PeopleBackend {
public:
    using Answer = std::function<Json(const Sent&)>;

    explicit FakePeopleBackend(bool manage = true) : manage(manage) {}

    QCoro::Task<Json> call(QString name, Json args = Json::object()) override
    {
        return respond(Sent{QStringLiteral("call"), std::move(name), std::move(args)});
    }
    QCoro::Task<Json> command(QString name, Json args) override
    {
        return respond(Sent{QStringLiteral("command"), std::move(name), std::move(args)});
    }
    ChangeStream* changes() override { return &stream; }
    bool canManage() const override { return manage; }

    QList<Sent> commands() const
    {
        QList<Sent> out;
        for (const Sent& s : sent) {
            if (s.kind == QLatin1String("command"))
                out.append(s);
        }
        return out;
    }
    int callsOf(const QString& name) const
    {
        int n = 0;
        for (const Sent& s : sent)
            n += s.name == name ? 1 : 0;
        return n;
    }
    // Holds the answers to `name` until release().
    void hold(const QString& name) { held = name; }
    void release()
    {
        held.clear();
        if (gate)
            gate->set();
        gate.reset();
        tarvo::testing::processEvents(10);
    }

    bool manage;
    Answer answer;
    QList<Sent> sent;
    ChangeStream stream;
    QString held;
    std::shared_ptr<AsyncEvent> gate;

private:
    QCoro::Task<Json> respond(Sent s)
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
    static QCoro::Task<Json> answerLater(FakePeopleBackend* self, Sent s, std::shared_ptr<AsyncEvent> wait)
    {
        if (wait)
            co_await wait->wait();
        co_return self->answer ? self->answer(s) : Json::object();
    }
};

inline Json parsed(const char* text)
{
    return json::parse(std::string_view(text));
}

inline sync::CallFailed refused(const char* code, const char* message)
{
    return sync::CallFailed(QString::fromUtf8(code), QString::fromUtf8(message));
}

// A shown window (person mode's larger size, light theme) with instant animations, in English,
// with a container whose people port is the fake.
class PeopleScreenTest : public ::testing::Test {
protected:
    PeopleScreenTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        host = new QWidget;
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = std::make_unique<tarvo::testing::OffscreenPage>(host, QSize(1280, 800));
    }
    ~PeopleScreenTest() override
    {
        ui::dismissSnackbar();
        screen.reset();
        tarvo::testing::processEvents();
        ui::Animations::setInstant(false);
        setLanguage(Language::English);
    }

    void makeContainer(bool manage = true)
    {
        backend = std::make_shared<FakePeopleBackend>(manage);
        container = std::make_unique<Container>(
            std::vector<Override>{peopleBackendProvider.overrideWithValue(backend)});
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
    // The guard's message on the screen now, if any.
    QString snackbarText() const
    {
        auto* bar = ui::currentSnackbar();
        return bar ? bar->message() : QString();
    }

    std::shared_ptr<FakePeopleBackend> backend;
    std::unique_ptr<Container> container;
    std::unique_ptr<tarvo::testing::OffscreenPage> screen;
    QWidget* host = nullptr;
    ui::SectionNavigator* navigator = nullptr;
};

} // namespace tarvo::people::testing
