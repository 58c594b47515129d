/*
 * Frames an editor widget with a fill and an outline that follows focus and error state. The
 * editor holds the real focus, so the frame acts as its proxy and watches its events to know when
 * to repaint. Colours and widths are worked out at paint time, so a state change needs just a
 * stored flag and update().
 */
#include "ui/field_frame.h"

#include "ui/paint.h"

#include <QEvent>
#include <QPainter>
#include <QHBoxLayout>

namespace tarvo::ui {

theme::TextStyle fieldLabelStyle()
{
    return textStyles().bodySmall.withSize(12.5).withWeight(600);
}

void setEditorTextStyle(QWidget* editor, const theme::TextStyle& style)
{
    editor->setFont(style.font());
    editor->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px; font-weight: %3;")
                              .arg(style.family)
                              .arg(style.size)
                              .arg(style.weight));
}

FieldFrame::FieldFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("field-frame"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kFieldPaddingX, kFieldPaddingY, kFieldPaddingX, kFieldPaddingY);
    layout->setSpacing(8);
}

void FieldFrame::setEditor(QWidget* editor)
{
    m_editor = editor;
    editor->setProperty("tarvoBare", true);
    // Focus events go to the editor, not to the frame; without the filter the outline would stay
    // as it was.
    editor->installEventFilter(this);
    static_cast<QHBoxLayout*>(layout())->addWidget(editor, 1);
    setFocusProxy(editor);
}

void FieldFrame::setLeading(QWidget* leading)
{
    // Deleting the old widget also takes it out of the layout, and deleting null does nothing.
    delete m_leading;
    m_leading = leading;
    // The prefix takes the editor's line: it never makes the frame taller than a plain field.
    if (leading)
        leading->setSizePolicy(leading->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    // The alignment is chosen here once, from the editor present now, so setEditor() has to come
    // first for a multi-line editor to get its prefix at the top.
    if (leading)
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, leading, 0, m_editor && m_editor->inherits("QPlainTextEdit") ? Qt::AlignTop : Qt::AlignVCenter);
}

void FieldFrame::setError(bool error)
{
    m_error = error;
    update();
}

QSize FieldFrame::minimumSizeHint() const
{
    return QSize(QWidget::minimumSizeHint().width(), sizeHint().height());
}

bool FieldFrame::isFocused() const
{
    return m_editor && m_editor->hasFocus();
}

QColor FieldFrame::outlineColor() const
{
    const auto& t = tokensFor(this);
    // An error outranks focus for the colour, while outlineWidth() looks at focus alone.
    if (m_error)
        return t.destructive;
    if (isFocused())
        return t.ring;
    return t.border;
}

double FieldFrame::outlineWidth() const
{
    return isFocused() ? theme::themeconst::focusedOutlineWidth : 1.0;
}

bool FieldFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void FieldFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = radiiFor(this).small;
    const double w = outlineWidth();
    p.fillPath(roundedRect(QRectF(rect()), r), tokensFor(this).card);
    p.setPen(QPen(outlineColor(), w));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width: 0.75 for a 1.5
    // outline. Otherwise the outer half would be clipped.
    p.drawPath(roundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), r));
}

} // namespace tarvo::ui

#include "moc_field_frame.cpp"
