/*
 * Encodes a text into a square grid of dark and light modules and draws it, either into the widget
 * or into a separate image. Encoding happens once per text, and both drawing routes then read the
 * stored grid through isDark.
 */
#include "ui/qr_view.h"

#include <QImage>
#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace tarvo::ui {

QrView::QrView(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    installAccessibility();
    setObjectName(QStringLiteral("qr-view"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    encode();
}

void QrView::setText(const QString& text)
{
    m_text = text;
    encode();
    update();
}

void QrView::encode()
{
    // Reset first, so an empty text or a failed encoding leaves no trace of the previous code and
    // isValid gives false.
    m_width = 0;
    m_dark.clear();
    const QByteArray bytes = m_text.toUtf8();
    if (!bytes.isEmpty()) {
        // Eight-bit mode keeps the bytes exactly as they are.
        std::unique_ptr<QRcode, void (*)(QRcode*)> code(
            QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
            QRcode_free);
        if (code) {
            m_width = code->width;
            m_dark.resize(m_width * m_width);
            // The library gives one byte per module, row by row; its lowest bit marks a dark one.
            for (int i = 0; i < m_width * m_width; ++i)
                m_dark[i] = (code->data[i] & 1) != 0;
        }
    }
    setAccessibleName(isValid() ? QStringLiteral("QR code") : QString());
}

// Positions outside the grid count as light. In a code 21 modules wide, (2, 1) is entry 1 * 21 + 2
// = 23.
bool QrView::isDark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_width)
        return false;
    return m_dark[y * m_width + x];
}

QImage QrView::image(int scale) const
{
    // A code of 21 modules at scale 4 gives (21 + 8) * 4 = 116 pixels.
    const int side = (m_width + 2 * kQuietZone) * scale;
    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (isDark(x, y))
                p.fillRect((x + kQuietZone) * scale, (y + kQuietZone) * scale, scale, scale, Qt::black);
        }
    }
    return out;
}

void QrView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int side = std::min(width(), height());
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    p.fillRect(square, Qt::white);
    if (!isValid())
        return;
    // Whole pixels per module keep the edges sharp; what is left over is shared around.
    const int total = m_width + 2 * kQuietZone;
    const int module = std::max(1, side / total);
    // For a side of 240 and 21 modules, total is 29 and module is 8, which uses 232 pixels. Half
    // of the 8 left over plus a quiet zone of 32 makes the offset 36.
    const int offset = (side - module * total) / 2 + kQuietZone * module;
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (isDark(x, y))
                p.fillRect(square.left() + offset + x * module, square.top() + offset + y * module, module, module,
                           Qt::black);
        }
    }
}

} // namespace tarvo::ui

#include "moc_qr_view.cpp"
