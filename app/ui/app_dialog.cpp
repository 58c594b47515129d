/*
 * Builds a modal-style question and turns its buttons into an awaited bool. Both public functions
 * go through showDialog(), which has the overlay build an AppDialog and links its two signals to
 * the route's closer. The coroutine then waits for the route to end, and a route that ends without
 * an answer counts as false. Inside the dialog, a small row widget places the buttons by hand
 * according to the width it gets.
 */
#include "ui/app_dialog.h"

#include "core/error.h"
#include "theme/app_theme.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarvo::ui {

namespace {

// The dialog's buttons: side by side at the end (cancel, then confirm) where both fit at their
// full width, else stacked across the whole width with confirm on top.
class DialogActions : public QWidget {
public:
    // Takes over both buttons, which are made without a parent. A cancel button that is not wanted
    // stays hidden and counts as zero width in the measurements.
    DialogActions(AppButton* cancel, AppButton* confirm, bool withCancel)
        : m_cancel(cancel), m_confirm(confirm), m_withCancel(withCancel)
    {
        setObjectName(QStringLiteral("app-dialog-actions"));
        cancel->setParent(this);
        confirm->setParent(this);
        cancel->setVisible(withCancel);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The row is taller when stacked, so the layout must ask heightForWidth() once it knows
        // the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool stacks(int width) const
    {
        // An exact fit stays side by side: with buttons of 120 and 150 the row needs 120 + 10 +
        // 150 = 280, so it stacks at 279 but not at 280. A lone confirm button never stacks.
        return hasCancel() && cancelWidth() + kGap + m_confirm->sizeHint().width() > width;
    }

    QSize sizeHint() const override
    {
        return QSize(cancelWidth() + (hasCancel() ? kGap : 0) + m_confirm->sizeHint().width(), buttonHeight());
    }
    // Zero minimum width lets the row become narrower than its hint, which is what makes stacking
    // possible.
    QSize minimumSizeHint() const override { return QSize(0, buttonHeight()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // With buttons 40 high, a stacked row takes 2 * 40 + 10 = 90, otherwise 40. It must use
        // the same stacks() test as place(), or the second button would fall outside the row.
        return stacks(width) ? 2 * buttonHeight() + kGap : buttonHeight();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    // Placed again on show, since a button's size hint may have changed without a resize of the
    // row.
    void showEvent(QShowEvent*) override { place(); }

private:
    static constexpr int kGap = 10;

    int buttonHeight() const { return m_confirm->sizeHint().height(); }
    bool hasCancel() const { return m_withCancel; }
    int cancelWidth() const { return hasCancel() ? m_cancel->sizeHint().width() : 0; }

    void place()
    {
        const int h = buttonHeight();
        if (stacks(width())) {
            m_confirm->setGeometry(0, 0, width(), h);
            m_cancel->setGeometry(0, h + kGap, width(), h);
            // Tab order follows what is seen: confirm is on top here, while cancel comes first
            // when they are side by side.
            setTabOrder(m_confirm, m_cancel);
        } else {
            const int confirmWidth = m_confirm->sizeHint().width();
            m_confirm->setGeometry(width() - confirmWidth, 0, confirmWidth, h);
            // Laid out from the right edge: in a row 352 wide with buttons of 120 and 150, confirm
            // starts at 202 and cancel at 202 - 10 - 120 = 72.
            m_cancel->setGeometry(width() - confirmWidth - kGap - cancelWidth(), 0, cancelWidth(), h);
            setTabOrder(m_cancel, m_confirm);
        }
    }

    AppButton* m_cancel;
    AppButton* m_confirm;
    bool m_withCancel;
};

} // namespace

AppDialog::AppDialog(const QString& title, const QString& message, const QString& confirmLabel,
                     const QString& cancelLabel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("app-dialog"));
    setAccessibleName(title);
    setAccessibleDescription(message);
    auto* layout = new QVBoxLayout(this);
    m_layout = layout;
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);

    auto* titleText = new AppText(title, textStyles().titleLarge.withSize(18).withWeight(700),
                                  &theme::ColorTokens::foreground);
    titleText->setObjectName(QStringLiteral("app-dialog-title"));
    titleText->setWrap(true);
    titleText->setLineHeight(textStyles().titleLarge.height);
    layout->addWidget(titleText);
    // Visibility is set only after addWidget() has given the text a parent; showing a widget
    // without one would open it as a window of its own.
    titleText->setVisible(!title.isEmpty());
    if (!title.isEmpty())
        layout->addSpacing(10);

    auto* messageText = new AppText(message, textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    messageText->setObjectName(QStringLiteral("app-dialog-message"));
    messageText->setWrap(true);
    messageText->setLineHeight(1.5);
    layout->addWidget(messageText);
    messageText->setVisible(!message.isEmpty());
    if (!message.isEmpty())
        layout->addSpacing(20);
    else if (!title.isEmpty())
        layout->addSpacing(6);
    // The place of later content, just before the buttons. Hidden texts still count as layout
    // items: title, gap, message, gap gives 4, while an empty title drops its gap and gives 3.
    // Items added above this point later would make the index wrong.
    m_contentIndex = layout->count();

    // Made even for an empty label, so cancelButton() is not null; the row hides it.
    m_cancel = new AppButton(cancelLabel, AppButtonVariant::secondary, AppButtonSize::medium);
    m_cancel->setObjectName(QStringLiteral("app-dialog-cancel"));

    m_confirm = new AppButton(confirmLabel, AppButtonVariant::primary, AppButtonSize::medium);
    m_confirm->setObjectName(QStringLiteral("app-dialog-confirm"));
    layout->addWidget(new DialogActions(m_cancel, m_confirm, !cancelLabel.isEmpty()));

    connect(m_confirm, &AppButton::clicked, this, [this] {
        emit confirmed();
    });
    connect(m_cancel, &AppButton::clicked, this, [this] {
        emit cancelled();
    });
}

void AppDialog::setContent(QWidget* content)
{
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
        // Once the old content has left the layout, its gap has moved down to this index. takeAt()
        // hands over ownership of the item, hence the delete.
        delete m_layout->takeAt(m_contentIndex); // the gap under it
    }
    m_content = content;
    if (!content)
        return;
    // Stretch 1 gives the content the spare height, as the other items have no stretch.
    m_layout->insertWidget(m_contentIndex, content, 1);
    m_layout->insertSpacing(m_contentIndex + 1, 20);
    // The dialog opens on the content's first field (the overlay focuses the panel's proxy).
    QWidget* first = content->focusPolicy() != Qt::NoFocus ? content : nullptr;
    // Walks the focus chain while it stays inside the content. A widget with a focus proxy is
    // passed over in favour of a later one that takes focus itself. If none is found, the null
    // result clears the dialog's proxy.
    for (QWidget* next = content->nextInFocusChain(); !first && next != content && content->isAncestorOf(next);
         next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && !next->focusProxy())
            first = next;
    setFocusProxy(first);
}

void AppDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), tokensFor(this).popover);
}

namespace {

// The dialog with its message or its content, over the window of `parent`.
QCoro::Task<bool> showDialog(QWidget* parent, QString title, QString message, QWidget* content, QString confirmLabel,
                             QString cancelLabel, double maxHeightFactor)
{
    if (!parent) {
        // Ownership of the content was already passed in, so it is freed before the throw. The
        // error reaches the caller when the task is awaited.
        delete content;
        throw ArgumentError(QStringLiteral("A dialog needs a widget of the window to show in"),
                            QStringLiteral("parent"), QStringLiteral("null"));
    }
    OverlayOptions options;
    options.placement = OverlayPlacement::center;
    options.insets = QMargins(32, 24, 32, 24);
    options.maxWidth = AppDialog::kMaxWidth;
    options.maxHeightFactor = maxHeightFactor;
    options.objectName = QStringLiteral("app-dialog-route");
    auto showing = showOverlay<bool>(
        parent,
        [&](RouteCloser<bool> closer) {
            auto* dialog = new AppDialog(title, message, confirmLabel, cancelLabel);
            if (content)
                dialog->setContent(content);
            QObject::connect(dialog, &AppDialog::confirmed, dialog, [closer] { closer(true); });
            QObject::connect(dialog, &AppDialog::cancelled, dialog, [closer] { closer(false); });
            return dialog;
        },
        options);
    const std::optional<bool> answer = co_await std::move(showing);
    co_return answer.value_or(false);
}

} // namespace

QCoro::Task<bool> showAppDialog(QWidget* parent, QString title, QString message, QString confirmLabel,
                                QString cancelLabel)
{
    return showDialog(parent, std::move(title), std::move(message), nullptr, std::move(confirmLabel),
                      std::move(cancelLabel), 1.0);
}

QCoro::Task<bool> showContentDialog(QWidget* parent, QString title, QWidget* content, QString confirmLabel,
                                    QString cancelLabel, double maxHeightFactor)
{
    return showDialog(parent, std::move(title), QString(), content, std::move(confirmLabel), std::move(cancelLabel),
                      maxHeightFactor);
}

} // namespace tarvo::ui

#include "moc_app_dialog.cpp"
