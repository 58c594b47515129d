#pragma once

#include "attendance/attendance_ports.h"
#include "attendance/attendance_records.h"
#include "attendance/attendance_rows.h"
#include "attendance/review_records.h"
#include "core/container.h"
#include "sync/crypto/canonical_json.h"
#include "person_ui/list_parts.h"
#include "ui/feature_policy.h"
#include "ui/keyed_list_model.h"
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
// failures, their list rows, the pages' frame and how one page opens another.
namespace tarvo::attendance {

// Runs one head action of a screen: true when it completed; false after a failure the attendance
// policy shows (at the bottom of the window of `context`, while it is still there).
[[nodiscard]] QCoro::Task<bool> guardAction(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action);
// The same for an export the head hands out (the answer read, or nothing after a failure).
[[nodiscard]] QCoro::Task<std::optional<CsvExport>> guardExport(QPointer<QWidget> context,
                                                                std::function<QCoro::Task<CsvExport>()> action);

// A record list row of `key` that shows `lines`.
ui::KeyedRow attendanceRow(const QString& key, const RowLines& lines);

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
// A head command that hands out an export; a wrong answer fails naming the field.
[[nodiscard]] QCoro::Task<CsvExport> askExport(std::shared_ptr<AttendanceBackend> backend, QString name, Json args);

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

    // The punches of the answer, in its order, each with its name (text or null).
    struct Week {
        QList<WeekPunch> punches;
    };
    static constexpr qint64 kWeekSecs = 604'800;

    // Opens a page under the week: "board", "report", "pins" or "locations".
    void open(const QString& which);

private:
    AttendanceBindings m_bindings;
};

} // namespace tarvo::attendance
