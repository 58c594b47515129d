/*
 * Lists the people of a kiosk and turns a tap on one of them into a punch confirmed by a PIN.
 * KioskPage::reload makes a PersonRow for each person; a click runs through openDialog and
 * runDialog to showKioskPunchDialog, which shows a PunchDialog in an overlay and waits until its
 * closer ends it. The dialog gives the kind and the PIN to the repository, stays open with an
 * error text when the attempt is refused, and closes with a greeting when it succeeds. On a
 * greeting runDialog rebuilds the rows, so that the new status shows, and puts the text in a
 * toast. Page and dialog can both vanish during a wait, so the coroutines hold QPointers and check
 * them afterwards.
 */
#include "attendance/screens/kiosk_page.h"

#include "attendance/attendance_strings.h"
#include "core/async.h"
#include "ui/app_avatar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/ink_widget.h"
#include "ui/field_frame.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/pin_pad.h"
#include "ui/toast.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarvo::attendance {

namespace {

constexpr int kPagePadding = 24;
constexpr int kRowGap = 8;
constexpr int kRowPadding = 12;
constexpr int kAvatarSize = 40;
constexpr int kDialogPadding = 24;
constexpr int kDialogMaxWidth = 400;
constexpr int kKindGap = 16;
constexpr int kPinMaxLength = 6;
// The punch button needs at least this many digits: 123 leaves it disabled, 1234 enables it, and
// the pad takes up to kPinMaxLength.
constexpr int kPinMinLength = 4;

QString t(const char* key)
{
    return tAttendance(QString::fromLatin1(key));
}

// The first character of a name (a whole surrogate pair), or "?" for no name.
QString firstCharacter(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // QString counts UTF-16 units: "Ada" gives one unit, "A", while a name that starts with an
    // emoji gives the two units of its pair. A high surrogate that is the whole name is taken
    // alone, as there is no second unit.
    return name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
}

// The page's title bar: the title over a line.
class TitleBar : public QWidget {
public:
    TitleBar()
    {
        setObjectName(QStringLiteral("kiosk-title-bar"));
        setFixedHeight(KioskPage::kTitleBarHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const theme::ColorTokens& tokens = ui::tokensFor(this);
        p.fillRect(rect(), tokens.background);
        // The line takes the bottom pixel row, which is why the bar's layout keeps a bottom margin
        // of 1.
        p.fillRect(QRect(0, height() - 1, width(), 1), tokens.border);
    }
};

// One person of the roster: a round avatar with the first character of the name, the name and
// today's status. A tap (or Enter) opens the person's PIN dialog.
class PersonRow : public ui::InkWidget {
public:
    // `lastToday` is the kind of the person's last punch today, or none. The row holds a snapshot:
    // a new status needs a new row, which KioskPage::reload() makes.
    PersonRow(const KioskPerson& person, const std::optional<QString>& lastToday)
    {
        setObjectName(QStringLiteral("kiosk-person-") + person.personId);
        // An empty name is announced as "?", the same sign the avatar shows.
        setAccessibleName(person.name.isEmpty() ? QStringLiteral("?") : person.name);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kRowPadding, kRowPadding, kRowPadding, kRowPadding);
        row->setSpacing(kRowPadding);
        auto* avatar = new ui::AppAvatar(firstCharacter(person.name), kAvatarSize);
        avatar->setObjectName(QStringLiteral("kiosk-avatar"));
        row->addWidget(avatar, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        auto* name = new ui::AppText(person.name, ui::textStyles().titleMedium, &theme::ColorTokens::foreground);
        name->setObjectName(QStringLiteral("kiosk-name"));
        texts->addWidget(name);
        // Without a punch today the row has no status line at all. Any kind other than kPunchIn
        // reads as clocked out.
        if (lastToday) {
            const bool atWork = *lastToday == kPunchIn;
            auto* status = new ui::AppText(atWork ? t("kiosk.atWork") : t("kiosk.clockedOut"), ui::textStyles().bodyMedium,
                                           atWork ? &theme::ColorTokens::success : &theme::ColorTokens::mutedForeground);
            status->setObjectName(QStringLiteral("kiosk-status"));
            texts->addWidget(status);
        }
        row->addLayout(texts, 1);
        refreshFocusPolicy();
    }

protected:
    double inkRadius() const override { return ui::radiiFor(this).large; }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const theme::ColorTokens& tokens = ui::tokensFor(this);
        // A one pixel pen is centred on its path, so the path is moved in by half a pixel to keep
        // the whole line inside the widget: in a row 100 wide it runs from 0.5 to 99.5 and the
        // line covers 0 to 100.
        const QPainterPath shape = ui::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), inkRadius());
        p.fillPath(shape, tokens.card);
        // The ink goes over the card's fill and under the border, so the outline stays clear while
        // the row is pressed.
        paintInk(p);
        p.setPen(QPen(tokens.border, 1));
        p.drawPath(shape);
    }
};

// The PIN dialog of one person: clock-in or clock-out, the PIN, and the punch.
class PunchDialog : public QWidget {
public:
    // `gate` may be empty; punch() then passes an empty gate on to the repository.
    PunchDialog(std::shared_ptr<KioskRepository> kiosk, KioskPerson person, KioskSignInGate gate,
                ui::RouteCloser<QString> closer)
        : m_kiosk(std::move(kiosk)), m_person(std::move(person)), m_gate(std::move(gate)), m_closer(std::move(closer))
    {
        setObjectName(QStringLiteral("kiosk-punch-dialog"));
        // Set before the widgets are made, because the segmented choice below starts from it. It
        // is a proposal drawn from today's last punch, and the person can switch it.
        m_kind = nextPunchKind(m_kiosk->lastToday(m_person));

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding);
        column->setSpacing(0);

        auto* title = new ui::AppText(m_person.name, ui::textStyles().titleLarge, &theme::ColorTokens::foreground);
        title->setObjectName(QStringLiteral("kiosk-dialog-title"));
        title->setWrap(true);
        column->addWidget(title);
        column->addSpacing(kKindGap);

        // Segment 0 is clock-in and segment 1 clock-out. The tap handler and refresh() rely on the
        // same order, so the labels cannot be swapped here alone.
        m_kindChoice = new ui::AppSegmented({t("kiosk.kindIn"), t("kiosk.kindOut")}, m_kind == kPunchIn ? 0 : 1);
        m_kindChoice->setObjectName(QStringLiteral("kiosk-kind"));
        connect(m_kindChoice, &ui::AppSegmented::segmentTapped, this, [this](int index) {
            m_kind = index == 0 ? kPunchIn : kPunchOut;
            refresh();
        });
        column->addWidget(m_kindChoice);
        column->addSpacing(kKindGap);

        // The same PIN pad as the till's sign-in: boxes that never show the digits, the keypad,
        // and the physical keyboard's digits. Enter punches at once, without the button's length
        // check; never a second time while a punch is running.
        auto* label = new ui::AppText(t("kiosk.pin"), ui::fieldLabelStyle(), &theme::ColorTokens::foreground);
        label->setObjectName(QStringLiteral("kiosk-pin-label"));
        column->addWidget(label);
        column->addSpacing(ui::kFieldLabelGap);
        m_pin = ui::PinPad::upTo(kPinMaxLength, [this](const QString&) { punch(); }, t("kiosk.delete"));
        m_pin->setObjectName(QStringLiteral("kiosk-pin"));
        m_pin->setAccessibleName(t("kiosk.pin"));
        m_pin->setCompact(true);
        // Each digit typed or deleted can enable or disable the punch button.
        connect(m_pin, &ui::PinPad::digitsChanged, this, [this] { refresh(); });
        column->addWidget(m_pin, 0, Qt::AlignHCenter);
        column->addSpacing(kKindGap / 2);
        // The overlay gives the panel's focus to the pad when it opens.
        setFocusProxy(m_pin);

        auto* actions = new QHBoxLayout;
        actions->setContentsMargins(0, 0, 0, 0);
        actions->setSpacing(8);
        actions->addStretch(1);
        m_cancel = new ui::AppButton(t("kiosk.cancel"), ui::AppButtonVariant::ghost);
        m_cancel->setObjectName(QStringLiteral("kiosk-cancel"));
        // Ends the overlay without a greeting, so runDialog neither rebuilds the rows nor shows a
        // toast.
        connect(m_cancel, &ui::AppButton::clicked, this, [this] { m_closer.dismiss(); });
        actions->addWidget(m_cancel);
        m_submit = new ui::AppButton(QString(), ui::AppButtonVariant::primary);
        m_submit->setObjectName(QStringLiteral("kiosk-punch"));
        connect(m_submit, &ui::AppButton::clicked, this, [this] {
            if (m_pin->digits().size() >= kPinMinLength)
                punch();
        });
        actions->addWidget(m_submit);
        column->addLayout(actions);
        // The submit button was made without a label; this first refresh gives it one and disables
        // it while the PIN is too short.
        refresh();
    }

    // Asks for the full dialog width whatever the texts need; the height still follows from the
    // layout.
    QSize sizeHint() const override { return QSize(kDialogMaxWidth, QWidget::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ui::roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), ui::tokensFor(this).popover);
    }

private:
    // Brings the widgets in line with m_kind, m_error, m_busy and the PIN's length. Call it after
    // changing any of these, as the widgets do not follow them by themselves.
    void refresh()
    {
        m_kindChoice->setSelected(m_kind == kPunchIn ? 0 : 1);
        m_pin->setErrorText(m_error);
        m_submit->setLabel(m_kind == kPunchIn ? t("kiosk.clockIn") : t("kiosk.clockOut"));
        m_submit->setLoading(m_busy);
        // While a punch runs the button stays enabled and shows as loading; punch() ignores a
        // press then.
        m_submit->setEnabled(m_busy || m_pin->digits().size() >= kPinMinLength);
    }

    // Starts one punch with the kind and digits of this moment; later changes in the dialog do not
    // reach it. m_busy is set before the coroutine starts, so a second Enter is dropped, and
    // runPunch clears it on every way out that still finds the dialog.
    void punch()
    {
        if (m_busy)
            return;
        m_busy = true;
        m_error.reset();
        refresh();
        // The repository's gate takes no arguments while m_gate wants the dialog and the person,
        // so both are bound here. Without m_gate it stays empty.
        KioskGate gate;
        if (m_gate) {
            QPointer<PunchDialog> self(this);
            KioskSignInGate bound = m_gate;
            KioskPerson person = m_person;
            // The lambda is not a coroutine itself: askGate takes its arguments by value, so a
            // waiting question does not depend on the lambda's captures.
            gate = [self, bound, person] { return askGate(self, bound, person); };
        }
        fireAndForget(runPunch(QPointer<PunchDialog>(this), m_kiosk, m_person, m_kind, m_pin->digits(), gate),
                      QStringLiteral("Kiosk punch"));
    }

    // Answers no when the dialog is gone, else what the bound gate answers.
    static QCoro::Task<bool> askGate(QPointer<PunchDialog> self, KioskSignInGate gate, KioskPerson person)
    {
        if (!self)
            co_return false;
        // The gate gets a bare pointer, which is valid at the call because no wait lies between
        // the check above and this line.
        auto asking = gate(self.data(), person);
        co_return co_await std::move(asking);
    }

    // Static and with its own copies, because the dialog can be deleted while the repository
    // works; `self` is checked after the wait and before each use.
    static QCoro::Task<void> runPunch(QPointer<PunchDialog> self, std::shared_ptr<KioskRepository> kiosk, KioskPerson person,
                                      QString kind, QString pin, KioskGate gate)
    {
        // Filled by the refusals the dialog explains: a wrong PIN, a declined sign-in and a locked
        // PIN. Success and other failures leave the function before the code after the try block.
        std::optional<QString> error;
        try {
            auto punching = kiosk->punch(person, kind, pin, gate);
            const QDateTime at = co_await std::move(punching);
            if (!self)
                co_return;
            self->m_busy = false;
            const auto& texts = AttendanceStrings::instance();
            // The greeting names the time the repository returned for the punch, not the time of
            // the press.
            const QString time = timeOfDay(at);
            self->m_closer.close(kind == kPunchIn ? texts.greetingIn(person.name, time)
                                                  : texts.greetingOut(person.name, time));
            co_return;
        } catch (const WrongKioskPin&) {
            error = t("kiosk.wrongPin");
        } catch (const KioskSignInDeclined&) {
            error = t("kiosk.declined");
        } catch (const KioskPinLocked& locked) {
            error = AttendanceStrings::instance().kioskLocked(timeOfDay(locked.until()));
        } catch (...) {
            // A failure of another kind makes the dialog usable again without an error text and
            // goes on to fireAndForget.
            if (self) {
                self->m_busy = false;
                self->refresh();
            }
            throw;
        }
        if (!self)
            co_return;
        self->m_busy = false;
        self->m_error = error;
        self->refresh();
        // Puts the keyboard back on the pad, so that the person can correct the PIN without
        // tapping it first.
        self->m_pin->setFocus(Qt::OtherFocusReason);
    }

    std::shared_ptr<KioskRepository> m_kiosk;
    KioskPerson m_person;
    KioskSignInGate m_gate;
    ui::RouteCloser<QString> m_closer;

    // kPunchIn or kPunchOut: what the next punch sends and what the button's label says.
    QString m_kind;
    bool m_busy = false;
    // Shown under the pad until the next attempt starts; typing alone does not clear it.
    std::optional<QString> m_error;

    ui::AppSegmented* m_kindChoice;
    ui::PinPad* m_pin;
    ui::AppButton* m_cancel;
    ui::AppButton* m_submit;
};

} // namespace

// Completes when the overlay ends: with the greeting after a punch, with nothing when the dialog
// was dismissed.
QCoro::Task<std::optional<QString>> showKioskPunchDialog(QWidget* context, std::shared_ptr<KioskRepository> kiosk,
                                                         KioskPerson person, KioskSignInGate gate)
{
    ui::OverlayOptions options;
    options.placement = ui::OverlayPlacement::center;
    options.insets = QMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding);
    options.maxWidth = kDialogMaxWidth;
    options.objectName = QStringLiteral("kiosk-punch-route");
    // The captures are copied into the dialog, not moved: a std::function can be called more than
    // once, and this lambda's captures are const.
    std::function<QWidget*(ui::RouteCloser<QString>)> build = [kiosk, person, gate](ui::RouteCloser<QString> closer) {
        return new PunchDialog(kiosk, person, gate, std::move(closer));
    };
    auto showing = ui::showOverlay<QString>(context, std::move(build), options);
    co_return co_await std::move(showing);
}

// Builds the fixed parts once. The rows come from reload(), which is called last because it uses
// the list, the scroll area and the empty notice made here.
KioskPage::KioskPage(Container& container, QWidget* parent)
    : QWidget(parent), m_container(&container), m_kiosk(container.readShared(kioskProvider))
{
    setObjectName(QStringLiteral("kiosk-page"));
    setAccessibleName(t("kiosk.title"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new TitleBar;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kPagePadding, 0, kPagePadding, 1);
    barRow->setSpacing(8);
    m_back = new ui::AppIconButton(QStringLiteral("arrow_back"));
    m_back->setObjectName(QStringLiteral("kiosk-back"));
    m_back->setAccessibleName(t("kiosk.back"));
    // Hidden until setBackArrow(true); a click only emits backRequested, and whoever holds the
    // page decides what going back means.
    m_back->hide();
    connect(m_back, &ui::AppIconButton::clicked, this, &KioskPage::backRequested);
    barRow->addWidget(m_back);
    auto* title = new ui::AppText(t("kiosk.title"), ui::textStyles().titleLarge, &theme::ColorTokens::foreground);
    title->setObjectName(QStringLiteral("kiosk-title"));
    barRow->addWidget(title, 1);
    root->addWidget(bar);

    m_empty = new ui::AppText(t("kiosk.empty"), ui::textStyles().bodyLarge, &theme::ColorTokens::mutedForeground);
    m_empty->setObjectName(QStringLiteral("kiosk-empty"));
    m_empty->setWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMaxTextWidth(kContentMaxWidth);
    auto* emptyBox = new QWidget;
    emptyBox->setObjectName(QStringLiteral("kiosk-empty-box"));
    auto* emptyLayout = new QVBoxLayout(emptyBox);
    emptyLayout->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_empty);
    emptyLayout->addStretch(1);
    root->addWidget(emptyBox, 1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("kiosk-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setProperty("tarvoBare", true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The scroll area itself takes no focus, so the Tab key does not stop on it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kiosk-content"));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    centre->setSpacing(0);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("kiosk-column"));
    m_column->setMaximumWidth(kContentMaxWidth);
    centre->addWidget(m_column, 1);
    m_list = new QVBoxLayout(m_column);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(kRowGap);
    m_scroll->setWidget(content);
    root->addWidget(m_scroll, 1);

    reload();
}

KioskPage::~KioskPage() = default;

// The left margin changes from 24 to 8 while the arrow shows. The cast relies on the constructor,
// which puts m_back in the title bar, whose layout is a QHBoxLayout.
void KioskPage::setBackArrow(bool shown)
{
    m_back->setVisible(shown);
    // The arrow sits where the padding was.
    static_cast<QHBoxLayout*>(m_back->parentWidget()->layout())->setContentsMargins(shown ? 8 : kPagePadding, 0,
                                                                                    kPagePadding, 1);
}

void KioskPage::reload()
{
    // The rows are made anew; the scroll position and the focused person stay.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Remembered by object name, since the row itself is about to be deleted. The name is built
    // from the person's id, so it fits the new row too. The walk goes up to the page because the
    // focus may sit on a widget inside a row.
    QString focused;
    for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget()) {
        if (w->objectName().startsWith(QStringLiteral("kiosk-person-")))
            focused = w->objectName();
    }
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted; the stretch at the end has
        // no widget. Deleting at once also matters for the search by name below, which could
        // otherwise find the old row.
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }

    const QList<KioskPerson> roster = m_kiosk->roster();
    // Exactly one of the two is visible: the empty notice or the list.
    m_empty->parentWidget()->setVisible(roster.isEmpty());
    m_scroll->setVisible(!roster.isEmpty());
    for (const KioskPerson& person : roster) {
        auto* row = new PersonRow(person, m_kiosk->lastToday(person));
        // The person is captured by value, because the roster is a local list that ends with this
        // method while the row lives on.
        connect(row, &PersonRow::clicked, this, [this, person] { openDialog(person); });
        m_list->addWidget(row);
    }
    // Keeps a short list at the top. The next reload() takes this stretch out along with the rows.
    m_list->addStretch(1);
    m_column->adjustSize();
    // The scroll bar limits the value to its range, so a position beyond the end of a shorter list
    // is cut back.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (!focused.isEmpty()) {
        // A person who has left the roster has no row any more, and the focus is then not set.
        if (auto* row = m_column->findChild<QWidget*>(focused))
            row->setFocus(Qt::OtherFocusReason);
    }
}

void KioskPage::openDialog(const KioskPerson& person)
{
    // Read at each tap and not once in the constructor, so each dialog works with the gate the
    // container gives at that moment.
    const KioskSignInGate gate = m_container->read(kioskSignInGateProvider);
    fireAndForget(runDialog(QPointer<KioskPage>(this), m_kiosk, person, gate), QStringLiteral("Kiosk PIN dialog"));
}

QCoro::Task<void> KioskPage::runDialog(QPointer<KioskPage> self, std::shared_ptr<KioskRepository> kiosk, KioskPerson person,
                                       KioskSignInGate gate)
{
    auto showing = showKioskPunchDialog(self, std::move(kiosk), std::move(person), std::move(gate));
    const std::optional<QString> greeting = co_await std::move(showing);
    // No greeting means there is nothing to announce, and the rows stay as they are.
    if (!self || !greeting)
        co_return;
    self->reload();
    ui::showAppToast(self, *greeting, ui::AppAlertTone::success);
}

void KioskPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::tokensFor(this).background);
}

} // namespace tarvo::attendance

#include "moc_kiosk_page.cpp"
