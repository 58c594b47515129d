#pragma once

#include "attendance/attendance_ports.h"
#include "attendance/screens/attendance_views.h"
#include "core/container.h"
#include "core/texts.h"
#include "person_ui/list_parts.h"
#include "sync/transport/call_client.h"
#include "testing/run_task.h"
#include "testing/screens/screenshot.h"
#include "ui/app_button.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"
#include "ui/tile_list_view.h"

#include <QApplication>
#include <QCoroTimer>
#include <QHash>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::attendance::testing {

// Switches every text table to a language for the life of the scope.
class InLanguage {
public:
    explicit InLanguage(Language language) : m_before(currentLanguage()) { setLanguage(language); }
    ~InLanguage() { setLanguage(m_before); }

private:
    Language m_before;
};

// The head as the attendance screens meet it: answers by call name (a failure when the answer is
// a CallFailed code in `refuse`), commands recorded and answered from `commandAnswers` or {}.
class FakeBackend final : public AttendanceBackend {
public:
    QHash<QString, Json> answers;
    QHash<QString, QString> refuse; // name -> code
    QHash<QString, Json> commandAnswers;
    std::vector<std::pair<QString, Json>> calls;
    std::vector<std::pair<QString, Json>> commands;
    // Answers to "attendance.punch" in order: none is taken; a code refuses.
    std::vector<std::optional<QString>> punchOutcomes;
    bool manages = true;
    ChangeStream stream;

    QCoro::Task<Json> call(QString name, Json args) override
    {
        calls.emplace_back(name, args);
        return answer(this, name, false);
    }
    QCoro::Task<Json> command(QString name, Json args) override
    {
        commands.emplace_back(name, args);
        return answer(this, name, true);
    }
    ChangeStream* changes() override { return &stream; }
    bool canManage() const override { return manages; }

    std::vector<Json> commandsNamed(const QString& name) const
    {
        std::vector<Json> found;
        for (const auto& [n, args] : commands)
            if (n == name)
                found.push_back(args);
        return found;
    }

private:
    static QCoro::Task<Json> answer(FakeBackend* self, QString name, bool command)
    {
        if (command && name == calls::punch && !self->punchOutcomes.empty()) {
            const std::optional<QString> outcome = self->punchOutcomes.front();
            self->punchOutcomes.erase(self->punchOutcomes.begin());
            if (outcome)
                throw sync::CallFailed(*outcome, QStringLiteral("Refused: ") + *outcome);
            co_return Json::object();
        }
        if (self->refuse.contains(name))
            throw sync::CallFailed(self->refuse.value(name), QStringLiteral("The head says no"));
        if (command)
            co_return self->commandAnswers.value(name, Json::object());
        if (!self->answers.contains(name))
            throw sync::CallFailed(QStringLiteral("unknown"), QStringLiteral("No such call"));
        co_return self->answers.value(name);
    }
};

class MemoryStore final : public KeyValueStore {
public:
    QHash<QString, QString> texts;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        std::optional<QString> text;
        if (texts.contains(key))
            text = texts.value(key);
        co_return text;
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        texts.insert(key, value);
        co_return;
    }
};

// A position source that answers a fixed fix (or none) and counts the readings.
// While `hold` is set, a reading waits (as a real source does for up to its limit).
class FixedPosition final : public PositionSource {
public:
    std::optional<PositionFix> fix;
    int readings = 0;
    bool hold = false;
    QCoro::Task<std::optional<PositionFix>> current() override
    {
        ++readings;
        while (hold) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
        }
        std::optional<PositionFix> answer = fix;
        co_return answer;
    }
};

// A page of the attendance section in an offscreen window, on a section navigator, in a scope that
// binds the fakes.
class PersonScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animations::setInstant(true);
        // The tests read the pages in Indonesian unless they say otherwise, whatever the test
        // before them left.
        m_language.emplace(Language::Indonesian);
        backend = std::make_shared<FakeBackend>();
        store = std::make_shared<MemoryStore>();
        position = std::make_shared<FixedPosition>();
    }
    void TearDown() override
    {
        ui::dismissSnackbar();
        m_window.reset();
        m_scope.reset();
        tarvo::testing::processEvents();
        ui::Animations::setInstant(false);
        m_language.reset();
    }

    template <typename Page>
    Page* show(QSize size = QSize(1280, 800), theme::Brightness brightness = theme::Brightness::light, bool withPosition = true)
    {
        m_window.reset();
        m_scope = std::make_unique<Container>(std::vector<Override>{
            attendanceBackendProvider.overrideWithValue(backend),
            attendanceStoreProvider.overrideWithValue(store),
            positionSourceProvider.overrideWithValue(std::make_shared<PositionSourceRef>(withPosition ? position : nullptr))});
        auto* page = new Page(*m_scope);
        auto* navigator = new ui::SectionNavigator(page);
        m_window = std::make_unique<tarvo::testing::OffscreenPage>(navigator, size, brightness);
        settle();
        return page;
    }
    ui::SectionNavigator* navigator() const { return static_cast<ui::SectionNavigator*>(m_window->page()); }
    QWidget* window() const { return m_window->window(); }
    tarvo::testing::OffscreenPage& offscreen() { return *m_window; }

    void settle(int rounds = 8)
    {
        for (int i = 0; i < rounds; ++i) {
            tarvo::testing::processEvents();
            QApplication::processEvents();
        }
        if (m_window)
            m_window->settle();
    }
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return m_window->window()->findChild<T*>(name);
    }
    template <typename T = QWidget>
    QList<T*> findAll(const QString& name) const
    {
        QList<T*> shown;
        for (T* w : m_window->window()->findChildren<T*>(name))
            if (w->isVisibleTo(m_window->window()))
                shown.append(w);
        return shown;
    }
    // The tiles of the record list `list` whose keys begin with `prefix`; the text of its row
    // `key` (a heading or a note) when asked by key.
    QList<ui::TileRowRef> listTiles(const QString& list, const QString& prefix) const
    {
        auto* view = find<ui::TileListView>(list);
        return view ? person_ui::tilesWithPrefix(view, prefix) : QList<ui::TileRowRef>();
    }
    QString listRowText(const QString& list, const QString& key) const
    {
        auto* view = find<ui::TileListView>(list);
        const std::optional<int> row = view ? view->keyedModel()->rowOf(key) : std::nullopt;
        return row ? view->keyedModel()->index(*row).data().toString() : QString();
    }
    QStringList tileTitles(const QString& name = QStringLiteral("punch-tile")) const
    {
        QStringList titles;
        for (auto* tile : findAll<ui::ListTile>(name))
            titles << tile->title();
        return titles;
    }
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    QString toast() const
    {
        auto* card = ui::currentSnackbar();
        return card ? card->message() : QString();
    }

    std::shared_ptr<FakeBackend> backend;
    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<FixedPosition> position;

private:
    std::optional<InLanguage> m_language;
    std::unique_ptr<Container> m_scope;
    std::unique_ptr<tarvo::testing::OffscreenPage> m_window;
};

// A punch as the head lists it.
inline Json punchJson(const QString& id, const QString& kind, const QString& at, Json flags = Json::array(),
                      const QString& via = QStringLiteral("shop"))
{
    return Json{{"id", id},   {"person", "person-sari"}, {"kind", kind},  {"at", at},
                {"received", at}, {"via", via},          {"flags", flags}};
}

} // namespace tarvo::attendance::testing
