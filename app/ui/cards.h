#pragma once

#include "ui/ink_widget.h"

#include <QColor>
#include <QMargins>
#include <QString>

#include <optional>

namespace tarvo::ui {

class AppButton;
class AppText;

// A bordered card with corners 16 around one child. Tappable cards (setTappable) give press
// feedback and emit clicked; others show none. The fill is `color`, else `background`.
class AppCard : public InkWidget {
    Q_OBJECT
public:
    explicit AppCard(QWidget* child = nullptr, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    void setPadding(const QMargins& padding);
    void setPadding(int all) { setPadding(QMargins(all, all, all, all)); }
    void setTappable(bool tappable);
    bool isTappable() const { return m_tappable; }
    void setColor(std::optional<QColor> color);
    QColor fillColor() const;
    QColor borderColor() const;

    bool acceptsTaps() const override;

    static constexpr int kDefaultPadding = 10;

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child = nullptr;
    bool m_tappable = false;
    std::optional<QColor> m_color;
};

// The panel shown where a list has nothing to show or failed to load: an icon in a tinted circle,
// a title, a message, and an action button when an action label is given (it emits actionTriggered).
class AppEmptyState : public QWidget {
    Q_OBJECT
public:
    AppEmptyState(const QString& icon, const QString& title, const QString& message,
                  const std::optional<QString>& actionLabel = std::nullopt, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    QString title() const;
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
