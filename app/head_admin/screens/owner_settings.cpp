/*
 * Builds two tiles for settings the head holds, wake-ups and data retention, and the dialog that
 * changes the second. Both tiles share one base that calls the head's status method, keeps the
 * last answer that is a JSON object and lets the subclass render it. A change goes out as a
 * command and is followed by a fresh status read, so the tile shows what the head answers and not
 * what was tapped. The dialog asks the head for a preview on opening and after each pick, and
 * closes with true once the command has succeeded.
 */
#include "head_admin/screens/owner_settings.h"

#include "core/async.h"
#include "core/json.h"
#include "head_link/shell_link.h"
#include "head_admin/head_admin_strings.h"
#include "head_admin/head_status.h"
#include "head_admin/screens/topic_reads.h"
#include "sync/transport/call_client.h"
#include "theme/app_theme.h"
#include "ui/app_button.h"
#include "ui/app_select.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/snackbar.h"
#include "ui/switch_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace tarvo::head_admin {

namespace {

using Choice = std::optional<int>;

// Values offered besides "keep all", in months and in years. They have to stay within 1 to 1000,
// because choiceIn() reads anything outside that range back as "keep all".
constexpr std::array<int, 6> kMonths{6, 12, 24, 36, 60, 120};
constexpr std::array<int, 5> kYears{1, 2, 3, 5, 10};

QString monthsText(const Choice& months)
{
    return months ? t("phone.retentionMonths", {QString::number(*months)}) : t("phone.retentionKeepAll");
}

QString yearsText(const Choice& years)
{
    return years ? t("phone.retentionYears", {QString::number(*years)}) : t("phone.retentionKeepAll");
}

// An integer setting of a status; anything else (null among it) keeps all.
Choice choiceIn(const Json& status, const char* key)
{
    const auto found = status.find(key);
    if (found == status.end() || !found->is_number_integer())
        return std::nullopt;
    const qint64 value = found->get<qint64>();
    // The range is checked while the value is still 64 bits wide. 24 passes and is returned as 24;
    // 0 and 1001 become "keep all", and 4294967320, which would narrow to 24 on its way to int, is
    // turned down as well.
    if (value < 1 || value > 1000)
        return std::nullopt;
    return int(value);
}

// A key that is missing, null or of another type counts as false, so a head that leaves a flag out
// is read as not having it set.
bool isTrue(const Json& status, const char* key)
{
    const auto found = status.find(key);
    return found != status.end() && found->is_boolean() && found->get<bool>();
}

Json retentionArgs(const Choice& months, const Choice& years)
{
    // Both keys are sent each time, with null for "keep all": 12 months and no years give
    // attendanceMonths 12 and leaversYears null. The preview and the saving command share these
    // arguments, so the head is asked about the values in the same form in which it would be given
    // them.
    return Json{{"attendanceMonths", months ? Json(*months) : Json(nullptr)},
                {"leaversYears", years ? Json(*years) : Json(nullptr)}};
}

// A drop-down of "keep all" and then each of `values`, showing `current`.
template <std::size_t N>
ui::AppSelect<Choice>* choiceSelect(const QString& label, const char* name, const std::array<int, N>& values,
                                    QString (*textOf)(const Choice&), const Choice& current)
{
    auto* select = new ui::AppSelect<Choice>(label, QString(), textOf);
    select->setObjectName(QString::fromLatin1(name));
    // The empty choice comes first, so the six month values make a list of seven rows and the five
    // year values one of six.
    std::vector<Choice> choices{std::nullopt};
    for (int value : values)
        choices.emplace_back(value);
    select->setOptions(choices);
    select->setValue(current);
    return select;
}

// Shows a refusal of the head at the bottom of the window; other failures are not reported.
void showRefusal(QWidget* context, std::exception_ptr failure)
{
    // The stored exception is thrown again to sort it by type. It must not be null, and callers
    // pass `this` as the context only after checking that the widget still lives.
    try {
        std::rethrow_exception(failure);
    } catch (const sync::CallFailed& refused) {
        if (context)
            ui::showSnackbar(context, refused.message());
    } catch (...) {
    }
}

// A setting of the head read by its status call when first shown and on every notice of its
// topic; the latest answer that is a map is held.
class HeadSetting : public TopicReader {
public:
    HeadSetting(std::shared_ptr<head_link::ShellLink> link, QString topic, QString statusCall)
        : TopicReader(std::move(link), std::move(topic)), m_statusCall(std::move(statusCall))
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

protected:
    void readNow() override { fireAndForget(read(), QStringLiteral("Reading a setting")); }

    [[nodiscard]] QCoro::Task<void> read()
    {
        AliveGuard alive(this);
        // A copy of the shared pointer keeps the link alive through the wait even if this widget
        // is deleted meanwhile.
        const std::shared_ptr<head_link::ShellLink> link = m_link;
        Json answer;
        try {
            auto asking = link->call(m_statusCall);
            answer = co_await std::move(asking);
        } catch (...) {
            co_return; // what was shown stays
        }
        // Whether the widget lives is tested before a field is touched. An answer that is not an
        // object is dropped, so render() can look up keys in m_status without checking its type
        // again.
        if (!alive || !answer.is_object())
            co_return;
        m_status = answer;
        render();
    }

    virtual void render() = 0;

    QString m_statusCall;
    QVBoxLayout* m_layout;
    std::optional<Json> m_status;
};

class WakeUps final : public HeadSetting {
public:
    explicit WakeUps(std::shared_ptr<head_link::ShellLink> link)
        : HeadSetting(std::move(link), QStringLiteral("push"), QStringLiteral("push.status"))
    {
        setObjectName(QStringLiteral("person-wake-ups"));
        m_switch = new ui::SwitchRow(t("phone.wakeUps"));
        m_switch->setObjectName(QStringLiteral("person-wake-ups-switch"));
        // Hidden until render() has a status, so no on or off position is shown that the head has
        // not given.
        m_switch->hide();
        m_layout->addWidget(m_switch);
        connect(m_switch, &ui::SwitchRow::toggled, this, [this](bool on) { fireAndForget(set(on), QStringLiteral("Switching wake-ups")); });
    }

private:
    void render() override
    {
        if (!m_status)
            return;
        m_switch->setChecked(isTrue(*m_status, "enabled"));
        m_switch->setSubtitle(isTrue(*m_status, "relay") ? t("phone.wakeUpsRelay") : t("phone.wakeUpsNoRelay"));
        m_switch->setEnabled(!m_busy);
        m_switch->show();
    }

    [[nodiscard]] QCoro::Task<void> set(bool on)
    {
        AliveGuard alive(this);
        // Rendering straight away puts the switch back to the held value and disables it. Tapping
        // it on while the head says off shows off and disabled, then on once the new status
        // arrives, and enabled again at the end; after a refusal it stays off.
        m_busy = true;
        render();
        const std::shared_ptr<head_link::ShellLink> link = m_link;
        std::exception_ptr failure;
        try {
            auto sending = link->command(QStringLiteral("push.setEnabled"), Json{{"enabled", on}});
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && alive) {
            // The read is awaited while m_busy still holds, so the switch cannot be tapped between
            // the command and the status that reflects it. If this read fails, the value held
            // before stays on show.
            auto reading = read();
            co_await std::move(reading);
        }
        if (!alive)
            co_return;
        if (failure)
            showRefusal(this, failure);
        m_busy = false;
        render();
    }

    ui::SwitchRow* m_switch;
    bool m_busy = false;
};

class Retention final : public HeadSetting {
public:
    explicit Retention(std::shared_ptr<head_link::ShellLink> link)
        : HeadSetting(std::move(link), QStringLiteral("retention"), QStringLiteral("retention.status"))
    {
        setObjectName(QStringLiteral("person-retention"));
        m_tile = new ui::ListTile(QStringLiteral("auto_delete"), t("phone.retention"));
        m_tile->setObjectName(QStringLiteral("person-retention-tile"));
        m_tile->setTappable(true);
        m_tile->setChevron(true);
        m_tile->hide();
        m_layout->addWidget(m_tile);
        connect(m_tile, &ui::ListTile::clicked, this, [this] { fireAndForget(edit(), QStringLiteral("Changing the data retention")); });
    }

private:
    void render() override
    {
        if (!m_status)
            return;
        QString subtitle = t("phone.retentionLine", {monthsText(choiceIn(*m_status, "attendanceMonths")),
                                                     yearsText(choiceIn(*m_status, "leaversYears"))});
        if (isTrue(*m_status, "pending"))
            subtitle += QLatin1Char('\n') + t("phone.retentionPending");
        m_tile->setSubtitle(subtitle);
        m_tile->show();
    }

    [[nodiscard]] QCoro::Task<void> edit()
    {
        if (!m_status)
            co_return;
        AliveGuard alive(this);
        auto asking = showRetentionDialog(this, m_link, choiceIn(*m_status, "attendanceMonths"),
                                          choiceIn(*m_status, "leaversYears"));
        // The dialog answers true after the head took the values; cancelling or dismissing it
        // leaves the tile as it is, without another read.
        const bool saved = co_await std::move(asking);
        if (!alive || !saved)
            co_return;
        auto reading = read();
        co_await std::move(reading);
    }

    ui::ListTile* m_tile;
};

// The retention dialog's panel.
class RetentionDialog final : public QWidget {
public:
    RetentionDialog(std::shared_ptr<head_link::ShellLink> link, Choice months, Choice years, ui::RouteCloser<bool> closer)
        : m_link(std::move(link)), m_months(months), m_years(years), m_closer(std::move(closer))
    {
        setObjectName(QStringLiteral("retention-dialog"));
        setAccessibleName(t("phone.retention"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(0);

        auto* title = new ui::AppText(t("phone.retention"), ui::textStyles().titleLarge.withSize(18).withWeight(700),
                                      &theme::ColorTokens::foreground);
        title->setObjectName(QStringLiteral("retention-title"));
        title->setWrap(true);
        layout->addWidget(title);
        layout->addSpacing(10);
        auto* intro = new ui::AppText(t("phone.retentionIntro"), ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
        intro->setWrap(true);
        layout->addWidget(intro);
        layout->addSpacing(16);

        m_monthsSelect = choiceSelect(t("phone.retentionAttendance"), "retention-months", kMonths, monthsText, m_months);
        // The handler is set after choiceSelect() has put in the starting value, so that value
        // cannot reach pick() while m_waiting and m_preview do not exist yet. Each select passes
        // its new value together with the one held for the other.
        m_monthsSelect->setOnChanged([this](const Choice& value) { pick(value, m_years); });
        layout->addWidget(m_monthsSelect);
        layout->addSpacing(12);
        m_yearsSelect = choiceSelect(t("phone.retentionLeavers"), "retention-years", kYears, yearsText, m_years);
        m_yearsSelect->setOnChanged([this](const Choice& value) { pick(m_months, value); });
        layout->addWidget(m_yearsSelect);
        layout->addSpacing(16);

        m_waiting = new ui::AppSpinner(20);
        m_waiting->setObjectName(QStringLiteral("retention-waiting"));
        layout->addWidget(m_waiting, 0, Qt::AlignLeft);
        m_preview = new ui::AppText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::foreground);
        m_preview->setObjectName(QStringLiteral("retention-preview"));
        m_preview->setWrap(true);
        m_preview->hide();
        layout->addWidget(m_preview);
        layout->addSpacing(12);

        auto* small = new ui::AppText(t("phone.retentionBackups"), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
        small->setObjectName(QStringLiteral("retention-small-print"));
        small->setWrap(true);
        layout->addWidget(small);
        layout->addSpacing(20);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(10);
        actions->addStretch(1);
        m_cancel = new ui::AppButton(t("phone.cancel"), ui::AppButtonVariant::secondary);
        m_cancel->setObjectName(QStringLiteral("retention-cancel"));
        m_save = new ui::AppButton(t("phone.retentionSave"), ui::AppButtonVariant::primary);
        m_save->setObjectName(QStringLiteral("retention-save"));
        actions->addWidget(m_cancel);
        actions->addWidget(m_save);
        layout->addLayout(actions);
        connect(m_cancel, &ui::AppButton::clicked, this, [this] { m_closer(false); });
        connect(m_save, &ui::AppButton::clicked, this, [this] { fireAndForget(save(), QStringLiteral("Saving the data retention")); });

        // The preview comes last because the task runs up to its first wait inside this call and
        // uses the spinner and the preview text made above.
        fireAndForget(preview(), QStringLiteral("Previewing the data retention"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ui::roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), ui::tokensFor(this).popover);
    }

private:
    void pick(Choice months, Choice years)
    {
        m_months = months;
        m_years = years;
        fireAndForget(preview(), QStringLiteral("Previewing the data retention"));
    }

    // Asks what the chosen values would delete; only the latest question's answer shows.
    [[nodiscard]] QCoro::Task<void> preview()
    {
        AliveGuard alive(this);
        // Numbers the questions: the opening one is 1, picking 12 months makes 2 and picking 24
        // makes 3. If the answer to 2 arrives after that, 2 no longer equals m_previews and it is
        // dropped, leaving the spinner for the answer to 3.
        const int asked = ++m_previews;
        m_waiting->show();
        m_preview->hide();
        const std::shared_ptr<head_link::ShellLink> link = m_link;
        Json answer;
        try {
            auto asking = link->call(QStringLiteral("retention.preview"), retentionArgs(m_months, m_years));
            answer = co_await std::move(asking);
        } catch (...) {
            co_return; // the bar stays until another value is picked
        }
        const std::optional<RetentionPreview> counts = RetentionPreview::fromJson(answer);
        // The test of `alive` must stand first, since m_previews belongs to the dialog. An answer
        // that fromJson() cannot read leaves the spinner turning, like a failed call.
        if (!alive || asked != m_previews || !counts)
            co_return;
        QString text = t("phone.retentionPreview",
                         {QString::number(counts->people), QString::number(counts->rows), QString::number(counts->requests)});
        if (counts->open > 0)
            text += QLatin1Char('\n') + t("phone.retentionOpen", {QString::number(counts->open)});
        m_preview->setText(text);
        m_waiting->hide();
        m_preview->show();
        // The text can change the panel's height, so the route around it is asked to lay itself
        // out again.
        if (ui::OverlayRoute* route = ui::OverlayRoute::enclosing(this))
            route->relayout();
    }

    // The selects are locked along with the buttons, so the values on show stay the ones sent
    // while the head is deciding.
    void setBusy(bool busy)
    {
        m_monthsSelect->setEnabled(!busy);
        m_yearsSelect->setEnabled(!busy);
        m_cancel->setEnabled(!busy);
        m_save->setEnabled(!busy);
        m_save->setLoading(busy);
    }

    [[nodiscard]] QCoro::Task<void> save()
    {
        AliveGuard alive(this);
        setBusy(true);
        const std::shared_ptr<head_link::ShellLink> link = m_link;
        std::exception_ptr failure;
        try {
            auto sending = link->command(QStringLiteral("retention.set"), retentionArgs(m_months, m_years));
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (!failure) {
            // The controls stay disabled here because the dialog is closing. After a failure they
            // come back with the picks kept, so the same values can be sent again.
            m_closer(true);
            co_return;
        }
        showRefusal(this, failure);
        setBusy(false);
    }

    std::shared_ptr<head_link::ShellLink> m_link;
    Choice m_months;
    Choice m_years;
    ui::RouteCloser<bool> m_closer;
    ui::AppSelect<Choice>* m_monthsSelect;
    ui::AppSelect<Choice>* m_yearsSelect;
    ui::AppSpinner* m_waiting;
    ui::AppText* m_preview;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
    int m_previews = 0;
};

} // namespace

QWidget* wakeUpsTile(const person::SectionContext& context)
{
    return context.link ? new WakeUps(context.link) : nullptr;
}

QWidget* retentionTile(const person::SectionContext& context)
{
    return context.link ? new Retention(context.link) : nullptr;
}

QCoro::Task<bool> showRetentionDialog(QWidget* parent, std::shared_ptr<head_link::ShellLink> link,
                                      std::optional<int> attendanceMonths, std::optional<int> leaversYears)
{
    ui::OverlayOptions options;
    options.placement = ui::OverlayPlacement::center;
    options.insets = QMargins(32, 24, 32, 24);
    options.maxWidth = 480;
    options.objectName = QStringLiteral("retention-dialog-route");
    // The starting values and the link are captured by copy, so the builder does not depend on
    // this coroutine's own variables.
    const std::function<QWidget*(ui::RouteCloser<bool>)> build = [link, attendanceMonths, leaversYears](ui::RouteCloser<bool> closer) {
        return new RetentionDialog(link, attendanceMonths, leaversYears, std::move(closer));
    };
    auto showing = ui::showOverlay<bool>(parent, build, options);
    // An overlay closed without a result gives an empty optional, which counts as cancelled.
    const std::optional<bool> saved = co_await std::move(showing);
    co_return saved.value_or(false);
}

} // namespace tarvo::head_admin
