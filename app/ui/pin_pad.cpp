/*
 * Collects a PIN from two input routes, taps on the on-screen keys and presses on a physical
 * keyboard, and sends both through typeDigit and deleteDigit. Those two change the shared digit
 * string, call refresh to repaint the boxes and set the delete key's state, and only then emit
 * digitsChanged. The boxes keep no copy of the digits or the error; they read both from the pad
 * when they paint. In a fixed-length pad the completion callback comes after all of this, once the
 * last digit is in place.
 */
#include "ui/pin_pad.h"

#include "ui/app_text.h"
#include "theme/app_theme.h"
#include "ui/paint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tarvo::ui {

namespace {
constexpr double kDimmed = 0.38;
constexpr int kErrorLines = 2;

// The small icon in front of the error.
class ErrorIcon : public QWidget {
public:
    ErrorIcon() { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, QRectF(rect()), QStringLiteral("error_outline"), tokensFor(this).destructive, 16);
    }
};

// One box of the entered PIN: filled with a dot once its digit is typed.
class PinBox : public QWidget {
public:
    // The pad is borrowed, not owned. The layout makes the box a child of the pad, so the pointer
    // holds for as long as the box paints.
    PinBox(const PinPad* pad, int index) : m_pad(pad), m_index(index)
    {
        setObjectName(QStringLiteral("pin-dot-%1").arg(index));
        // Longer PINs get smaller boxes, so six fit where four do.
        const int side = pad->length() <= 4 ? PinPad::kBoxSide : PinPad::kSmallBoxSide;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& tokens = tokensFor(this);
        // With two digits typed, boxes 0 and 1 are filled and box 2 is not.
        const bool filled = m_index < m_pad->digits().size();
        // A typed digit fills its box in the neutral strong colours (red is for errors).
        const QColor fill = filled ? tokens.muted : tokens.card;
        QColor border = filled ? tokens.foreground : tokens.input;
        if (m_pad->errorText())
            border = tokens.destructive;
        // A stroke is centred on its path, so the inset gives its outer half room inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QPainterPath shape = roundedRect(box, radiiFor(this).medium);
        p.fillPath(shape, fill);
        p.setPen(QPen(border, theme::themeconst::focusedOutlineWidth));
        p.drawPath(shape);
        if (filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(tokens.foreground);
            p.drawEllipse(box.center(), 6, 6);
        }
    }

private:
    const PinPad* m_pad;
    int m_index;
};
} // namespace

// ---- PinPadKey

PinPadKey::PinPadKey(const QString& label, const QString& icon, const QString& accessibleLabel, QWidget* parent)
    : InkWidget(parent), m_label(label), m_icon(icon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(accessibleLabel);
    refreshFocusPolicy();
}

void PinPadKey::setActive(bool active)
{
    m_active = active;
    refreshFocusPolicy();
}

void PinPadKey::setKeyHeight(int height)
{
    m_height = height;
    // Both size hints depend on m_height, so the layout must be told to ask for them again.
    updateGeometry();
}

// The key's own flag can only narrow what the base class allows, never widen it.
bool PinPadKey::acceptsTaps() const
{
    return m_active && InkWidget::acceptsTaps();
}

QSize PinPadKey::sizeHint() const
{
    return QSize(PinPad::kKeyWidth, m_height);
}

// A key may shrink from 96 pixels wide to a square: at the default height of 56, a keypad row
// needs at least 3 * 56 + 2 * 12 = 192 pixels.
QSize PinPadKey::minimumSizeHint() const
{
    return QSize(m_height, m_height);
}

QPainterPath PinPadKey::inkShape() const
{
    return roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radiiFor(this).medium);
}

void PinPadKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& tokens = tokensFor(this);
    const QPainterPath shape = inkShape();
    p.fillPath(shape, tokens.card);
    // Painted after the fill, which would cover it, and before the border, which stays on top.
    paintInk(p);
    p.setPen(QPen(tokens.border, 1));
    p.drawPath(shape);
    QColor ink = tokens.foreground;
    if (!m_active)
        ink = theme::withOpacity(ink, kDimmed);
    // An icon takes the place of the label, so the delete key can pass an empty one.
    if (!m_icon.isEmpty()) {
        paintIcon(p, QRectF(rect()), m_icon, ink, 22);
        return;
    }
    p.setPen(ink);
    p.setFont(textStyles().titleLarge.withWeight(600).font());
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

// ---- PinPad

PinPad::PinPad(int length, std::function<void(const QString&)> onCompleted, const QString& deleteLabel, QWidget* parent)
    : QWidget(parent), m_length(length), m_onCompleted(std::move(onCompleted))
{
    setObjectName(QStringLiteral("pin-pad"));
    // The pad itself is the keyboard target, since keyPressEvent lives here and not in the keys.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_column = column;

    auto* boxes = new QHBoxLayout;
    // Six small boxes with the narrower gap take 6 * 44 + 5 * 8 = 304 pixels, which fits in the
    // 312 that sizeHint asks for.
    boxes->setSpacing(length <= 4 ? kSpacing : kSpacing - 4);
    boxes->addStretch(1);
    for (int i = 0; i < length; ++i) {
        auto* box = new PinBox(this, i);
        m_boxes << box;
        boxes->addWidget(box);
    }
    boxes->addStretch(1);
    column->addLayout(boxes);

    m_errorRow = new QWidget;
    m_errorRow->setObjectName(QStringLiteral("pin-error"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    errorLayout->addStretch(1);
    errorLayout->addWidget(new ErrorIcon, 0, Qt::AlignTop);
    m_error = new AppText(QString(), textStyles().bodySmall, &theme::ColorTokens::destructive);
    m_error->setObjectName(QStringLiteral("pin-error-text"));
    m_error->setWrap(true);
    m_error->setMaxLines(kErrorLines);
    m_error->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_error, 0);
    errorLayout->addStretch(1);
    // The error's room is there whether or not an error shows, so nothing under it moves.
    m_errorRow->setFixedHeight(int(std::ceil(QFontMetricsF(textStyles().bodySmall.font()).height() * kErrorLines)));
    // A layout normally gives a hidden widget no space; retaining the size makes the fixed height
    // count while the row is hidden.
    QSizePolicy keep = m_errorRow->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_errorRow->setSizePolicy(keep);
    m_errorRow->hide();
    column->addWidget(m_errorRow);

    auto* grid = new QGridLayout;
    grid->setSpacing(kSpacing);
    m_grid = grid;
    const QString digits = QStringLiteral("123456789");
    for (int i = 0; i < 9; ++i) {
        const QString d = digits.mid(i, 1);
        auto* key = new PinPadKey(d, QString(), d);
        m_keys << key;
        key->setObjectName(QStringLiteral("pin-key-") + d);
        // The tap may have moved focus to the key. Giving it back to the pad lets the person go on
        // with the physical keyboard.
        connect(key, &PinPadKey::clicked, this, [this, d] {
            typeDigit(d[0]);
            setFocus(Qt::OtherFocusReason);
        });
        // Digit 6 has index 5, so it lands in row 1, column 2.
        grid->addWidget(key, i / 3, i % 3);
    }
    auto* zero = new PinPadKey(QStringLiteral("0"), QString(), QStringLiteral("0"));
    m_keys << zero;
    zero->setObjectName(QStringLiteral("pin-key-0"));
    connect(zero, &PinPadKey::clicked, this, [this] {
        typeDigit(QLatin1Char('0'));
        setFocus(Qt::OtherFocusReason);
    });
    grid->addWidget(zero, 3, 1);
    m_delete = new PinPadKey(QString(), QStringLiteral("backspace"), deleteLabel);
    m_keys << m_delete;
    m_delete->setObjectName(QStringLiteral("pin-key-delete"));
    connect(m_delete, &PinPadKey::clicked, this, [this] {
        deleteDigit();
        setFocus(Qt::OtherFocusReason);
    });
    grid->addWidget(m_delete, 3, 2);
    column->addLayout(grid);
    // Needs m_delete, so it runs after the keys are built; with no digits yet it leaves the delete
    // key inactive.
    refresh();
}

QSize PinPad::sizeHint() const
{
    // The width is that of the full-size keypad, 3 * 96 + 2 * 12 = 312, in compact mode too; the
    // height follows the layout.
    return QSize(3 * kKeyWidth + 2 * kSpacing, QWidget::sizeHint().height());
}

void PinPad::setPadEnabled(bool enabled)
{
    m_enabled = enabled;
    refresh();
}

PinPad* PinPad::upTo(int maxLength, std::function<void(const QString&)> onEntered, const QString& deleteLabel,
                    QWidget* parent)
{
    auto* pad = new PinPad(maxLength, std::move(onEntered), deleteLabel, parent);
    // Setting this after construction is early enough, as the constructor doesn't read it; only
    // typing, Enter and new errors do.
    pad->m_fixed = false;
    return pad;
}

// Each size is set outright for the chosen mode, so the call can be repeated or reversed at any
// time.
void PinPad::setCompact(bool compact)
{
    for (PinPadKey* key : std::as_const(m_keys))
        key->setKeyHeight(compact ? 46 : PinPadKey::kHeight);
    m_grid->setSpacing(compact ? 8 : kSpacing);
    m_column->setSpacing(compact ? 10 : 16);
    const int side = compact ? 40 : (m_length <= 4 ? kBoxSide : kSmallBoxSide);
    for (QWidget* box : std::as_const(m_boxes))
        box->setFixedSize(side, side);
    updateGeometry();
}

// Works on a disabled pad too, leaves the error text as it is, and emits digitsChanged even when
// there was nothing to clear.
void PinPad::clearDigits()
{
    m_digits.clear();
    refresh();
    emit digitsChanged(m_digits);
}

void PinPad::setErrorText(const std::optional<QString>& errorText)
{
    // Must be worked out before m_errorText is overwritten. Giving the same text twice in a row
    // keeps digits typed in between, and so does removing the error; giving the text again after a
    // removal counts as new and clears them.
    const bool clears = m_fixed && errorText && errorText != m_errorText && !m_digits.isEmpty();
    if (clears)
        m_digits.clear();
    m_errorText = errorText;
    m_error->setText(errorText.value_or(QString()));
    m_errorRow->setVisible(errorText.has_value());
    refresh();
    // Emitted last, so listeners find the new error and the empty digits together.
    if (clears)
        emit digitsChanged(m_digits);
}

// The character is appended as given, so callers pass only 0 to 9. Once the pad is full, further
// digits are dropped until one is deleted or all are cleared.
void PinPad::typeDigit(QChar digit)
{
    if (!m_enabled || m_digits.size() >= m_length)
        return;
    m_digits += digit;
    refresh();
    emit digitsChanged(m_digits);
    // The length is read after digitsChanged, so a listener that clears the digits in that signal
    // also prevents completion.
    if (m_fixed && m_digits.size() == m_length && m_onCompleted) {
        // The owner may replace the pad from here, so the callback works on a copy.
        const auto onCompleted = m_onCompleted;
        onCompleted(m_digits);
    }
}

void PinPad::deleteDigit()
{
    if (!m_enabled || m_digits.isEmpty())
        return;
    m_digits.chop(1);
    refresh();
    emit digitsChanged(m_digits);
}

void PinPad::refresh()
{
    m_delete->setActive(!m_digits.isEmpty());
    for (QWidget* box : m_boxes)
        box->update();
}

void PinPad::keyPressEvent(QKeyEvent* event)
{
    // Tested before any key is looked at, so holding Enter sends the PIN once and holding
    // Backspace removes one digit.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Backspace) {
        deleteDigit();
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A variable-length pad sends whatever is there, even an empty string.
        if ((!m_fixed || m_digits.size() == m_length) && m_onCompleted) {
            const auto onCompleted = m_onCompleted;
            onCompleted(m_digits);
        }
        event->accept();
        return;
    }
    const QString text = event->text();
    // Testing the text instead of the key code gives the main row and the numeric keypad one path.
    // Other characters are ignored and go on to the parent.
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
        typeDigit(text[0]);
        event->accept();
        return;
    }
    event->ignore();
}

void PinPad::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Waits for the next turn of the event loop, when showing is done. With the pad as context,
    // the call is dropped if the pad is destroyed first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

} // namespace tarvo::ui

#include "moc_pin_pad.cpp"
