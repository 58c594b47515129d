#pragma once

#include "attendance/attendance_ports.h"
#include "attendance/review_records.h"
#include "attendance/screens/attendance_views.h"
#include "core/container.h"
#include "ui/form_dialog.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvo::ui {
class WatchedView;
class AppButton;
class AppField;
class AppSegmented;
class ListTile;
} // namespace tarvo::ui

// The pages on which people follow attendance beyond their own punches: their own correction and
// overtime requests, today's board and the report with its CSV export.
namespace tarvo::attendance {

// The "yyyy-MM-dd" of a moment in its own time zone.
QString dayText(const QDateTime& moment);

// The person's own attendance requests, with a button that asks for a correction or overtime.
class MyRequestsPage : public AttendanceFrame {
    Q_OBJECT
public:
    explicit MyRequestsPage(Container& scope, QWidget* parent = nullptr);
    // Opens the form of `kind` ("correction" or "overtime") as the button's menu does.
    void request(const QString& kind);

private:
    std::shared_ptr<AttendanceBackend> m_backend;
};

// A form that asks the head for one correction or one overtime; it closes once the head took it.
class RequestForm : public ui::FormDialog {
    Q_OBJECT
public:
    enum class Kind { correction, overtime };
    RequestForm(Kind kind, std::shared_ptr<AttendanceBackend> backend, QDateTime opened, QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    ui::AppButton* sendButton() const { return m_send; }
    // The moment a correction names (a local time), or the overtime's day.
    const QDateTime& at() const { return m_at; }
    void setAt(const QDateTime& at);
    // The command's arguments as they would be sent now.
    Json arguments() const;
    // The minutes as typed, when they are a whole number.
    std::optional<qint64> minutes() const;
    void send();

private:
    void refresh();
    void pick();
    [[nodiscard]] static QCoro::Task<void> runPick(QPointer<RequestForm> self);
    [[nodiscard]] static QCoro::Task<void> runSend(QPointer<RequestForm> self, std::shared_ptr<AttendanceBackend> backend,
                                                   Json args);

    Kind m_kind;
    std::shared_ptr<AttendanceBackend> m_backend;
    QString m_punch = QStringLiteral("in");
    QDateTime m_at;
    ui::AppSegmented* m_choice = nullptr;
    ui::ListTile* m_when;
    ui::AppField* m_minutes = nullptr;
    ui::AppField* m_reason;
    ui::AppButton* m_send;
    std::optional<ui::RouteCloser<bool>> m_closer;
};

// Shows the form over the window of `context`; true once the head took the request.
[[nodiscard]] QCoro::Task<bool> showRequestForm(QPointer<QWidget> context, RequestForm::Kind kind,
                                                std::shared_ptr<AttendanceBackend> backend);

// Who is at work now, who has clocked out, and who has not clocked in today.
class BoardPage : public AttendanceFrame {
    Q_OBJECT
public:
    explicit BoardPage(Container& scope, QWidget* parent = nullptr);

    struct Board {
        QList<BoardEntry> here;      // in the head's order
        QList<StaffMember> absent;   // the staff not on the board, in the head's order
    };
    [[nodiscard]] static QCoro::Task<Board> read(std::shared_ptr<AttendanceBackend> backend);
};

// Everybody's worked time per day over a period, the export requests and the export history; the
// report leaves the device only as CSV text copied to the clipboard.
class ReportPage : public AttendanceFrame {
    Q_OBJECT
public:
    explicit ReportPage(Container& scope, QWidget* parent = nullptr);

    struct Range {
        QDateTime start;
        QDateTime end;
    };
    const Range& range() const { return m_range; }
    void setRange(const Range& range);
    // The period as the head takes it: "from" and "to", local dates.
    Json period() const;

    struct Loaded {
        QList<ReportRow> rows;
        QList<PastExport> exports;
        QList<ExportAsk> asks;
    };

    void exportCsv();
    void download(const QString& id);
    void pickPeriod();

private:
    [[nodiscard]] static QCoro::Task<Loaded> read(std::shared_ptr<AttendanceBackend> backend, Json period);
    [[nodiscard]] static QCoro::Task<void> runExport(QPointer<ReportPage> self, std::shared_ptr<AttendanceBackend> backend,
                                                     Json period);
    [[nodiscard]] static QCoro::Task<void> runDownload(QPointer<ReportPage> self, std::shared_ptr<AttendanceBackend> backend,
                                                       QString id);
    [[nodiscard]] static QCoro::Task<void> runPick(QPointer<ReportPage> self);

    std::shared_ptr<AttendanceBackend> m_backend;
    Range m_range;
    ui::WatchedView* m_view = nullptr;
};

// The dialog that hands out an export: how many rows, a word on personal data, "Copy CSV" (the
// whole text to the clipboard, as often as pressed) and "Done".
class CsvDialog : public ui::FormDialog {
    Q_OBJECT
public:
    CsvDialog(QString csv, qint64 rows, QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }

private:
    QString m_csv;
    std::optional<ui::RouteCloser<bool>> m_closer;
};

[[nodiscard]] QCoro::Task<void> showCsv(QPointer<QWidget> context, CsvExport result);

} // namespace tarvo::attendance
