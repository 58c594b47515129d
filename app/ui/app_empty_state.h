#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tarvo::ui {

class AppButton;
class AppText;

// The panel shown where a list has nothing to show or failed to load: an icon in a tinted circle,
// a title, a message, and an action button when an action label is given (it emits actionTriggered).
class AppEmptyState : public QWidget {
    Q_OBJECT
public:
    AppEmptyState(const QString& icon, const QString& title, const QString& message,
                  const std::optional<QString>& actionLabel = std::nullopt, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    QString title() const;
    void setTitle(const QString& title);
    QString message() const;
    void setMessage(const QString& message);
    // Null without an action label.
    AppButton* actionButton() const { return m_action; }

    static constexpr int kCircle = 56;
    static constexpr int kIconSize = 24;

signals:
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QWidget* m_circle;
    AppText* m_title;
    AppText* m_message;
    AppButton* m_action = nullptr;
};

} // namespace tarvo::ui
