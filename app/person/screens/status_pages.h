#pragma once

#include <QString>
#include <QWidget>

namespace tarvo::ui {
class AppButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::person {

// Stands while the person controller does not know yet what terms are due: a spinner and
// "Connecting to the head…". No actions; it stays until the phase changes.
class TarvoConnecting : public QWidget {
    Q_OBJECT
public:
    explicit TarvoConnecting(QWidget* parent = nullptr);
};

// Stands while the person controller starts: a spinner alone.
class TarvoStarting : public QWidget {
    Q_OBJECT
public:
    explicit TarvoStarting(QWidget* parent = nullptr);
};

// Shown when the person controller could not start: "Tarvo Work couldn't open", the failure's
// text and "Try again" (retryRequested).
class TarvoErrorScreen : public QWidget {
    Q_OBJECT
public:
    explicit TarvoErrorScreen(const QString& failure, QWidget* parent = nullptr);

    ui::AppButton* retryButton() const { return m_retry; }
    ui::AppText* failureText() const { return m_failure; }

signals:
    void retryRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ui::AppText* m_failure;
    ui::AppButton* m_retry;
};

} // namespace tarvo::person
