#include "expense/screens/receipt_dialog.h"

#include "expense/expense_reads.h"
#include "expense/expense_strings.h"
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/picture_view.h"

#include "core/async.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::expense {

ReceiptDialog::ReceiptDialog(std::shared_ptr<ExpenseBackend> backend, QString id, QWidget* parent)
    : ui::FormDialog(tExpense(QStringLiteral("receipt.title")), parent)
{
    setObjectName(QStringLiteral("receipt-dialog"));
    setPreferredWidth(480);
    auto* holder = new QWidget;
    m_stack = new QStackedLayout(holder);
    auto* spinnerBox = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    m_spinner = new ui::AppSpinner;
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_picture = new ui::PictureView;
    m_picture->setObjectName(QStringLiteral("receipt-picture"));
    m_picture->setMinimumHeight(240);
    auto* lineBox = new QWidget;
    auto* lineLayout = new QVBoxLayout(lineBox);
    m_line = new ui::AppText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::foreground);
    m_line->setObjectName(QStringLiteral("receipt-line"));
    m_line->setWrap(true);
    m_line->setAlignment(Qt::AlignCenter);
    lineLayout->addWidget(m_line, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerBox);
    m_stack->addWidget(m_picture);
    m_stack->addWidget(lineBox);
    holder->setMinimumHeight(120);
    body()->addWidget(holder);
    auto* close = addAction(tExpense(QStringLiteral("common.close")), ui::AppButtonVariant::primary);
    close->setObjectName(QStringLiteral("receipt-close"));
    connect(close, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->close(true);
    });
    fireAndForget(runLoad(QPointer<ReceiptDialog>(this), std::move(backend), std::move(id)), QStringLiteral("Receipt"));
}

QCoro::Task<void> ReceiptDialog::runLoad(QPointer<ReceiptDialog> self, std::shared_ptr<ExpenseBackend> backend, QString id)
{
    std::optional<ReceiptContent> content;
    try {
        auto loading = readStoredReceipt(std::move(backend), std::move(id));
        content = co_await std::move(loading);
    } catch (...) {
        content.reset();
    }
    if (!self)
        co_return;
    if (content)
        self->show(*content);
    else
        self->showLine(Showing::failed, tExpense(QStringLiteral("receipt.failed")));
}

void ReceiptDialog::show(const ReceiptContent& content)
{
    switch (content.kind) {
    case ReceiptContent::Kind::pdf:
        showLine(Showing::pdf, tExpense(QStringLiteral("receipt.pdf")));
        return;
    case ReceiptContent::Kind::jpeg:
    case ReceiptContent::Kind::png: {
        // Only the format its first bytes name is decoded.
        const QImage image = QImage::fromData(content.bytes, content.kind == ReceiptContent::Kind::jpeg ? "JPEG" : "PNG");
        if (!image.isNull()) {
            m_picture->setImage(image);
            m_showing = Showing::picture;
            m_stack->setCurrentIndex(1);
            return;
        }
        break;
    }
    case ReceiptContent::Kind::unreadable:
        break;
    }
    showLine(Showing::failed, tExpense(QStringLiteral("receipt.failed")));
}

void ReceiptDialog::showLine(Showing showing, const QString& text)
{
    m_showing = showing;
    m_line->setText(text);
    m_stack->setCurrentIndex(2);
}

QCoro::Task<void> showReceiptDialog(QPointer<QWidget> context, std::shared_ptr<ExpenseBackend> backend, QString id)
{
    if (!context)
        co_return;
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [backend, id](ui::RouteCloser<bool> closer) {
        auto* dialog = new ReceiptDialog(backend, id);
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         ui::FormDialog::overlayOptions(520, QStringLiteral("receipt-route")));
    co_await std::move(showing);
}

} // namespace tarvo::expense
