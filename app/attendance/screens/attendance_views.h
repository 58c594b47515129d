#pragma once

#include "attendance/attendance_ports.h"
#include "attendance/attendance_records.h"
#include "core/container.h"
#include "sync/crypto/canonical_json.h"
#include "person_ui/list_parts.h"
#include "ui/feature_policy.h"
#include "ui/list_tile.h"
#include "ui/scroll_column.h"
#include "ui/watched.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::ui {
class AppBar;
}

// What the person-mode attendance screens share: how their views and head actions treat
// failures, how a moment is written, the punch row, the pages' frame and how one page opens another.
namespace tarvo::attendance {

// A moment for the user: the local short date, a blank and the local time of day, in the current
// language.
QString when(const QDateTime& at);

// Runs one head action of a screen: true when it completed; false after a failure the attendance
// policy shows (at the bottom of the window of `context`, while it is still there).
[[nodiscard]] QCoro::Task<bool> guardAction(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action);
// The same for an action whose answer the screen reads.
[[nodiscard]] QCoro::Task<std::optional<Json>> guardAnswer(QPointer<QWidget> context,
                                                           std::function<QCoro::Task<Json>()> action);

// One punch as a list row: an in or out arrow; the name (when given), the kind and when; under it
// "Waiting to reach the head" for a punch not sent yet, "From outside the shop's network" for one
// that came through the relay, and the label of each flag; a flag in the error colour at the end
// of a punch the head flagged.
class PunchTile : public ui::ListTile {
    Q_OBJECT
public:
    PunchTile(const Punch& punch, const std::optional<QString>& name, bool pending, QWidget* parent = nullptr);

    static QString titleOf(const Punch& punch, const std::optional<QString>& name);
    static QString subtitleOf(const Punch& punch, bool pending);
    bool showsFlag() const { return m_flag != nullptr; }

private:
    QWidget* m_flag = nullptr;
};

// A page of the attendance section: the app bar (with a back button on pages pushed over the
// section's first page) above the body.
class AttendanceFrame : public QWidget {
    Q_OBJECT
public:
    AttendanceFrame(const QString& objectName, const QString& title, bool back, QWidget* parent = nullptr);

    ui::AppBar* appBar() const { return m_bar; }
    // Puts the page's body under the bar.
    void setBody(QWidget* body);
    // Keeps `button` (a child of the page) at the page's bottom right corner, over the body, whose
    // list leaves room for it below its last row.
    void setFloatingButton(QWidget* button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::AppBar* m_bar;
    QVBoxLayout* m_layout;
    QWidget* m_floating = nullptr;
};

// What a page pushed from another attendance page is built with: the opening page's backend and
// position source, bound in a scope of the pushed page's own.
struct AttendanceBindings {
    std::shared_ptr<AttendanceBackend> backend;
    PositionSourceRef position;

    static AttendanceBindings of(Container& scope);
};

using ScopedBuild = std::function<QWidget*(Container& scope)>;
// Pushes the page `build` makes onto the section's navigator that holds `from`, in a new scope
// that binds the backend and the position source; the page keeps its scope.
void openPage(QWidget* from, const AttendanceBindings& bindings, const ScopedBuild& build);

// A head command whose answer the screen does not read.
[[nodiscard]] QCoro::Task<void> sendCommand(std::shared_ptr<AttendanceBackend> backend, QString name, Json args);
// A head command whose answer the screen reads.
[[nodiscard]] QCoro::Task<Json> askCommand(std::shared_ptr<AttendanceBackend> backend, QString name, Json args);

// Whether a person of "people.list" counts among the staff: active (exactly true) and not an owner.
// TypeError for a person that is not a map or whose roles are not a list.
bool isActiveStaff(const Json& person);

// A whole number as typed: an optional sign ("+" or "-") and digits, blanks around ignored, within
// what a signed command carries; none otherwise.
using sync::wholeNumber;
// Takes every row out of a list's column and deletes it.
void clearRows(QVBoxLayout* column);

// A watched list's content: one scrolling column, laid out again from each answer by `fill`.
template <typename T>
class ColumnContent : public ui::WatchedContent<T> {
public:
    using Fill = std::function<void(QVBoxLayout* column, QWidget* rows, const T& value)>;
    ColumnContent(const QString& name, Fill fill, QWidget* parent, int bottomGap = 24)
        : ui::WatchedContent<T>(parent), m_fill(std::move(fill))
    {
        this->setObjectName(name);
        m_scroll = person_ui::listColumn(this, name + QStringLiteral("-scroll"), bottomGap);
    }
    void showValue(const T& value) override
    {
        clearRows(m_scroll->column());
        m_fill(m_scroll->column(), m_scroll->content(), value);
        m_scroll->column()->addStretch();
    }

private:
    Fill m_fill;
    ui::ScrollColumn* m_scroll;
};

// The week's attendance of everyone: the punches of the last seven days, flagged ones first, with
// the ways to today's board, the report, the kiosk PINs and the work locations.
class AttendancePage : public AttendanceFrame {
    Q_OBJECT
public:
    explicit AttendancePage(Container& scope, QWidget* parent = nullptr);

    // The punches of the answer, each with its name (text or null); flagged first.
    struct Week {
        QList<std::pair<Punch, std::optional<QString>>> punches;
    };
    static constexpr qint64 kWeekSecs = 604'800;

    // Opens a page under the week: "board", "report", "pins" or "locations".
    void open(const QString& which);

private:
    AttendanceBindings m_bindings;
};

} // namespace tarvo::attendance
