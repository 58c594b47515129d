#include "ui/app_dialog.h"

#include "core/error.h"
#include "theme/app_theme.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::ui {

AppDialog::AppDialog(const QString& title, const QString& message, const QString& confirmLabel,
                     const QString& cancelLabel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("app-dialog"));
    setAccessibleName(title);
    setAccessibleDescription(message);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);

    auto* titleText = new AppText(title, textStyles().titleLarge.withSize(18).withWeight(700),
                                  &theme::ColorTokens::foreground);
    titleText->setObjectName(QStringLiteral("app-dialog-title"));
    titleText->setWrap(true);
    titleText->setLineHeight(textStyles().titleLarge.height);
    layout->addWidget(titleText);
    layout->addSpacing(10);

    auto* messageText = new AppText(message, textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    messageText->setObjectName(QStringLiteral("app-dialog-message"));
    messageText->setWrap(true);
    messageText->setLineHeight(1.5);
    layout->addWidget(messageText);
    layout->addSpacing(20);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    m_cancel = new AppButton(cancelLabel, AppButtonVariant::secondary, AppButtonSize::medium);
    m_cancel->setObjectName(QStringLiteral("app-dialog-cancel"));
    m_confirm = new AppButton(confirmLabel, AppButtonVariant::primary, AppButtonSize::medium);
    m_confirm->setObjectName(QStringLiteral("app-dialog-confirm"));
    row->addWidget(m_cancel);
    row->addSpacing(10);
    row->addWidget(m_confirm);
    layout->addLayout(row);

    connect(m_confirm, &AppButton::clicked, this, [this] {
        emit confirmed();
    });
    connect(m_cancel, &AppButton::clicked, this, [this] {
        emit cancelled();
    });
}

void AppDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), tokensFor(this).popover);
}

QCoro::Task<bool> showAppDialog(QWidget* parent, QString title, QString message, QString confirmLabel,
                                QString cancelLabel)
{
    if (!parent)
        throw ArgumentError(QStringLiteral("A dialog needs a widget of the window to show in"),
                            QStringLiteral("parent"), QStringLiteral("null"));
    OverlayOptions options;
    options.placement = OverlayPlacement::center;
    options.insets = QMargins(32, 24, 32, 24);
    options.maxWidth = AppDialog::kMaxWidth;
    options.objectName = QStringLiteral("app-dialog-route");
    auto showing = showOverlay<bool>(
        parent,
        [&](RouteCloser<bool> closer) {
            auto* dialog = new AppDialog(title, message, confirmLabel, cancelLabel);
            QObject::connect(dialog, &AppDialog::confirmed, dialog, [closer] { closer(true); });
            QObject::connect(dialog, &AppDialog::cancelled, dialog, [closer] { closer(false); });
            return dialog;
        },
        options);
    const std::optional<bool> answer = co_await std::move(showing);
    co_return answer.value_or(false);
}

} // namespace tarvo::ui
