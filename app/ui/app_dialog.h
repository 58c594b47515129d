#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace tarvo::ui {

class AppButton;

// The one confirm-or-cancel question: title, message, cancel and confirm buttons.
// The buttons tell what was pressed; showAppDialog turns that into the answer. A dialog may hold
// content of its own under the message (a field, a scrolling text); without a message only the
// content shows, and without a cancel label only the confirm button.
class AppDialog : public QWidget {
    Q_OBJECT
public:
    AppDialog(const QString& title, const QString& message, const QString& confirmLabel, const QString& cancelLabel,
              QWidget* parent = nullptr);

    AppButton* confirmButton() const { return m_confirm; }
    AppButton* cancelButton() const { return m_cancel; }
    // Places `content` under the message (the dialog owns it); it takes the room that is left.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    static constexpr int kPadding = 24;
    static constexpr int kMaxWidth = 400;

signals:
    void confirmed();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppButton* m_confirm;
    AppButton* m_cancel;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout;
    int m_contentIndex;
};

// Asks the question over the window of `parent`: true when confirmed; false when cancelled or
// dismissed (scrim, Escape).
[[nodiscard]] QCoro::Task<bool> showAppDialog(QWidget* parent, QString title, QString message, QString confirmLabel,
                                QString cancelLabel);

// Shows `content` (the dialog takes it) under `title` (none when empty) with the two buttons
// (only confirm when `cancelLabel` is empty): true when confirmed; false when cancelled or
// dismissed. The dialog is at most `maxHeightFactor` of the window high; content that scrolls
// takes what is left.
[[nodiscard]] QCoro::Task<bool> showContentDialog(QWidget* parent, QString title, QWidget* content, QString confirmLabel,
                                                  QString cancelLabel, double maxHeightFactor = 0.85);

} // namespace tarvo::ui
