#pragma once

#include "ui/ink_widget.h"

#include <QColor>
#include <QMargins>

#include <optional>

namespace tarvo::ui {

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
    double inkRadius() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child = nullptr;
    bool m_tappable = false;
    std::optional<QColor> m_color;
};

} // namespace tarvo::ui
