// The gallery of the design system's components: every component in its usual states on one
// page, drawn in the light and the dark theme. The pictures ($TARVO_SCREENSHOT_DIR/gallery-*.png)
// are where a component's look is reviewed; the layout check keeps them whole.
#include "testing/screens/screenshot.h"
#include "ui/app_avatar.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_chip.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/banner_strip.h"
#include "ui/bottom_nav_bar.h"
#include "ui/count_badge.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/qr_view.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
#include "ui/snackbar.h"
#include "ui/status_badge.h"
#include "ui/switch_row.h"
#include "ui/toast.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::ui;

namespace {

// Lays components side by side at their own width: each is added with stretch 0, and the stretch
// at the end takes the spare width. The layout already sits on the box, so adding a widget also
// makes the box its parent, and callers can pass widgets straight from new.
QWidget* row(std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* w : widgets)
        layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

// The colour is passed as a pointer to a member of ColorTokens. It names a token, not a fixed
// colour, so the same call serves the light and the dark page.
AppText* heading(const QString& text)
{
    return new AppText(text, textStyles().titleSmall, &theme::ColorTokens::mutedForeground);
}

// Two columns of components: actions and inputs on the left, rows, strips and bars on the right.
QWidget* gallery()
{
    // The page has no parent, and everything made below ends up under it through the layouts, so
    // whoever owns the returned page owns the whole tree. The outer layout has no margins or
    // spacing, which lets the bar, the strips, the body and the navigation meet edge to edge.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("gallery"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral("Components"));
    bar->setBackButton(true, QStringLiteral("Back"));
    bar->addAction(new AppIconButton(QStringLiteral("search")));
    outer->addWidget(bar);
    auto* banner = new BannerStrip(QStringLiteral("system_update"), QStringLiteral("Tarvo Work 1.4 is available."));
    banner->setClosable(true, QStringLiteral("Close"));
    outer->addWidget(banner);
    // The accent tone stands right below a strip in the default tone, with a longer text and
    // without the close button, so one picture shows both.
    auto* urgent = new BannerStrip(QStringLiteral("system_update"),
                                   QStringLiteral("Update Tarvo Work to version 1.3 or later. The head no longer serves this version."),
                                   BannerTone::accent);
    outer->addWidget(urgent);

    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(8);

    // This column belongs to no widget yet. What is added to it has no parent until
    // grid->addLayout() below hangs the column under the body, so that call must not be dropped.
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    left->addWidget(heading(QStringLiteral("Buttons")));
    // Made ahead of its row, since it has to be disabled through a pointer before it goes into the
    // list.
    auto* disabled = new AppButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    left->addWidget(row({new AppButton(QStringLiteral("Primary")),
                         new AppButton(QStringLiteral("Secondary"), AppButtonVariant::secondary),
                         new AppButton(QStringLiteral("Tint"), AppButtonVariant::tint)}));
    left->addWidget(row({new AppButton(QStringLiteral("Ghost"), AppButtonVariant::ghost), disabled}));
    left->addWidget(row({new AppIconButton(QStringLiteral("edit")),
                         new AppIconButton(QStringLiteral("delete"), AppIconButtonVariant::outline),
                         new RowMenuButton({{QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("edit")}},
                                           QStringLiteral("More")),
                         new ExtendedFab(QStringLiteral("add"), QStringLiteral("New claim"))}));
    left->addWidget(heading(QStringLiteral("Inputs")));
    auto* field = new AppField(QStringLiteral("Short code"));
    field->setHint(QStringLiteral("K7QM-2XPD"));
    // The error text is set directly, so the error state is drawn without anyone typing.
    auto* wrong = new AppField(QStringLiteral("Code text"));
    wrong->setText(QStringLiteral("hello"));
    wrong->setErrorText(QStringLiteral("That isn't an enrolment code from the head."));
    left->addWidget(field);
    left->addWidget(wrong);
    left->addWidget(new AppSegmented({QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month")}, 1));
    left->addWidget(heading(QStringLiteral("Chips and badges")));
    // Counts of 7 and 120 draw the count badge with one digit and with three.
    left->addWidget(row({new AppChip(QStringLiteral("Drinks")), new AppChip(QStringLiteral("Food"), true),
                         new StatusBadge(QStringLiteral("Approved"), StatusTone::success),
                         new StatusBadge(QStringLiteral("Waiting"), StatusTone::warning), new CountBadge(7),
                         new CountBadge(120), new AppAvatar(QStringLiteral("Sari Dewi"))}));
    auto* toast = new AppToastCard(QStringLiteral("Saved"), AppAlertTone::success);
    left->addWidget(row({toast, new AppSpinner}));
    // The undo callback does nothing, because the gallery only draws the snackbar and presses no
    // button.
    left->addWidget(new Snackbar(QStringLiteral("Claim deleted"), SnackbarAction{QStringLiteral("Undo"), [] {}}));
    // Takes the height left over when the other column is the taller one, so the components stay
    // at the top with their spacing of 10.
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(heading(QStringLiteral("Rows")));
    auto* tile = new ListTile(QStringLiteral("computer"), QStringLiteral("Sign in on a browser"),
                              QStringLiteral("A one-time code to sign in to the back office on a computer"));
    tile->setTappable(true);
    tile->setChevron(true);
    right->addWidget(tile);
    // Has a title but no second text, unlike the tile above, so both kinds of row can be compared,
    // here with a badge as well.
    auto* badged = new ListTile(QStringLiteral("inbox"), QStringLiteral("Leave requests"));
    badged->setBadge(3);
    badged->setTappable(true);
    badged->setChevron(true);
    right->addWidget(badged);
    right->addWidget(new SwitchRow(QStringLiteral("Wake-ups"), QStringLiteral("Let the head wake this phone"), true));
    right->addWidget(new SwitchRow(QStringLiteral("Automatic updates")));
    auto* card = new AppCard(new AppText(QStringLiteral("A card around its content"), textStyles().bodyMedium,
                                         &theme::ColorTokens::foreground));
    card->setPadding(16);
    right->addWidget(card);
    // A fixed size is both the least and the greatest size, so the row can neither stretch nor
    // squeeze the code beside the empty state.
    auto* qr = new QrView(QStringLiteral("https://tarvo.work/join#example"));
    qr->setFixedSize(140, 140);
    right->addWidget(row({qr, new AppEmptyState(QStringLiteral("approval"), QStringLiteral("Nothing waits"),
                                                QStringLiteral("Requests you may decide show here."))}));
    right->addStretch(1);

    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    // Equal stretch shares the width evenly. A body 1280 wide, less 48 of margins and 32 between
    // the columns, leaves 600 for each.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    auto* scroll = new ScrollColumn(0, 0);
    scroll->column()->addWidget(body);
    // The only item of the outer layout with a stretch: the bars and strips keep their height and
    // the scrolled body takes what is left of the window.
    outer->addWidget(scroll, 1);

    auto* nav = new BottomNavBar;
    nav->setEntries({{QStringLiteral("approval"), QStringLiteral("approval"), QStringLiteral("Approvals")},
                     {QStringLiteral("leave"), QStringLiteral("event"), QStringLiteral("Leave")},
                     {QStringLiteral("news"), QStringLiteral("campaign"), QStringLiteral("News")},
                     {QStringLiteral("more"), QStringLiteral("more_horiz"), QStringLiteral("More")}});
    // The four entries count from 0, so these badges sit on the first and the last, with one digit
    // and with two.
    nav->setBadge(0, 2);
    nav->setBadge(3, 12);
    outer->addWidget(nav);
    return page;
}

} // namespace

// Draws the gallery once for each theme, lets it settle, saves the picture if asked and then
// checks the layout. Only a layout problem fails the test; colours are not asserted.
TEST(Gallery, EveryComponentInBothThemes)
{
    // The switch is static, not part of the page, so it is turned back at the end for the tests
    // that run later in the same process.
    Animations::setInstant(true);
    for (const auto& [brightness, name] : {std::pair{theme::Brightness::light, "gallery-light"},
                                           std::pair{theme::Brightness::dark, "gallery-dark"}}) {
        // The gallery is built anew for each theme, so nothing from the light page carries over
        // into the dark one.
        tarvo::testing::OffscreenPage page(gallery(), QSize(1280, 800), brightness);
        page.settle();
        page.saveIfAsked(QString::fromLatin1(name));
        // EXPECT lets the loop go on to the second theme and reach the reset of the animations.
        // The message after << is evaluated only on a failure, so the second layoutProblems() call
        // costs nothing on a good page.
        EXPECT_TRUE(tarvo::testing::layoutProblems(page.window()).isEmpty())
            << name << ": " << tarvo::testing::layoutProblems(page.window()).join(QLatin1Char('\n')).toStdString();
    }
    Animations::setInstant(false);
}
