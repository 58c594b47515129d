/*
 * Shows and edits a rupiah amount as grouped digits, with the currency prefix painted beside the
 * text and never part of it. Each user edit goes through `onEdited` to `formatRupiahEdit`, which
 * either regroups the digits and finds the caret's new place, or refuses the edit and hands back
 * the previous text. `m_text` and `m_cursor` hold the last accepted state for that purpose, so
 * they must be updated with every programmatic change. The number itself is not stored: it is
 * parsed from the text when needed.
 */
#include "pos/screens/rupiah_field.h"

#include "pos/money.h"
#include "pos/pos_strings.h"
#include "pos/screens/pos_widgets.h"
#include "ui/app_text.h"
#include "ui/app_field.h"
#include "ui/field_frame.h"
#include "ui/option_row.h"
#include "ui/app_select.h"
#include "ui/app_segmented.h"
#include "ui/paint.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
const QString kPrefix = QStringLiteral("Rp ");
constexpr double kLabelSize = 12.5;
constexpr double kFootnoteSize = 11.5;

// Narrower than `QChar::isDigit`, which also accepts the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Regrouping shifts character positions but not the number of digits behind the caret, so that
// count is what carries the caret over. For "12.345" with the cursor at 2 it gives 3.
int digitsAfter(const QString& text, int cursor)
{
    int n = 0;
    for (int i = std::clamp(cursor, 0, int(text.size())); i < text.size(); ++i) {
        if (isAsciiDigit(text[i]))
            ++n;
    }
    return n;
}

// Just after the digit that has `digitsFromEnd` digits behind it (so before any group mark).
int cursorBefore(const QString& text, int digitsFromEnd)
{
    // With "12.345" and 3 digits behind, total is 5 and before is 2, so the result is 2: after the
    // "2", ahead of the mark.
    int total = 0;
    for (const QChar c : text)
        total += isAsciiDigit(c) ? 1 : 0;
    const int before = total - std::clamp(digitsFromEnd, 0, total);
    // The caret stands ahead of the first digit. The loop below could not match a count of zero
    // and would put it at the end.
    if (before == 0)
        return 0;
    int seen = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (isAsciiDigit(text[i]) && ++seen == before)
            return i + 1;
    }
    return int(text.size());
}

} // namespace

RupiahEdit formatRupiahEdit(const QString& oldText, int oldCursor, const QString& newText, int newCursor, qint64 max)
{
    const qint64 amount = parseRupiah(newText);
    bool anyDigit = false;
    int significant = 0; // digits after the leading zeros
    for (const QChar c : newText) {
        if (!isAsciiDigit(c))
            continue;
        // A zero counts only once a non-zero digit has been seen: "007" gives 1, "1005" gives 4
        // and "000" gives 0, so plain zeros are not taken for an overflow.
        if (significant > 0 || c != QLatin1Char('0'))
            ++significant;
        anyDigit = true;
    }
    // parseRupiah gives 0 for digits that do not fit an integer: such an edit is refused too.
    const bool overflow = amount == 0 && significant > 0;
    // A refusal returns the old text and caret untouched, so the whole edit is undone, a paste
    // included; nothing is cut down to `max`.
    if (amount > max || overflow)
        return RupiahEdit{oldText, oldCursor, false};
    // Typed zeros stay as a grouped 0, while a text without digits becomes empty and lets the
    // placeholder show.
    const QString text = (amount != 0 || anyDigit) ? groupThousands(amount) : QString();
    // Leading zeros are dropped by the grouping, so count only what is still there.
    const int after = std::min(digitsAfter(newText, newCursor), digitsAfter(text, 0));
    return RupiahEdit{text, cursorBefore(text, after), true};
}

// ---- RupiahLineEdit

RupiahLineEdit::RupiahLineEdit(double fontSize, double prefixSize, QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::setEditorTextStyle(this, ui::textStyles().bodyLarge.withSize(fontSize).withWeight(600));
    m_prefixFont = ui::textStyles().bodyLarge.withSize(prefixSize).withWeight(600).font();
    setPlaceholderText(QStringLiteral("0"));
    // Only a hint to on-screen keyboards; other characters can still arrive and are dropped when
    // the edit is regrouped.
    setInputMethodHints(Qt::ImhDigitsOnly);
    // Setting `m_prefixFont` sends no font change event, so the margin has to be measured here,
    // after the assignment.
    updateMargins();
}

void RupiahLineEdit::updateMargins()
{
    // Reserves the prefix's width on the left, so that long amounts don't run under it.
    setTextMargins(QFontMetrics(m_prefixFont).horizontalAdvance(kPrefix) + space(posSpacing().xxs), 0, 0, 0);
}

void RupiahLineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMargins();
}

void RupiahLineEdit::paintEvent(QPaintEvent* event)
{
    // The base class paints first, then the prefix goes on top, inside the left margin kept for
    // it.
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setFont(m_prefixFont);
    p.setPen(ui::tokensFor(this).mutedForeground);
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, kPrefix);
}

// ---- RupiahField

RupiahField::RupiahField(const QString& label, qint64 initial, qint64 max, const std::optional<QString>& footnote,
                         bool large, QWidget* parent)
    : QWidget(parent), m_max(max)
{
    // Wrapped texts inside may need more height than one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space(posSpacing().xxs + 2));
    m_label = new ui::AppText(label, ui::textStyles().bodySmall.withSize(kLabelSize).withWeight(600),
                              &theme::ColorTokens::foreground);
    m_label->setObjectName(QStringLiteral("label"));
    column->addWidget(m_label);

    m_frame = new ui::FieldFrame;
    m_edit = new RupiahLineEdit(large ? 20 : 16, large ? 18 : 15);
    m_edit->setObjectName(QStringLiteral("input"));
    m_edit->setAccessibleName(label);
    m_frame->setEditor(m_edit);
    m_edit->installEventFilter(this);
    column->addWidget(m_frame);
    setFocusProxy(m_edit);
    m_tooLarge = new ui::AppText(PosStrings::instance().amountTooLarge(max),
                                 ui::textStyles().bodySmall.withSize(kFootnoteSize).withWeight(600),
                                 &theme::ColorTokens::destructive);
    m_tooLarge->setObjectName(QStringLiteral("amount-error"));
    m_tooLarge->setWrap(true);
    m_tooLarge->hide();
    column->addWidget(m_tooLarge);
    if (footnote) {
        auto* note = new ui::AppText(*footnote, ui::textStyles().bodySmall.withSize(kFootnoteSize),
                                     &theme::ColorTokens::mutedForeground);
        note->setObjectName(QStringLiteral("footnote"));
        note->setWrap(true);
        column->addWidget(note);
    }
    // Anything below 1 starts as an empty field. The amount is not compared with `max` here.
    m_text = initial >= 1 ? groupThousands(initial) : QString();
    m_edit->setText(m_text);
    m_cursor = int(m_text.size());
    connect(m_edit, &QLineEdit::textEdited, this, &RupiahField::onEdited);
    // While an edit is under way the editor's text differs from `m_text`, so the caret from before
    // the edit is kept for a refusal to restore. Plain caret moves, with the text unchanged, are
    // recorded.
    connect(m_edit, &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
        if (m_edit->text() == m_text)
            m_cursor = now;
    });
}

qint64 RupiahField::amount() const
{
    return parseRupiah(m_edit->text());
}

bool RupiahField::showsTooLarge() const
{
    // Asks relative to this field, so the answer holds even while the field or its window is
    // hidden.
    return m_tooLarge->isVisibleTo(this);
}

void RupiahField::showTooLarge(bool shown)
{
    m_tooLarge->setVisible(shown);
    m_frame->setError(shown);
}

// Clears an earlier refusal and puts the caret at the end. `amountChanged` is not emitted, as
// `setText` does not raise `textEdited`.
void RupiahField::setAmount(qint64 amount)
{
    showTooLarge(false);
    m_text = amount >= 1 ? groupThousands(amount) : QString();
    m_edit->setText(m_text);
    m_cursor = int(m_text.size());
    m_edit->setCursorPosition(m_cursor);
}

void RupiahField::onEdited(const QString& text)
{
    const RupiahEdit edit = formatRupiahEdit(m_text, m_cursor, text, m_edit->cursorPosition(), m_max);
    showTooLarge(!edit.accepted);
    // Set before `setText`, so that the caret handler sees matching texts. `setText` moves the
    // caret to the end, hence the explicit position after it.
    m_text = edit.text;
    m_edit->setText(edit.text);
    m_edit->setCursorPosition(edit.cursor);
    m_cursor = edit.cursor;
    // Emitted after a refused edit too, then carrying the amount that was kept.
    emit amountChanged(parseRupiah(edit.text));
}

bool RupiahField::eventFilter(QObject* watched, QEvent* event)
{
    // After the press that gave the focus has placed the caret, so the selection stays.
    if (watched == m_edit && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, m_edit, [edit = m_edit] {
            // Focus may have moved on before the timer fires.
            if (edit->hasFocus())
                edit->selectAll();
        });
    return QWidget::eventFilter(watched, event);
}

void RupiahField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the focus on the first show only, so showing the field again does not pull it from
    // another widget.
    if (m_autofocus && !m_focusedOnce) {
        m_focusedOnce = true;
        QTimer::singleShot(0, m_edit, [edit = m_edit] { edit->setFocus(Qt::OtherFocusReason); });
    }
}

} // namespace tarvo::pos

#include "moc_rupiah_field.cpp"
