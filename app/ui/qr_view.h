#pragma once

#include "ui/accessibility.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QWidget>

namespace tarvo::ui {

// A QR code of a text: dark modules on a white square with a quiet zone of four modules, the same
// in light and dark themes so that any camera reads it. The code is the smallest version that
// holds the text's UTF-8 bytes at error correction level M. A text too long for any QR code shows
// an empty square (and isValid is false).
class QrView : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    explicit QrView(const QString& text = QString(), QWidget* parent = nullptr);

    QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool isValid() const { return m_width > 0; }
    // Modules per side, without the quiet zone; 0 when no code could be made.
    int modules() const { return m_width; }
    bool isDark(int x, int y) const;
    // The picture of the code, `scale` pixels per module, with the quiet zone.
    QImage image(int scale) const;

    QSize sizeHint() const override { return QSize(kDefaultSide, kDefaultSide); }
    QSize minimumSizeHint() const override { return QSize(120, 120); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

    static constexpr int kQuietZone = 4;
    static constexpr int kDefaultSide = 240;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void encode();

    QString m_text;
    int m_width = 0;
    QVector<bool> m_dark;
};

} // namespace tarvo::ui
