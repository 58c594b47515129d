/*
 * Turns the current phase and the configured sections into one ordered page list, then spreads
 * that list over a bottom bar, a "More" page and a cover layer that can lie over both. A new phase
 * enters through setPhase, which either runs build again or only refreshes the banner; build
 * empties the old list before filling the new one and ends in showEntries, which places the
 * widgets. Clicks on the bar, rows of More and tapped notifications all end in select or
 * openCover. Positions in the page list are what these paths share, so the list, the bar and the
 * stack must stay in step.
 */
#include "person/screens/sections_shell.h"

#include "person/person_strings.h"
#include "person/screens/phone_page.h"
#include "ui/app_bar.h"
#include "ui/app_empty_state.h"
#include "ui/app_text.h"
#include "ui/banner_strip.h"
#include "ui/bottom_nav_bar.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo::person {

namespace {

// These ids are also routing targets: open compares a notification's payload with them, so
// changing one changes which payloads find the page.
const QString kApproval = QStringLiteral("approval");
const QString kBackOffice = QStringLiteral("backOffice");
const QString kPhone = QStringLiteral("phone");

// Names a bar entry only. No page in the list carries this id, so a notification cannot route to
// it.
const QString kMore = QStringLiteral("more");

// The Approvals page until the approvals package supplies its own.
QWidget* approvalsPlaceholder()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("approvals-placeholder"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new ui::AppEmptyState(QStringLiteral("approval"), t("shell.approvals"), QString()), 0,
                      Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

// Only these two fields decide whether the saved state counts as changed. Other differences in the
// phone's state leave the built pages, and whatever is open in them, alone.
bool sameSavedState(const head_link::ShellState& a, const head_link::ShellState& b)
{
    return a.enrolment == b.enrolment && a.moving == b.moving;
}

} // namespace

// ---- badge sum

BadgeSum::BadgeSum(const QList<UnreadCount*>& counts, QObject* parent) : UnreadCount(parent)
{
    for (UnreadCount* count : counts) {
        // Pages without a badge arrive here as null, because build passes on the badge of each
        // page behind More.
        if (!count)
            continue;
        m_counts.append(count);
        connect(count, &UnreadCount::changed, this, &BadgeSum::recount);
        // Queued, so the recount runs after the count's destructor has finished, when its QPointer
        // reads null and its share drops out of the sum.
        connect(count, &QObject::destroyed, this, &BadgeSum::recount, Qt::QueuedConnection);
    }
    recount();
}

// Adds up the counts that still exist: 3, an absent value and 2 give 5. With nothing to add the
// result is 0, not an absent value.
void BadgeSum::recount()
{
    int sum = 0;
    for (const QPointer<UnreadCount>& count : std::as_const(m_counts)) {
        if (count)
            sum += count->value().value_or(0);
    }
    setValue(sum);
}

// ---- More and the runtime-missing page

MorePage::MorePage(const QList<SectionPage>& rest, int firstIndex, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("more-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::AppBar(t("shell.more"));
    outer->addWidget(bar);
    auto* scroll = new ui::ScrollColumn(720, 0);
    scroll->column()->setContentsMargins(0, 8, 0, 8);
    outer->addWidget(scroll, 1);
    for (int i = 0; i < rest.size(); ++i) {
        const SectionPage& page = rest[i];
        auto* row = new ui::ListTile(page.icon, page.label);
        row->setObjectName(QStringLiteral("more-") + page.id);
        row->setTappable(true);
        row->setChevron(true);
        if (page.badge) {
            row->setBadge(page.badge->value());
            UnreadCount* badge = page.badge;
            // The row is the connection's context, so the connection ends with the row even when
            // the count lives on. The raw pointer is valid inside the lambda because the count
            // itself is the sender.
            connect(badge, &UnreadCount::changed, row, [row, badge] { row->setBadge(badge->value()); });
        }
        // Rows report positions in the shell's whole page list, not in the part shown here: with
        // firstIndex 4, the second row emits 5.
        const int index = firstIndex + i;
        connect(row, &ui::ListTile::clicked, this, [this, index] { emit opened(index); });
        scroll->column()->addWidget(row);
    }
    scroll->column()->addStretch(1);
}

NoWebViewPage::NoWebViewPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("no-webview-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ui::ScrollColumn(560, 24, true);
    outer->addWidget(scroll);
    auto* text = new ui::AppText(t("shell.noWebView"), ui::textStyles().bodyLarge, &theme::ColorTokens::foreground);
    text->setObjectName(QStringLiteral("no-webview-text"));
    text->setWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->column()->addWidget(text);
}

// ---- the shell

SectionsShell::SectionsShell(Container& container, std::shared_ptr<const Enrolled> phase, QWidget* parent)
    : QWidget(parent), m_container(&container), m_phase(std::move(phase))
{
    setObjectName(QStringLiteral("sections-shell"));
    m_request = new BackOfficeRequest(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_layers = new QStackedWidget;
    outer->addWidget(m_layers);

    m_home = new QWidget;
    m_home->setObjectName(QStringLiteral("sections-home"));
    auto* column = new QVBoxLayout(m_home);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new ui::BannerStrip(QStringLiteral("system_update"), QString());
    m_banner->setObjectName(QStringLiteral("update-banner"));
    connect(m_banner, &ui::BannerStrip::closeRequested, this, [this] {
        // Remembers the version rather than a flag, so closing the strip silences this version and
        // a different one shows again.
        m_dismissed = m_phase->latest;
        showBanner();
    });
    column->addWidget(m_banner);
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("sections-pages"));
    column->addWidget(m_stack, 1);
    m_bar = new ui::BottomNavBar;
    connect(m_bar, &ui::BottomNavBar::currentChanged, this, &SectionsShell::select);
    column->addWidget(m_bar);
    m_layers->addWidget(m_home);

    m_cover = new QWidget;
    m_cover->setObjectName(QStringLiteral("sections-cover"));
    m_coverLayout = new QVBoxLayout(m_cover);
    m_coverLayout->setContentsMargins(0, 0, 0, 0);
    m_coverLayout->setSpacing(0);
    m_coverBar = new ui::AppBar(QString());
    m_coverBar->setBackButton(true, t("shell.back"));
    // Queued, so the cover is taken down from the event loop, after the bar has finished emitting
    // its signal.
    connect(m_coverBar, &ui::AppBar::backRequested, this,
            [this] { QMetaObject::invokeMethod(this, [this] { closeCover(); }, Qt::QueuedConnection); });
    m_coverLayout->addWidget(m_coverBar);
    m_layers->addWidget(m_cover);

    // Hidden parent for pages that are built but have no place on the bar. It owns them and keeps
    // their state while they are out of sight.
    m_parking = new QWidget(this);
    m_parking->setObjectName(QStringLiteral("sections-parking"));
    m_parking->hide();

    // The pages must exist before notifications are connected, since open looks its target up in
    // the page list. The connection in turn comes before deliverPendingTaps, so that taps
    // delivered by that call reach open.
    build();
    if (const auto& notifier = container.read(tarvoConfigProvider).notifier) {
        connect(notifier.get(), &TarvoNotifier::tapped, this, &SectionsShell::open);
        notifier->deliverPendingTaps();
    }
}

SectionsShell::~SectionsShell()
{
    // The pages go before the badge sum and the request they may watch.
    closeCover();
    clearPages();
}

// Made afresh from the current phase on each call, so a page gets the link and certificate in
// force when it is built.
SectionContext SectionsShell::context() const
{
    SectionContext context;
    context.link = m_phase->link;
    context.certificate = m_phase->phone->enrolment.certificate();
    context.phone = m_phase->phone;
    context.container = m_container;
    return context;
}

// Takes down the page list and what was derived from it. The badge connections go first because
// their lambdas hold bar positions of the old list. Pages are hidden at once but deleted later, as
// a rebuild can start while one of them is still handling an event.
void SectionsShell::clearPages()
{
    for (const QMetaObject::Connection& link : std::as_const(m_badgeLinks))
        disconnect(link);
    m_badgeLinks.clear();
    for (const SectionPage& page : std::as_const(m_pages)) {
        if (page.navigator) {
            page.navigator->hide();
            page.navigator->deleteLater();
        }
    }
    m_pages.clear();
    if (m_morePage) {
        m_morePage->hide();
        m_morePage->deleteLater();
        m_morePage = nullptr;
    }
    delete m_moreBadge;
    m_moreBadge = nullptr;
}

void SectionsShell::build()
{
    // A page of More may be lying in the cover. Closing it first detaches it and its exit callback
    // before clearPages disposes of it.
    closeCover();
    clearPages();
    ++m_builds;
    const TarvoConfig& config = m_container->read(tarvoConfigProvider);
    const ShellPages& supplied = m_container->read(shellPagesProvider);
    const SectionContext ctx = context();
    // Decides the place of Approvals: first on a device that can approve, otherwise next to last,
    // just before "This phone". The page is built in both cases.
    const bool approves = m_phase->phone->enrolment.approval.has_value();

    auto wrap = [](QWidget* page) { return new ui::SectionNavigator(page); };
    SectionPage approvals{kApproval, t("shell.approvals"), QStringLiteral("approval"), nullptr,
                          wrap(supplied.approvals ? supplied.approvals(ctx) : approvalsPlaceholder())};
    if (approves)
        m_pages.append(approvals);

    // True only when the head offers the back office, the web view works and a page is supplied.
    // If just one of the latter two is absent, the entry still appears but holds NoWebViewPage,
    // and open will not send requests to it.
    m_served = m_phase->backOffice && config.webViewOk && bool(supplied.backOffice);
    if (m_phase->backOffice) {
        QWidget* page = m_served ? supplied.backOffice(ctx, m_request) : new NoWebViewPage;
        m_pages.append(SectionPage{kBackOffice, t("shell.backOffice"), QStringLiteral("business"), nullptr, wrap(page)});
    }
    for (const TarvoSection& section : config.sections) {
        if (!section.shownFor(ctx.certificate, m_phase->serves) || !section.builder)
            continue;
        UnreadCount* badge = section.unreadOn ? section.unreadOn(*m_phase->link) : nullptr;
        m_pages.append(SectionPage{section.id, section.label, section.icon, badge, wrap(section.builder(ctx))});
    }
    if (!approves)
        m_pages.append(approvals);
    m_pages.append(SectionPage{kPhone, t("shell.phone"), QStringLiteral("computer"), nullptr, wrap(new PhonePage(ctx))});

    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        SectionPage& page = m_pages[i];
        page.navigator->setObjectName(QStringLiteral("section-") + page.id);
    }
    if (showsMore()) {
        // More takes the last place on the bar, so one page fewer fits beside it. With seven
        // pages, 0 to 3 stay on the bar and 4 to 6 go behind More; with exactly five, there is no
        // More.
        const QList<SectionPage> rest = m_pages.mid(kMaxEntries - 1);
        QList<UnreadCount*> counts;
        for (const SectionPage& page : rest)
            counts.append(page.badge);
        m_moreBadge = new BadgeSum(counts, this);
        auto* more = new MorePage(rest, kMaxEntries - 1);
        connect(more, &MorePage::opened, this, [this](int index) {
            const SectionPage& page = m_pages[index];
            // Opened as kept, because the navigator still belongs to the page list and must
            // survive the closing of the cover.
            openCover(page.navigator, page.label, true);
        });
        m_morePage = more;
    }
    showEntries();
}

void SectionsShell::showEntries()
{
    // Emptying the stack first makes its positions equal the bar's again. removeWidget does not
    // delete, so the widgets live on.
    while (m_stack->count() > 0)
        m_stack->removeWidget(m_stack->widget(0));
    QList<ui::NavBarEntry> entries;
    const int onBar = showsMore() ? kMaxEntries - 1 : int(m_pages.size());
    for (int i = 0; i < m_pages.size(); ++i) {
        const SectionPage& page = m_pages[i];
        if (i < onBar) {
            entries.append(ui::NavBarEntry{page.id, page.icon, page.label});
            m_stack->addWidget(page.navigator);
        } else {
            // Reparenting also hides the page, and it stays here until openCover moves it into the
            // cover layout.
            page.navigator->setParent(m_parking);
        }
    }
    if (showsMore()) {
        entries.append(ui::NavBarEntry{kMore, QStringLiteral("more_horiz"), t("shell.more")});
        m_stack->addWidget(m_morePage);
    }
    m_bar->setEntries(entries);
    for (int i = 0; i < onBar; ++i) {
        UnreadCount* badge = m_pages[i].badge;
        if (!badge)
            continue;
        m_bar->setBadge(i, badge->value());
        // The captured position holds only for this list, which is why the connection is kept for
        // clearPages to cut.
        m_badgeLinks.append(connect(badge, &UnreadCount::changed, this, [this, i, badge] { m_bar->setBadge(i, badge->value()); }));
    }
    if (m_moreBadge) {
        m_bar->setBadge(kMaxEntries - 1, m_moreBadge->value());
        BadgeSum* sum = m_moreBadge;
        m_badgeLinks.append(connect(sum, &UnreadCount::changed, this, [this, sum] { m_bar->setBadge(kMaxEntries - 1, sum->value()); }));
    }
    // The selection is carried over a rebuild as a position, not as an id. If entry 4 was selected
    // and three entries remain, it becomes 2.
    m_selected = std::clamp(m_selected, 0, std::max(0, int(entries.size()) - 1));
    m_bar->setCurrentIndex(m_selected);
    m_stack->setCurrentIndex(m_selected);
    showBanner();
}

// A required update outranks an available one and cannot be closed, so an earlier dismissal does
// not hide it. An available version shows unless it equals the dismissed one.
void SectionsShell::showBanner()
{
    if (m_phase->oldest) {
        m_banner->setText(t("shell.updateRequired", {*m_phase->oldest}));
        m_banner->setTone(ui::BannerTone::accent);
        m_banner->setClosable(false);
        m_banner->show();
    } else if (m_phase->latest && m_phase->latest != m_dismissed) {
        m_banner->setText(t("shell.updateAvailable", {*m_phase->latest}));
        m_banner->setTone(ui::BannerTone::secondary);
        m_banner->setClosable(true, t("shell.close"));
        m_banner->show();
    } else {
        m_banner->hide();
    }
}

void SectionsShell::setPhase(std::shared_ptr<const Enrolled> phase)
{
    const std::shared_ptr<const Enrolled> before = std::exchange(m_phase, std::move(phase));
    // A changed link forces a rebuild too, since pages received the old one in their context and
    // badges were obtained from it.
    const bool rebuild = !sameSavedState(*before->phone, *m_phase->phone) || before->backOffice != m_phase->backOffice ||
                         before->serves != m_phase->serves || before->link != m_phase->link;
    if (rebuild)
        build();
    else
        showBanner();
}

QStringList SectionsShell::pageIds() const
{
    QStringList ids;
    for (const SectionPage& page : m_pages)
        ids.append(page.id);
    return ids;
}

QStringList SectionsShell::entryIds() const
{
    QStringList ids;
    for (int i = 0; i < m_bar->count(); ++i)
        ids.append(m_bar->item(i)->entry().id);
    return ids;
}

std::optional<int> SectionsShell::moreCount() const
{
    return m_moreBadge ? m_moreBadge->value() : std::nullopt;
}

// Takes a position on the bar, which with More present is not the same as a page index: 4 then
// means the More page. Positions outside the bar are ignored, and an open cover is closed first.
void SectionsShell::select(int index)
{
    if (index < 0 || index >= m_bar->count())
        return;
    closeCover();
    m_selected = index;
    m_bar->setCurrentIndex(index);
    m_stack->setCurrentIndex(index);
}

QWidget* SectionsShell::coverPage() const
{
    return m_coverPage;
}

// Lays a page over the home layer, first putting away the one already there. The kept flag is
// stored for closeCover: a kept page is parked for reuse, any other is deleted.
void SectionsShell::openCover(QWidget* page, const QString& title, bool kept)
{
    closeCover();
    m_coverPage = page;
    m_coverKept = kept;
    m_coverBar->setTitle(title);
    // A section whose first page has a bar of its own shows the way back on that bar, and the
    // shell's bar stays hidden: one bar, one back arrow.
    m_coverBar->show();
    if (auto* navigator = qobject_cast<ui::SectionNavigator*>(page)) {
        m_coverNavigator = navigator;
        m_coverOffered = connect(navigator, &ui::SectionNavigator::exitOfferedChanged, m_coverBar,
                                 [bar = m_coverBar](bool offered) { bar->setVisible(!offered); });
        navigator->setExit(t("shell.back"), [self = QPointer<SectionsShell>(this)] {
            if (self)
                self->closeCover();
        });
        // Read once after setExit, so the bar starts out right even if no change was signalled;
        // later changes arrive through the connection above.
        m_coverBar->setVisible(!navigator->exitOffered());
    }
    m_coverLayout->addWidget(page, 1);
    page->show();
    m_layers->setCurrentWidget(m_cover);
    // With the focus inside the cover, an Escape the page leaves unhandled travels up to
    // keyPressEvent here.
    page->setFocus(Qt::OtherFocusReason);
}

// Safe to call with no cover open: it then just brings the home layer forward.
void SectionsShell::closeCover()
{
    if (!m_coverPage) {
        m_layers->setCurrentWidget(m_home);
        return;
    }
    QWidget* page = m_coverPage;
    // Cleared before the page is touched, so a nested call finds no cover and returns early.
    m_coverPage = nullptr;
    m_coverLayout->removeWidget(page);
    // A kept navigator lives on after this. Without the disconnect it could still show or hide the
    // shell's bar while another page is covered.
    disconnect(m_coverOffered);
    if (m_coverNavigator)
        m_coverNavigator->setExit(QString(), {});
    m_coverNavigator = nullptr;
    if (m_coverKept) {
        // Opened again later, the page starts at its own first screen, not at a page that was
        // pushed over it (an editor left half done, say).
        if (auto* navigator = qobject_cast<ui::SectionNavigator*>(page))
            navigator->popToRoot();
        page->setParent(m_parking);
    } else {
        page->hide();
        // Deleted later because the call may come from the page's own way back, with its code
        // still running.
        page->deleteLater();
    }
    m_layers->setCurrentWidget(m_home);
}

// Finds the page for a payload, which is either a page id or a path under "/head/". An absent
// payload, or one that matches no page in the list, does nothing.
void SectionsShell::open(const std::optional<QString>& payload)
{
    if (!payload)
        return;
    const ShellPages& supplied = m_container->read(shellPagesProvider);
    if (*payload == QLatin1String("browser.invite")) {
        if (supplied.browserInvite)
            openCover(supplied.browserInvite(context()), QString(), false);
        return;
    }
    QString target = *payload;
    if (payload->startsWith(QLatin1String("/head/"))) {
        if (m_served) {
            // "/head/requests/7" is handed to the back office page when that is served. Otherwise
            // the same payload leads to Approvals, and other "/head/" paths are dropped.
            m_request->raise(*payload);
            target = kBackOffice;
        } else if (payload->startsWith(QLatin1String("/head/requests"))) {
            target = kApproval;
        } else {
            return;
        }
    }
    int index = -1;
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].id == target) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    if (!showsMore() || index < kMaxEntries - 1) {
        select(index);
        return;
    }
    // With seven pages, index 5 lies behind More: entry 4 is selected, then the page covers it, so
    // going back lands on More. The order matters because select closes any cover.
    select(kMaxEntries - 1);
    openCover(m_pages[index].navigator, m_pages[index].label, true);
}

void SectionsShell::keyPressEvent(QKeyEvent* event)
{
    // These keys are taken only while a cover is open; otherwise they go on to the default
    // handling.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && m_coverPage) {
        closeCover();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarvo::person

#include "moc_sections_shell.cpp"
