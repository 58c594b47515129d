/*
 * Exercises the short notices shown over a window, and the card and empty-state widgets in both
 * themes. The toast tests go through free functions that keep one current toast for the whole
 * application: a new one replaces it, and it leaves when its time is up or when it is dismissed.
 * Because that state is shared between tests, the fixture dismisses the toast before its window is
 * destroyed. The card tests compare drawn pixels and reported colours with the theme's tokens and
 * count the signals that mouse and key input cause.
 */
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_empty_state.h"
#include "ui/toast.h"
#include "ui_fixture.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalSpy>
#include "ui/app_text.h"

using namespace tarvo::ui;

class ToastTest : public UiTest {
protected:
    // The order matters: the current toast belongs to the application and not to the fixture, so
    // it has to go before the base class destroys the window it sits in.
    void TearDown() override
    {
        dismissAppToast();
        UiTest::TearDown();
    }
    // Counts the cards in the window itself, so a replaced card that was left behind would show up
    // even though currentAppToast names just the newest.
    int toastsInWindow() { return static_cast<int>(window->findChildren<AppToastCard*>().size()); }
};

TEST_F(ToastTest, ASecondToastReplacesTheFirstAtOnce)
{
    showAppToast(window.get(), QStringLiteral("Tersimpan"), AppAlertTone::success);
    settle();
    ASSERT_NE(currentAppToast(), nullptr);
    EXPECT_EQ(currentAppToast()->message(), QStringLiteral("Tersimpan"));
    showAppToast(window.get(), QStringLiteral("Gagal"), AppAlertTone::danger);
    settle();
    EXPECT_EQ(toastsInWindow(), 1);
    EXPECT_EQ(currentAppToast()->message(), QStringLiteral("Gagal"));
    EXPECT_EQ(currentAppToast()->tone(), AppAlertTone::danger);

    // Also across windows: one toast in the whole application.
    QWidget other;
    // The fixture has themed its own window only, so a second top-level window needs the theme
    // applied to it as well.
    tarvo::theme::applyAppTheme(&other, tarvo::theme::BrandThemeMaterialX::light());
    other.resize(300, 300);
    other.show();
    showAppToast(&other, QStringLiteral("Di jendela lain"));
    settle();
    EXPECT_EQ(toastsInWindow(), 0);
    EXPECT_EQ(currentAppToast()->window(), &other);
    // The other window is a local and dies at the end of this test, before TearDown runs, so the
    // toast is taken off it here.
    dismissAppToast();
}

TEST_F(ToastTest, GoesAfterItsDurationAndAReplacementKeepsItsOwnFullTime)
{
    using namespace std::chrono_literals;
    // A toast stays its reading time (two seconds at least, whatever shorter time it is given);
    // the waits allow a loaded machine three seconds more.
    const QString brief = QStringLiteral("Sebentar");
    showAppToast(window.get(), brief, AppAlertTone::info, 40ms);
    // There at once (a loaded machine may well have let its time pass by the next settle).
    ASSERT_NE(currentAppToast(), nullptr);
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return currentAppToast() == nullptr; }, readingTime(brief, 40ms) + 3s));
    settle();
    EXPECT_EQ(toastsInWindow(), 0);

    const QString first = QStringLiteral("Pertama");
    const QString second = QStringLiteral("Kedua, lebih lama"); // longer to read than the first
    // Asked from the same function the waits use, so the expected time follows the text's length
    // and not the 400 ms alone.
    const qint64 secondTime = readingTime(second, 400ms).count();
    QElapsedTimer clock;
    clock.start();
    showAppToast(window.get(), first, AppAlertTone::neutral, 150ms);
    QTest::qWait(60);
    showAppToast(window.get(), second, AppAlertTone::neutral, 400ms);
    // The checks on the second toast measure from here, not from the start of the clock, since its
    // time must not be shortened by what the first had already used.
    const qint64 secondStart = clock.elapsed();
    // Past the first toast's end, the second is still there.
    QTest::qWait(int(readingTime(first, 150ms).count()) - 60 + 100);
    // With a reading time of 2000 ms for the first toast, the wait above lasts 2040 ms and ends
    // about 2100 ms after that toast appeared. On a slow machine the second toast's time may be
    // over by then too, so its presence is checked only while more than 20 ms of it remain.
    if (clock.elapsed() - secondStart < secondTime - 20) {
        ASSERT_NE(currentAppToast(), nullptr);
        EXPECT_EQ(currentAppToast()->message(), second);
    }
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return currentAppToast() == nullptr; }, std::chrono::milliseconds(secondTime) + 3s));
    // Its own whole time, less the 5 % a coarse timer may fire early.
    EXPECT_GE(clock.elapsed() - secondStart, secondTime * 95 / 100);
}

TEST_F(ToastTest, PlacementIconsAndTapsThrough)
{
    auto* under = new AppButton(QStringLiteral("Di bawah"));
    // Full width, and pushed to the bottom by the stretch above it, the button lies where the
    // toast appears.
    under->setExpand(true);
    column->addStretch(1);
    add(under);
    showAppToast(window.get(), QStringLiteral("Netral"));
    settle();
    AppToastCard* card = currentAppToast();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->hasIcon());
    EXPECT_EQ(card->messageLeft(), AppToastCard::kPaddingX);
    const QRect inWindow(card->mapTo(window.get(), QPoint()), card->size());
    // QRect::bottom() is top plus height minus one, so one is added to get the real lower edge.
    EXPECT_EQ(inWindow.bottom() + 1, window->height() - kToastBottomMargin);
    // The tolerance of one pixel allows for an odd difference between the two widths, which cannot
    // be split evenly.
    EXPECT_NEAR(inWindow.left() + inWindow.width() / 2.0, window->width() / 2.0, 1.0);
    EXPECT_LE(inWindow.width(), window->width() - 2 * kToastSideMargin);
    // The toast swaps the theme's pair: the foreground colour fills the card and the background
    // colour draws its message.
    EXPECT_EQ(pixel(card, QPoint(card->width() / 2, 2)), light().foreground);
    EXPECT_EQ(card->findChild<AppText*>(QStringLiteral("app-toast-message"))->color(), light().background);
    EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);

    // A tap on the toast's band reaches what is under it.
    QSignalSpy clicks(under, &AppButton::clicked);
    const QPoint at = window->mapFromGlobal(card->mapToGlobal(QPoint(card->width() / 2, card->height() / 2)));
    // childAt passes over widgets that are transparent for mouse events, so it returns the widget
    // a tap at the card's centre would reach.
    QWidget* target = window->childAt(at);
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(qobject_cast<AppToastCard*>(target));

    showAppToast(window.get(), QStringLiteral("Luring"), AppAlertTone::offline);
    settle();
    EXPECT_TRUE(currentAppToast()->hasIcon());
    // With an icon the message starts 27 pixels further right than in the neutral toast above.
    EXPECT_EQ(currentAppToast()->messageLeft(), AppToastCard::kPaddingX + 17 + 10);
    // rgba() packs the colour as alpha, red, green, blue; the leading FF means fully opaque.
    EXPECT_EQ(AppToastCard::iconColorOf(AppAlertTone::offline).rgba(), 0xFFFF8A85u);
    EXPECT_EQ(AppToastCard::iconColorOf(AppAlertTone::success).rgba(), 0xFF4CBF8Bu);

    // A long message wraps within the band.
    showAppToast(window.get(), QString(QStringLiteral("sangat panjang ")).repeated(30));
    settle();
    // Thirty repeats do not fit on one line, so the card takes the full width between the side
    // margins and grows in height instead.
    EXPECT_EQ(currentAppToast()->width(), window->width() - 2 * kToastSideMargin);
    EXPECT_GT(currentAppToast()->height(), 2 * 12 + 40);
}

TEST_F(ToastTest, EntranceFadesAndSlidesUp)
{
    // SetUp made animations instant, which would skip the states in between that this test looks
    // at. TearDown turns the setting off in any case, so nothing has to be restored here.
    Animations::setInstant(false);
    showAppToast(window.get(), QStringLiteral("Masuk"));
    AppToastCard* card = currentAppToast();
    ASSERT_NE(card, nullptr);
    // The opacity effect sits on the card's parent while the card itself moves inside that parent,
    // so the two are watched on different widgets.
    auto* frame = card->parentWidget();
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(frame->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // Read straight after showing, with no settle in between, because processing events would let
    // the fade advance.
    EXPECT_LT(fade->opacity(), 0.5);
    // At rest the card is centred in its frame. Widget y grows downwards, so a larger y is a lower
    // place.
    const int restingY = (frame->height() - card->height()) / 2;
    EXPECT_GT(card->y(), restingY); // starts below its place
    // The result of the wait is not used; on a timeout the ASSERT after it fails and reports the
    // actual position.
    tarvo::testing::waitUntil([&] { return card->y() == restingY; }, std::chrono::milliseconds(2000));
    ASSERT_EQ(card->y(), restingY);
    tarvo::testing::waitUntil([&] { return fade->opacity() == 1.0; }, std::chrono::milliseconds(2000));
    ASSERT_EQ(fade->opacity(), 1.0);
}

using CardsTest = UiTest;

TEST_F(CardsTest, CardFeedbackOnlyWithAnAction)
{
    auto* card = add(new AppCard(new QLabel(QStringLiteral("Kopi"))));
    QSignalSpy taps(card, &AppCard::clicked);
    EXPECT_EQ(card->fillColor(), light().background);
    EXPECT_EQ(card->borderColor(), light().border);
    EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
    // Press and release are sent apart so that the pressed state can be read between them.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_FALSE(card->isPressed());
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(taps.count(), 0);
    // Drawn without an action and not pressed; the pressed, tappable card must differ from it at
    // the same point.
    const QColor idle = pixel(card, QPoint(card->width() / 2, 2));

    card->setTappable(true);
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(card->isPressed());
    EXPECT_NE(pixel(card, QPoint(card->width() / 2, 2)), idle);
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(taps.count(), 1);
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    // One tap by mouse and one by Return, both reported through the same signal.
    EXPECT_EQ(taps.count(), 2);

    card->setColor(light().muted);
    EXPECT_EQ(card->fillColor(), light().muted);
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
}

TEST_F(CardsTest, EmptyStateShowsAButtonOnlyWithAnActionLabel)
{
    auto* plain = add(new AppEmptyState(QStringLiteral("shopping_cart"), QStringLiteral("Keranjang kosong"),
                                        QStringLiteral("Tambahkan produk untuk memulai transaksi")));
    EXPECT_EQ(plain->actionButton(), nullptr);
    // Looks for a button among the children too, so one that was built but not reported would be
    // found.
    EXPECT_EQ(plain->findChild<AppButton*>(), nullptr);

    auto* failed = add(new AppEmptyState(QStringLiteral("error_outline"), QStringLiteral("Gagal memuat data."),
                                         QStringLiteral("Koneksi terputus"), QStringLiteral("Coba Lagi")));
    AppButton* retry = failed->actionButton();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->objectName(), QStringLiteral("empty-state-action"));
    EXPECT_EQ(retry->variant(), AppButtonVariant::tint);
    EXPECT_EQ(retry->buttonSize(), AppButtonSize::small);
    QSignalSpy actions(failed, &AppEmptyState::actionTriggered);
    // The click lands on the inner button, and the empty state passes it on as its own signal.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(actions.count(), 1);

    auto* icon = failed->findChild<QWidget*>(QStringLiteral("empty-state-icon"));
    EXPECT_EQ(icon->size(), QSize(56, 56));
    // Halfway across and near the top of the 56 by 56 widget, where the tint behind the icon is
    // expected.
    EXPECT_EQ(pixel(icon, QPoint(28, 4)), tarvo::theme::BrandThemeMaterialX::light().colors->primaryTint());
    auto* message = failed->findChild<AppText*>(QStringLiteral("empty-state-message"));
    EXPECT_EQ(message->color(), light().mutedForeground);
}

TEST_F(CardsTest, EveryComponentFollowsTheSwitchToDark)
{
    auto* card = add(new AppCard(new QLabel(QStringLiteral("x"))));
    auto* empty = add(new AppEmptyState(QStringLiteral("inventory_2"), QStringLiteral("T"), QStringLiteral("M")));
    const QPoint mid(card->width() / 2, card->height() / 2);
    EXPECT_EQ(pixel(empty, QPoint(empty->width() / 2, 2)), light().background);
    // The widgets stay the same objects, so they have to pick up the new theme themselves. Pixels
    // are compared as well as reported colours, which would reveal a widget that knows the new
    // colour but still draws the old one.
    switchToDark();
    EXPECT_EQ(card->fillColor(), dark().background);
    EXPECT_EQ(pixel(card, QPoint(card->width() / 2, 3)), dark().background);
    EXPECT_EQ(pixel(empty, QPoint(empty->width() / 2, 2)), dark().background);
    EXPECT_EQ(empty->findChild<AppText*>(QStringLiteral("empty-state-message"))->color(), dark().mutedForeground);
    (void)mid;
}
