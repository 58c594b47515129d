/*
 * Opens the receipt stored with a claim in a dialog that starts its own load when it is made. The
 * load is a coroutine that reads the stored file, sorts it by kind, decodes a JPEG or PNG on a
 * worker and hands the result back to the dialog. It holds the dialog only weakly and checks after
 * each wait that it is still there, as the user may close it meanwhile. The load ends either on
 * the picture page or on a page with one line of text.
 */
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
#include "expense/expense_log.h"

#include <QCoroFuture>
#include <QFuture>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvo::expense {

ui::PictureRead decodeReceiptPicture(const QByteArray& bytes, const QByteArray& format)
{
    return ui::readPicture(bytes, {format}, kReceiptShownLongSide);
}

ReceiptDialog::ReceiptDialog(std::shared_ptr<ExpenseBackend> backend, QString id, QWidget* parent,
                             ReceiptPictureDecoder decode)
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
    // The pages are chosen by number later on: 0 is the spinner, 1 the picture, 2 the line. These
    // calls must keep that order; the first page added is also the one shown at the start.
    m_stack->addWidget(spinnerBox);
    m_stack->addWidget(m_picture);
    m_stack->addWidget(lineBox);
    holder->setMinimumHeight(120);
    body()->addWidget(holder);
    auto* close = addAction(tExpense(QStringLiteral("common.close")), ui::AppButtonVariant::primary);
    close->setObjectName(QStringLiteral("receipt-close"));
    // Without a closer, as when the dialog is made directly and not through showReceiptDialog, the
    // button does nothing.
    connect(close, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->close(true);
    });
    // An empty function would throw when called on the worker, so it gives way to the normal
    // decoder.
    if (!decode)
        decode = decodeReceiptPicture;
    fireAndForget(runLoad(QPointer<ReceiptDialog>(this), std::move(backend), std::move(id), std::move(decode)),
                  QStringLiteral("Receipt"));
}

// Static, with all it needs passed by value: the coroutine may outlive the dialog, so it reaches
// the dialog only through `self`, and only after testing it.
QCoro::Task<void> ReceiptDialog::runLoad(QPointer<ReceiptDialog> self, std::shared_ptr<ExpenseBackend> backend, QString id,
                                         ReceiptPictureDecoder decode)
{
    std::optional<ReceiptContent> content;
    try {
        auto loading = readStoredReceipt(std::move(backend), std::move(id));
        content = co_await std::move(loading);
    } catch (...) {
        // Whatever was thrown ends here as empty content, which becomes the failed line below; the
        // reason goes to the log alone.
        qCInfo(lcExpense).noquote() << "A receipt could not be read:" << errorText(std::current_exception());
        content.reset();
    }
    if (!self)
        co_return;
    if (!content) {
        self->showLine(Showing::failed, tExpense(QStringLiteral("receipt.failed")));
        co_return;
    }
    switch (content->kind) {
    case ReceiptContent::Kind::pdf:
        self->showLine(Showing::pdf, tExpense(QStringLiteral("receipt.pdf")));
        co_return;
    case ReceiptContent::Kind::unreadable:
        self->showLine(Showing::failed, tExpense(QStringLiteral("receipt.failed")));
        co_return;
    case ReceiptContent::Kind::jpeg:
    case ReceiptContent::Kind::png:
        break;
    }
    // Only the format its first bytes name is decoded, on a worker: a picture from the head may be
    // large, and the screen goes on meanwhile.
    const QByteArray format = content->kind == ReceiptContent::Kind::jpeg ? QByteArray("jpeg") : QByteArray("png");
    // The bytes are moved into the task, which keeps them for the decoder even if the dialog
    // closes meanwhile.
    QFuture<ui::PictureRead> decoding = QtConcurrent::run(
        [decode = std::move(decode)](const QByteArray& bytes, const QByteArray& named) { return decode(bytes, named); },
        std::move(content->bytes), format);
    co_await decoding;
    const ui::PictureRead read = decoding.result();
    // A result that arrives after the dialog has gone is dropped.
    if (!self)
        co_return;
    self->showPicture(read);
}

void ReceiptDialog::showPicture(const ui::PictureRead& read)
{
    switch (read.outcome) {
    case ui::PictureRead::Outcome::read:
        m_picture->setImage(read.image);
        m_showing = Showing::picture;
        m_stack->setCurrentIndex(1);
        return;
    case ui::PictureRead::Outcome::tooLarge:
        showLine(Showing::tooLarge, tExpense(QStringLiteral("receipt.tooLarge")));
        return;
    case ui::PictureRead::Outcome::notAPicture:
        break;
    }
    // Bytes that begin like a JPEG or PNG but hold no picture end here, with the same line as a
    // failed call.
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
    // The builder keeps its own copies of the backend and the id, and gives the dialog its closer
    // before the route gets it; the close button needs that closer to work.
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [backend, id](ui::RouteCloser<bool> closer) {
        auto* dialog = new ReceiptDialog(backend, id);
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         ui::FormDialog::overlayOptions(520, QStringLiteral("receipt-route")));
    // Goes on once the route has closed; the bool it closed with is not used.
    co_await std::move(showing);
}

} // namespace tarvo::expense

#include "moc_receipt_dialog.cpp"
