#pragma once

#include "ui/accessibility.h"
#include <QColor>
#include <QString>
#include <QWidget>

namespace tarvo::ui {

// The two letters of a name, upper-cased: "?" for no name, the first two letters of a single
// word, else the first letters of the first and the last word.
QString avatarInitials(const QString& name);
// Which of the four avatar colour pairs a name gets (a stable hash of the text).
int avatarPaletteIndex(const QString& name);
// The fill and text colours of the avatar of `name` under the theme of `widget`.
QColor avatarFillColor(const QWidget* widget, const QString& name);
QColor avatarTextColor(const QWidget* widget, const QString& name);

// A circle with a person's initials, coloured by their name.
class AppAvatar : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    explicit AppAvatar(const QString& name, double size = 32, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    double diameter() const { return m_size; }
    void setDiameter(double size);
    QString initials() const { return avatarInitials(m_name); }
    QColor fillColor() const;
    QColor textColor() const;
    double fontSize() const { return m_size * 0.36; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    double m_size;
};

} // namespace tarvo::ui
