#pragma once

#include "theme/tokens.h"

#include <QWidget>

#include <optional>

class QScrollArea;

namespace tarvo::ui {
class AppCard;
class AppIconButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::pos {

class PosIcon;

// The frame of a full-page gate (device gate, PIN page, open-session page): the page on the low
// surface colour and, centred and scrolling when it does not fit, one outlined card at most
// `maxWidth` wide holding `child`.
class PosGateScaffold : public QWidget {
    Q_OBJECT
public:
    PosGateScaffold(QWidget* child, double maxWidth, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    ui::AppCard* card() const { return m_card; }
    QScrollArea* scrollArea() const { return m_scroll; }

    static constexpr double kDeviceAndPinWidth = 460;
    static constexpr double kSessionWidth = 480;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
    ui::AppCard* m_card;
    QScrollArea* m_scroll;
};

// The head of a gate page or dialog: a square badge tinted with `accent` holding the icon in
// `accent`, the title above the subtitle, and an optional trailing button; a border below.
class PosGateHeader : public QWidget {
    Q_OBJECT
public:
    PosGateHeader(const QString& icon, const QString& title, const QString& subtitle,
                  std::optional<theme::ColorToken> accent = std::nullopt, ui::AppIconButton* trailing = nullptr,
                  QWidget* parent = nullptr);

    void set(const QString& icon, const QString& title, const QString& subtitle,
             std::optional<theme::ColorToken> accent = std::nullopt);
    QString title() const;
    QString subtitle() const;
    QString icon() const;
    QColor accentColor() const;

    static constexpr int kBadgeSide = 44;
    static constexpr int kIconSize = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    theme::ColorToken m_accent;
    QWidget* m_badge;
    PosIcon* m_icon;
    ui::AppText* m_title;
    ui::AppText* m_subtitle;
};

} // namespace tarvo::pos
