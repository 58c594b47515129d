#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

namespace tarvo::ui {

class AppButton;

// The one confirm-or-cancel question: title, message, cancel and confirm buttons.
// The buttons tell what was pressed; showAppDialog turns that into the answer.
class AppDialog : public QWidget {
    Q_OBJECT
public:
    AppDialog(const QString& title, const QString& message, const QString& confirmLabel, const QString& cancelLabel,
              QWidget* parent = nullptr);

    AppButton* confirmButton() const { return m_confirm; }
    AppButton* cancelButton() const { return m_cancel; }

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
};

// Asks the question over the window of `parent`: true when confirmed; false when cancelled or
// dismissed (scrim, Escape).
[[nodiscard]] QCoro::Task<bool> showAppDialog(QWidget* parent, QString title, QString message, QString confirmLabel,
                                QString cancelLabel);

} // namespace tarvo::ui
