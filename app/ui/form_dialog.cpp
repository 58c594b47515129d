/*
 * Stacks a title, a scrolling body and a row of actions, and keeps their size in step with the
 * overlay around them. A change in the body reaches the event filter as a layout request, which
 * refreshes the scroll area's size and then has the enclosing overlay route lay out again. Widgets
 * added to the body pass the same filter, where tiles and switch rows lose their side inset.
 * showOver ties a dialog to an awaited result: the closer handed to the caller's function ends the
 * overlay, and its value becomes the task's bool.
 */
#include "ui/form_dialog.h"

#include "ui/app_text.h"
#include "ui/fit_scroll_area.h"
#include "ui/list_tile.h"
#include "ui/side_inset.h"
#include "ui/switch_row.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include "theme/app_theme.h"

#include <QChildEvent>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::ui {

namespace {

// Lays its buttons out from the right, as many per row as fit, the first added on the left.
class ActionRow : public QWidget {
public:
    ActionRow()
    {
        setObjectName(QStringLiteral("form-dialog-actions"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(AppButton* button)
    {
        // The row becomes the button's parent and so its owner. Chaining each button to the one
        // before keeps the Tab key in the order of adding, whichever row a button lands in.
        button->setParent(this);
        m_buttons.append(button);
        if (m_buttons.size() > 1)
            setTabOrder(m_buttons[m_buttons.size() - 2], button);
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        // The wish is for a single row: widths 100, 80 and 90 with two gaps of 8 give 286.
        int width = 0;
        int height = 0;
        for (AppButton* b : m_buttons) {
            width += b->sizeHint().width() + (width > 0 ? kGap : 0);
            height = std::max(height, b->sizeHint().height());
        }
        return {width, height};
    }
    QSize minimumSizeHint() const override
    {
        // Wrapping can narrow the row down to its widest button but no further; the height of
        // extra rows comes from heightForWidth.
        int width = 0;
        for (AppButton* b : m_buttons)
            width = std::max(width, b->sizeHint().width());
        return {width, sizeHint().height()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }
    // Buttons added after the row got its size may see no further resize, so showing places them
    // too.
    void showEvent(QShowEvent*) override { place(width(), true); }

private:
    static constexpr int kGap = 8;

    // Rows from the end of the list: each row takes as many of the last buttons as fit.
    int place(int width, bool apply) const
    {
        // Widths 100, 80 and 90 in a width of 200: 90 and 80 with their gap use 178, and 100 more
        // would need 286, so that button starts a new row. Rows are collected from the end, which
        // puts 80 and 90 on top and 100 below them.
        QList<QList<AppButton*>> rows;
        QList<AppButton*> row;
        int used = 0;
        for (int i = static_cast<int>(m_buttons.size()) - 1; i >= 0; --i) {
            AppButton* b = m_buttons[i];
            const int w = std::min(b->sizeHint().width(), width);
            // A row takes its first button without this test, so no row is ever empty, and the cap
            // above keeps even an oversized button within the width.
            if (!row.isEmpty() && used + kGap + w > width) {
                rows.append(row);
                row.clear();
                used = 0;
            }
            used += (row.isEmpty() ? 0 : kGap) + w;
            row.prepend(b);
        }
        if (!row.isEmpty())
            rows.append(row);
        int y = 0;
        for (const auto& r : rows) {
            int h = 0;
            for (AppButton* b : r)
                h = std::max(h, b->sizeHint().height());
            // Measuring and placing share this loop, so the height reported to the layout is the
            // one the buttons take. In the example, 90 lands at x 110 and 80 at x 22.
            if (apply) {
                int x = width;
                for (int i = static_cast<int>(r.size()) - 1; i >= 0; --i) {
                    const int w = std::min(r[i]->sizeHint().width(), width);
                    x -= w;
                    r[i]->setGeometry(x, y, w, h);
                    x -= kGap;
                }
            }
            y += h + kGap;
        }
        // Each row adds a gap after itself, so the last one comes off again.
        return rows.isEmpty() ? 0 : y - kGap;
    }

    QList<AppButton*> m_buttons;
};

} // namespace

FormDialog::FormDialog(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("form-dialog"));
    setAccessibleName(title);
    auto* outer = new QVBoxLayout(this);
    // No margin across: each part brings its own, the body's inside the scrolled content, so the
    // scroll bar sits at the dialog's edge and not against the fields.
    outer->setContentsMargins(0, kPadding, 0, kPadding);
    outer->setSpacing(16);

    m_title = new AppText(title, textStyles().titleLarge.withSize(18).withWeight(700), &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("form-dialog-title"));
    m_title->setWrap(true);
    auto* titleRow = new QVBoxLayout;
    titleRow->setContentsMargins(kPadding, 0, kPadding, 0);
    titleRow->addWidget(m_title);
    outer->addLayout(titleRow);

    m_scroll = new FitScrollArea;
    m_scroll->setObjectName(QStringLiteral("form-dialog-scroll"));
    m_scroll->setProperty("tarvoBare", true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(kPadding, 0, kPadding, 0);
    m_body->setSpacing(16);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);
    // Installed while the content is still empty, so the filter sees every widget added to the
    // body later.
    content->installEventFilter(this);
    outer->addWidget(m_scroll, 1);
    // The edges' rules follow the scrolling.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The dialog paints the rules outside the scroll area, so scrolling alone would not repaint
    // them.
    connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));

    auto* actions = new ActionRow;
    m_actions = actions;
    auto* actionRow = new QVBoxLayout;
    actionRow->setContentsMargins(kPadding, 0, kPadding, 0);
    actionRow->addWidget(actions);
    outer->addLayout(actionRow);
}

QString FormDialog::title() const
{
    return m_title->text();
}

void FormDialog::setTitle(const QString& title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

AppButton* FormDialog::addAction(const QString& label, AppButtonVariant variant)
{
    auto* button = new AppButton(label, variant, AppButtonSize::medium);
    // The cast holds because the constructor stores nothing but an ActionRow here.
    static_cast<ActionRow*>(m_actions)->add(button);
    return button;
}

void FormDialog::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize FormDialog::sizeHint() const
{
    const QSize natural = QWidget::sizeHint();
    // The preferred width is a floor: 480 widens a natural 300 but leaves 520 as it is, and the
    // initial 0 changes nothing.
    return {std::max(natural.width(), m_preferredWidth), natural.height()};
}

OverlayOptions FormDialog::overlayOptions(int maxWidth, const QString& objectName)
{
    OverlayOptions options;
    options.placement = OverlayPlacement::center;
    options.insets = QMargins(24, 24, 24, 24);
    options.maxWidth = maxWidth;
    options.objectName = objectName;
    return options;
}

QCoro::Task<bool> FormDialog::showOver(QPointer<QWidget> context, FormDialog* dialog,
                                       std::function<void(RouteCloser<bool>)> closing, OverlayOptions options)
{
    if (!context) {
        // No overlay has taken the dialog over yet, so it is deleted here, and `closing` is never
        // called.
        delete dialog;
        co_return false;
    }
    std::function<QWidget*(RouteCloser<bool>)> build = [dialog, closing](RouteCloser<bool> closer) {
        // The closer is handed over before the dialog is returned to the overlay, so its buttons
        // can be wired up by the time it shows. `closing` must not be empty.
        closing(std::move(closer));
        return dialog;
    };
    auto showing = showOverlay<bool>(context, std::move(build), std::move(options));
    const std::optional<bool> closed = co_await std::move(showing);
    co_return closed.value_or(false);
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A tile or a switch row among the fields lines its content up with theirs.
    if (watched == m_scroll->widget() && event->type() == QEvent::ChildAdded) {
        // The casts know a child only once it is fully constructed, so a tile has to be built
        // first and then added, as the layout's addWidget does.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (qobject_cast<ListTile*>(child) || qobject_cast<SwitchRow*>(child))
            setSideInset(static_cast<QWidget*>(child), 0);
    }
    // The scroll area keeps its content's changes to itself: pass them on to the overlay.
    if (watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest) {
        // This comes before the relayout, which would otherwise measure the dialog by the body's
        // old size.
        m_scroll->updateGeometry();
        if (auto* route = OverlayRoute::enclosing(this))
            route->relayout();
    }
    return QWidget::eventFilter(watched, event);
}

bool FormDialog::hasMoreAbove() const
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    return bar->value() > bar->minimum();
}

bool FormDialog::hasMoreBelow() const
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // When the whole body fits, minimum and maximum are equal and neither edge is marked.
    return bar->value() < bar->maximum();
}

void FormDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::ColorTokens& tokens = tokensFor(this);
    p.fillPath(roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), tokens.popover);
    // A rule across the dialog on each edge where the body goes on, in the gap beside the body.
    p.setRenderHint(QPainter::Antialiasing, false);
    // With a body from y 70 and 200 high, bottom() is 269, so the rules fall on 69 and 270, just
    // outside it.
    const QRect body = m_scroll->geometry();
    if (hasMoreAbove())
        p.fillRect(QRect(0, body.top() - 1, width(), 1), tokens.border);
    if (hasMoreBelow())
        p.fillRect(QRect(0, body.bottom() + 1, width(), 1), tokens.border);
}

} // namespace tarvo::ui

#include "moc_form_dialog.cpp"
