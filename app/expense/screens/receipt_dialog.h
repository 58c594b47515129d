#pragma once

#include "expense/expense_backend.h"
#include "expense/expense_records.h"
#include "ui/form_dialog.h"
#include "ui/overlay_route.h"
#include "ui/picture_reader.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace tarvo::ui {
class AppSpinner;
class AppText;
class PictureView;
} // namespace tarvo::ui

namespace tarvo::expense {

// The dialog shows a stored receipt's picture at most this large on its longer side, decoded at
// about that size.
inline constexpr int kReceiptShownLongSide = 1600;

// Decodes a stored receipt's picture of one format ("jpeg" or "png") on a worker thread.
using ReceiptPictureDecoder = std::function<ui::PictureRead(const QByteArray& bytes, const QByteArray& format)>;
// The picture, only when it is of `format` and its header declares no more pixels than
// ui::kPicturePixelBudget; shrunk while it decodes to kReceiptShownLongSide.
ui::PictureRead decodeReceiptPicture(const QByteArray& bytes, const QByteArray& format);

// The receipt stored with a claim: a spinner while it loads, then the photo, or a line saying it
// is a PDF, a picture too large to show, or cannot be opened (a failed call, an answer of another
// shape, a picture that is no JPEG or PNG). The picture is decoded on a worker thread, never on
// the screen's.
class ReceiptDialog : public ui::FormDialog {
    Q_OBJECT
public:
    enum class Showing { loading, picture, pdf, tooLarge, failed };

    ReceiptDialog(std::shared_ptr<ExpenseBackend> backend, QString id, QWidget* parent = nullptr,
                  ReceiptPictureDecoder decode = decodeReceiptPicture);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    Showing showing() const { return m_showing; }
    ui::PictureView* picture() const { return m_picture; }
    ui::AppText* line() const { return m_line; }

private:
    [[nodiscard]] static QCoro::Task<void> runLoad(QPointer<ReceiptDialog> self, std::shared_ptr<ExpenseBackend> backend,
                                                   QString id, ReceiptPictureDecoder decode);
    void showPicture(const ui::PictureRead& read);
    void showLine(Showing showing, const QString& text);

    std::optional<ui::RouteCloser<bool>> m_closer;
    Showing m_showing = Showing::loading;
    QStackedLayout* m_stack;
    ui::AppSpinner* m_spinner;
    ui::PictureView* m_picture;
    ui::AppText* m_line;
};

[[nodiscard]] QCoro::Task<void> showReceiptDialog(QPointer<QWidget> context, std::shared_ptr<ExpenseBackend> backend,
                                                  QString id);

} // namespace tarvo::expense
