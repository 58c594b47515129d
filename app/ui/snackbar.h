#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tarvo::ui {

class AppText;
class AppButton;

// A snackbar's optional action: a short label and what it does (the snackbar closes after it).
struct SnackbarAction {
    QString label;
    std::function<void()> run;
    bool isSet() const { return !label.isEmpty() && bool(run); }
};

// The bar of a snackbar: the message (wrapping) and the action's text button at its end, on the
// inverse surface.
class Snackbar : public QWidget {
    Q_OBJECT
public:
    Snackbar(const QString& message, SnackbarAction action = {}, QWidget* parent = nullptr);

    QString message() const;
    // Null without an action.
    AppButton* actionButton() const { return m_action; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kMaxWidth = 560;
    static constexpr int kMargin = 16;

signals:
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textWidth(int width) const;

    AppText* m_text;
    AppButton* m_action = nullptr;
};

// Shows a message at the bottom of the window of `context`, above everything, for `duration`
// (and until its action is pressed); returns at once. One snackbar shows at a time in the
// application: a newer one replaces it.
void showSnackbar(QWidget* context, const QString& message, SnackbarAction action = {},
                  std::chrono::milliseconds duration = std::chrono::seconds(4));
// The snackbar on screen now, or null.
Snackbar* currentSnackbar();
// Removes the snackbar on screen, if any.
void dismissSnackbar();

} // namespace tarvo::ui
