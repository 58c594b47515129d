#pragma once

#include "core/container.h"
#include "person/person_config.h"
#include "person/screens/shell_pages.h"
#include "person/tarvo_phase.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class BannerStrip;
class BottomNavBar;
class SectionNavigator;
} // namespace tarvo::ui

namespace tarvo::person {

// An observable sum of badge counts (an absent count counts 0); it tells whenever one of them
// changes and lets go of them when it goes.
class BadgeSum : public UnreadCount {
    Q_OBJECT
public:
    explicit BadgeSum(const QList<UnreadCount*>& counts, QObject* parent = nullptr);

private:
    void recount();
    QList<QPointer<UnreadCount>> m_counts;
};

// One page of the shell: its id, label and icon, its badge's count (none: no badge) and the page,
// inside the navigator of its section.
struct SectionPage {
    QString id;
    QString label;
    QString icon;
    QPointer<UnreadCount> badge;
    ui::SectionNavigator* navigator = nullptr;
};

// The "More" page: a row per page that does not fit on the bar, with its badged icon, its label
// and a chevron; choosing a row emits opened with the page's index in the list.
class MorePage : public QWidget {
    Q_OBJECT
public:
    MorePage(const QList<SectionPage>& rest, int firstIndex, QWidget* parent = nullptr);
signals:
    void opened(int index);
};

// The page shown for the back office when the embedded browser runtime is missing.
class NoWebViewPage : public QWidget {
    Q_OBJECT
public:
    explicit NoWebViewPage(QWidget* parent = nullptr);
};

// The home of an enrolled device whose terms are cleared: a bottom navigation bar over the pages
// of Approvals, Back office (when the head offers it), the app's sections this device may see and
// the head serves, and "This phone"; with more than five pages the fifth entry is "More". Every
// shown page stays built (switching keeps its state); a strip above the pages tells of a newer
// version; tapped notifications open their page.
class SectionsShell : public QWidget {
    Q_OBJECT
public:
    SectionsShell(Container& container, std::shared_ptr<const Enrolled> phase, QWidget* parent = nullptr);
    ~SectionsShell() override;

    // A new phase: the page list is built again only when the saved enrolment (or move),
    // the back office or the set of services changed; the versions take effect at once.
    void setPhase(std::shared_ptr<const Enrolled> phase);

    // Routes a tapped notification's payload to its page.
    void open(const std::optional<QString>& payload);
    // Selects a bar entry, as a click on it does.
    void select(int index);

    const QList<SectionPage>& pages() const { return m_pages; }
    QStringList pageIds() const;
    // The ids of the bar's entries ("more" for More).
    QStringList entryIds() const;
    int currentIndex() const { return m_selected; }
    // The page shown over the shell (a page of More, or a page a notice opened), or null.
    QWidget* coverPage() const;
    void closeCover();
    // The count the More entry shows; none without More.
    std::optional<int> moreCount() const;
    bool isServed() const { return m_served; }
    BackOfficeRequest* backOfficeRequest() const { return m_request; }
    ui::BottomNavBar* bar() const { return m_bar; }
    ui::BannerStrip* banner() const { return m_banner; }
    // Builds of the page list so far.
    int builds() const { return m_builds; }

    static constexpr int kMaxEntries = 5;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void showEntries();
    void showBanner();
    void openCover(QWidget* page, const QString& title, bool kept);
    void clearPages();
    SectionContext context() const;
    bool showsMore() const { return m_pages.size() > kMaxEntries; }

    Container* m_container;
    std::shared_ptr<const Enrolled> m_phase;
    QList<SectionPage> m_pages;
    int m_selected = 0;
    bool m_served = false;
    std::optional<QString> m_dismissed;
    int m_builds = 0;
    BackOfficeRequest* m_request;
    BadgeSum* m_moreBadge = nullptr;
    QList<QMetaObject::Connection> m_badgeLinks;

    QStackedWidget* m_layers;
    QWidget* m_home;
    ui::BannerStrip* m_banner;
    QStackedWidget* m_stack;
    ui::BottomNavBar* m_bar;
    QWidget* m_parking;
    QWidget* m_cover;
    ui::AppBar* m_coverBar;
    QVBoxLayout* m_coverLayout;
    QPointer<QWidget> m_coverPage;
    bool m_coverKept = false;
    // The section shown over the shell, whose own bar offers the way back when it has one (the
    // shell's bar stays hidden then).
    QPointer<ui::SectionNavigator> m_coverNavigator;
    QMetaObject::Connection m_coverOffered;
    QWidget* m_morePage = nullptr;
};

} // namespace tarvo::person
