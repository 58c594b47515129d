#pragma once

#include "ui/ink_widget.h"

#include <QString>

namespace tarvo::pos {

// One cashier in the PIN page's list: a full-width outlined row with a person icon and the
// name at the start and, for a supervisor, the role at the end. The design system's button
// centres its one label, so the list draws its own row in the button's outlined look.
class CashierChoice : public ui::InkWidget {
    Q_OBJECT
public:
    CashierChoice(const QString& name, const QString& role, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QString role() const { return m_role; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QString m_role;
};

} // namespace tarvo::pos
