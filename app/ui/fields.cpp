/*
 * Builds the form inputs: a labelled text field, a select that opens a sheet of options, and a
 * segmented switch. The text field wraps its editor in a frame that repaints on focus and error. A
 * tap on the select's row starts a coroutine that shows the option sheet; the tapped option closes
 * the sheet with its index, which the coroutine hands to choose() and then announces. The
 * segmented switch keeps a selection strength from 0 to 1 for each segment, which one animation
 * moves and paintEvent() reads.
 */
#include "ui/fields.h"

#include "ui/app_text.h"
#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tarvo::ui {

namespace {
constexpr int kFieldPaddingX = 16;
constexpr int kFieldPaddingY = 14;
constexpr int kLabelGap = 6;

theme::TextStyle fieldLabelStyle()
{
    return textStyles().bodySmall.withSize(12.5).withWeight(600);
}
} // namespace

// ---- FieldFrame

FieldFrame::FieldFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("field-frame"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFieldPaddingX, kFieldPaddingY, kFieldPaddingX, kFieldPaddingY);
}

void FieldFrame::setEditor(QWidget* editor)
{
    m_editor = editor;
    editor->setProperty("tarvoBare", true);
    // The editor gets the focus events, so the frame listens in on them to repaint its outline.
    editor->installEventFilter(this);
    layout()->addWidget(editor);
    setFocusProxy(editor);
}

void FieldFrame::setError(bool error)
{
    m_error = error;
    update();
}

bool FieldFrame::isFocused() const
{
    return m_editor && m_editor->hasFocus();
}

QColor FieldFrame::outlineColor() const
{
    const auto& t = tokensFor(this);
    // The order matters: a focused field with an error keeps the error colour and shows its focus
    // through the wider outline.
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
    // Half the pen width is taken off each side so that the whole stroke falls inside the widget.
    p.drawPath(roundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), r));
}

// ---- AppField

AppField::AppField(const QString& label, int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_label = new AppText(label, fieldLabelStyle(), &theme::ColorTokens::foreground);
    m_label->setObjectName(QStringLiteral("label"));
    layout->addWidget(m_label);
    layout->addSpacing(kLabelGap);

    m_frame = new FieldFrame;
    const QFont font = textStyles().bodyMedium.font();
    // One of m_line and m_multi is created and the other stays null. The accessors below pick the
    // editor by testing m_line, so the choice holds for the field's life.
    if (m_maxLines == 1) {
        m_line = new QLineEdit;
        m_line->setFont(font);
        m_line->setFrame(false);
        connect(m_line, &QLineEdit::textChanged, this, &AppField::textChanged);
        // Just the single-line editor submits; in the multi-line one Return starts a new line.
        connect(m_line, &QLineEdit::returnPressed, this, [this] { emit submitted(m_line->text()); });
        m_frame->setEditor(m_line);
    } else {
        m_multi = new QPlainTextEdit;
        m_multi->setFont(font);
        m_multi->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next field instead of typing a tab character, so the keyboard can
        // leave the editor.
        m_multi->setTabChangesFocus(true);
        // The frame already gives the padding; the document's own margin would push the text out
        // of line with a single-line field.
        m_multi->document()->setDocumentMargin(0);
        // The style's height is a factor of its size. Three lines at size 14 and factor 1.4 would
        // be 58.8, rounded up to 59, plus 2 spare pixels: 61. Longer text scrolls inside that
        // height.
        const double lines = m_maxLines * textStyles().bodyMedium.height * textStyles().bodyMedium.size;
        m_multi->setFixedHeight(static_cast<int>(std::ceil(lines)) + 2);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] { emit textChanged(m_multi->toPlainText()); });
        m_frame->setEditor(m_multi);
    }
    editor()->setObjectName(QStringLiteral("input"));
    editor()->setAccessibleName(label);
    layout->addWidget(m_frame);
    setFocusProxy(editor());

    m_error = new AppText(QString(), textStyles().bodySmall, &theme::ColorTokens::destructive);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWrap(true);
    m_error->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(0);
    layout->addWidget(m_error);
    // The error line takes no room in the layout until setErrorText() shows it.
    m_error->hide();
}

QWidget* AppField::editor() const
{
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi);
}

QString AppField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

void AppField::setText(const QString& text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_multi->setPlainText(text);
}

QString AppField::label() const
{
    return m_label->text();
}

void AppField::setLabel(const QString& label)
{
    m_label->setText(label);
    editor()->setAccessibleName(label);
}

void AppField::setHint(const QString& hint)
{
    if (m_line)
        m_line->setPlaceholderText(hint);
    else
        m_multi->setPlaceholderText(hint);
}

// An empty text clears the error. Label colour, frame outline, error line and accessible
// description change together here, so that they can't disagree.
void AppField::setErrorText(const QString& errorText)
{
    m_errorText = errorText;
    const bool error = !errorText.isEmpty();
    m_label->setColorToken(error ? &theme::ColorTokens::destructive : &theme::ColorTokens::foreground);
    m_frame->setError(error);
    m_error->setText(errorText);
    m_error->setVisible(error);
    // The gap of 6 above the message belongs to the error widget itself, so it vanishes with it
    // when hidden.
    m_error->setContentsMargins(0, 6, 0, 0);
    editor()->setAccessibleDescription(errorText);
}

QColor AppField::labelColor() const
{
    return m_label->color();
}

void AppField::setKeyboardType(AppKeyboardType type)
{
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (type) {
    case AppKeyboardType::text:
        break;
    case AppKeyboardType::number:
        hints = Qt::ImhDigitsOnly;
        break;
    case AppKeyboardType::phone:
        hints = Qt::ImhDialableCharactersOnly;
        break;
    case AppKeyboardType::email:
        hints = Qt::ImhEmailCharactersOnly;
        break;
    }
    // The hints are built afresh from the type, which would drop the ones setObscure() added.
    // Adding them again lets the two setters be called in either order.
    if (m_line && m_line->echoMode() == QLineEdit::Password)
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    editor()->setInputMethodHints(hints);
}

void AppField::setObscure(bool obscure)
{
    // A multi-line editor has no echo mode, so obscuring it has no effect.
    if (m_line) {
        m_line->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
        if (obscure)
            m_line->setInputMethodHints(m_line->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
}

void AppField::setAutofocus(bool autofocus)
{
    m_autofocus = autofocus;
}

void AppField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // This runs at each show, not just the first, so a field hidden and shown again takes the
    // focus back.
    if (m_autofocus)
        editor()->setFocus(Qt::OtherFocusReason);
}

void AppField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        m_frame->update();
    QWidget::changeEvent(event);
}

// ---- OptionRow

OptionRow::OptionRow(const QString& text, bool selected, QWidget* parent) : InkWidget(parent), m_text(text), m_selected(selected)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height is fixed from the font and the selected state, both settled by now, since
    // m_selected is set in the initialiser list.
    setFixedHeight(sizeHint().height());
}

QFont OptionRow::font() const
{
    // The selected row is bolder and so wider; sizeHint() and paintEvent() both measure with this
    // font, which keeps their widths in step.
    return textStyles().bodyMedium.withWeight(m_selected ? 600 : 400).font();
}

QColor OptionRow::fillColor() const
{
    return m_selected ? colorsFor(this).primaryTint() : QColor(Qt::transparent);
}

QColor OptionRow::textColor() const
{
    const auto& t = tokensFor(this);
    return m_selected ? t.primary : t.foreground;
}

QColor OptionRow::inkColor() const
{
    return textColor();
}

QSize OptionRow::sizeHint() const
{
    const QFontMetricsF fm(font());
    // 40 is the padding of 20 on both sides; a selected row adds the 18 wide check mark and a gap
    // of 8 before it.
    const double w = 40 + fm.horizontalAdvance(m_text) + (m_selected ? 8 + 18 : 0);
    // The check mark can set the height: with a font 17 high, a plain row is 43 and a selected one
    // 44.
    const double h = 26 + std::max(fm.height(), m_selected ? 18.0 : 0.0);
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void OptionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), fillColor());
    paintInk(p);
    const QFont f = font();
    const QFontMetricsF fm(f);
    const double textRight = width() - 20 - (m_selected ? 18 + 8 : 0);
    // In a very narrow row the room turns negative: a selected row 60 wide has its right limit at
    // 14, 6 short of the text's start. The clamp then asks for zero width.
    const QString shown = fm.elidedText(m_text, Qt::ElideRight, std::max(0.0, textRight - 20));
    p.setFont(f);
    p.setPen(textColor());
    // drawText() at a point takes the baseline, so the ascent is added to the top of the centred
    // line.
    p.drawText(QPointF(20, (height() - fm.height()) / 2 + fm.ascent()), shown);
    if (m_selected)
        paintIcon(p, QRectF(width() - 20 - 18, (height() - 18) / 2.0, 18, 18), QStringLiteral("check"), textColor(), 18);
}

// ---- AppSelectBase

namespace {

// The row of a select: `muted` fill, corners 10, the value and a chevron.
class SelectRow : public InkWidget {
public:
    explicit SelectRow(AppText* value) : m_value(value)
    {
        setObjectName(QStringLiteral("select-row"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(8);
        row->addWidget(value, 1);
        // The chevron is painted, not a widget in the layout; this empty space keeps a long value
        // from running under it.
        row->addSpacing(18);
    }

protected:
    QPainterPath inkShape() const override { return roundedRect(QRectF(rect()), radiiFor(this).small); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(inkShape(), tokensFor(this).muted);
        paintInk(p);
        paintIcon(p, QRectF(width() - 14 - 18, (height() - 18) / 2.0, 18, 18), QStringLiteral("chevron_right"),
                  tokensFor(this).mutedForeground, 18);
    }

private:
    AppText* m_value;
};

// The content of a select's sheet: the title and a scrolling list of options.
class OptionSheet : public QWidget {
public:
    // A selected index that matches no option, such as -1, simply leaves every row unmarked.
    OptionSheet(const QString& title, const QStringList& options, int selected)
    {
        setObjectName(QStringLiteral("select-sheet-body"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 8);
        column->setSpacing(0);
        auto* titleText = new AppText(title, textStyles().titleMedium, &theme::ColorTokens::foreground);
        titleText->setObjectName(QStringLiteral("select-sheet-title"));
        titleText->setWrap(true);
        titleText->setContentsMargins(0, 0, 0, 0);
        auto* titleBox = new QVBoxLayout;
        titleBox->setContentsMargins(20, 4, 20, 12);
        titleBox->addWidget(titleText);
        column->addLayout(titleBox);

        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (int i = 0; i < options.size(); ++i) {
            auto* row = new OptionRow(options[i], i == selected);
            row->setObjectName(QStringLiteral("select-option-%1").arg(i));
            // The index is an int, the same type openSheet() asks showOverlay() for, and it
            // becomes the result of that task. The row finds its route from its own place inside
            // the sheet.
            QObject::connect(row, &InkWidget::clicked, row, [row, i] { closeEnclosingRoute(row, i); });
            rows->addWidget(row);
        }
        m_scroll = new FitScrollArea;
        m_scroll->setObjectName(QStringLiteral("select-sheet-scroll"));
        m_scroll->setWidget(list);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The list takes the height left after the title and scrolls when that is too little, so
        // the title stays in view.
        column->addWidget(m_scroll, 1);
    }

private:
    FitScrollArea* m_scroll;
};

} // namespace

AppSelectBase::AppSelectBase(const QString& label, const QString& placeholder, QWidget* parent)
    : QWidget(parent), m_labelTextValue(label), m_placeholder(placeholder)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_labelText = new AppText(label, fieldLabelStyle(), &theme::ColorTokens::foreground);
    m_labelText->setObjectName(QStringLiteral("label"));
    layout->addWidget(m_labelText);
    layout->addSpacing(kLabelGap);
    m_valueText = new AppText(placeholder, textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_valueText->setObjectName(QStringLiteral("value"));
    m_row = new SelectRow(m_valueText);
    m_row->setAccessibleName(label);
    layout->addWidget(m_row);
    setFocusProxy(m_row);
    // The coroutine is given a guarded pointer instead of relying on `this`, because it runs on
    // detached from the click and the select may be destroyed before the sheet closes.
    connect(m_row, &InkWidget::clicked, this, [this] { fireAndForget(runSheet(QPointer<AppSelectBase>(this)), QStringLiteral("select sheet")); });
}

void AppSelectBase::setLabel(const QString& label)
{
    // The text is kept as well as shown, since openSheet() uses it as the title of the next sheet.
    m_labelTextValue = label;
    m_labelText->setText(label);
    m_row->setAccessibleName(label);
}

void AppSelectBase::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    refreshDisplay();
}

void AppSelectBase::refreshDisplay()
{
    // Only a missing value brings up the placeholder. A value that is an empty string counts as a
    // value and shows as an empty row.
    const std::optional<QString> value = valueText();
    m_valueText->setText(value ? *value : m_placeholder);
    m_valueText->setColorToken(value ? &theme::ColorTokens::foreground : &theme::ColorTokens::mutedForeground);
    m_row->setAccessibleDescription(m_valueText->text());
}

QString AppSelectBase::displayText() const
{
    return m_valueText->text();
}

bool AppSelectBase::showsPlaceholder() const
{
    return !valueText().has_value();
}

QColor AppSelectBase::displayColor() const
{
    return m_valueText->color();
}

// Builds a fresh sheet at each opening, so options and selection are as they stand at that moment.
// It is no coroutine itself: it hands on the overlay's task, which gives the chosen index, or
// nothing when the sheet is dismissed.
QCoro::Task<std::optional<int>> AppSelectBase::openSheet()
{
    auto* content = new OptionSheet(m_labelTextValue, optionTexts(), selectedIndex());
    QWidget* panel = new BottomSheetPanel(content);
    return showOverlay<int>(this, panel, bottomSheetOptions(kMaxSheetHeight));
}

// Runs one opening from tap to result. It is static and works through the guarded pointer, which
// has to be tested again after each point where the select could have been destroyed.
QCoro::Task<void> AppSelectBase::runSheet(QPointer<AppSelectBase> self)
{
    // A second tap while the sheet is up ends here, so sheets don't stack.
    if (!self || self->m_sheetOpen)
        co_return;
    self->m_sheetOpen = true;
    QCoro::Task<std::optional<int>> sheet = self->openSheet();
    const std::optional<int> chosen = co_await std::move(sheet);
    // The select may have gone while its sheet was open; then the choice is dropped.
    if (!self)
        co_return;
    // Cleared before the test for a choice; if a dismissal returned first, the flag would stay set
    // and the select would never open again.
    self->m_sheetOpen = false;
    if (!chosen)
        co_return;
    // choose() is the subclass's step and may lead to the select's own destruction, hence the
    // further test before the signal is sent.
    self->choose(*chosen);
    if (self)
        emit self->optionChosen(*chosen);
}

// ---- AppSegmented

AppSegmented::AppSegmented(const QStringList& segments, int selected, QWidget* parent)
    : QWidget(parent), m_segments(segments), m_selected(selected)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // m_now holds the strength drawn for each segment: 1 is fully selected, 0 not at all. A
    // selected index out of range leaves them all at 0.
    m_now.assign(static_cast<std::size_t>(segments.size()), 0.0);
    if (selected >= 0 && selected < segments.size())
        m_now[static_cast<std::size_t>(selected)] = 1.0;
    // m_from is the snapshot an animation starts from. It must keep the same length as m_now,
    // because the handler below indexes both with one counter.
    m_from = m_now;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        for (std::size_t i = 0; i < m_now.size(); ++i) {
            const double target = static_cast<int>(i) == m_selected ? 1.0 : 0.0;
            // Moves each strength from its snapshot towards its target. Going from segment 0 to 1,
            // at t = 0.25 segment 0 stands at 0.75 and segment 1 at 0.25.
            m_now[i] = m_from[i] + (target - m_from[i]) * t;
        }
        update();
    });
    setAccessibleName(segments.join(QLatin1Char('/')));
}

// Selects a segment and fades the highlight over to it, without emitting segmentTapped; that
// signal comes from tap(). An index out of range is accepted and fades every segment out.
void AppSegmented::setSelected(int index)
{
    if (index == m_selected)
        return;
    // Set before the animation starts, as its handler reads the targets from it. Font weight and
    // text colour follow it at once, while the highlight fades.
    m_selected = index;
    setAccessibleDescription(index >= 0 && index < m_segments.size() ? m_segments[index] : QString());
    m_animation->stop();
    // Starting from the strengths on screen, not from 0 and 1, lets a change in mid-fade carry on
    // without a jump.
    m_from = m_now;
    const int ms = Animations::duration(kAnimationMs);
    // With no duration the end state is written directly, since the animation's handler won't run
    // to do it.
    if (ms <= 0) {
        for (std::size_t i = 0; i < m_now.size(); ++i)
            m_now[i] = static_cast<int>(i) == m_selected ? 1.0 : 0.0;
        update();
        return;
    }
    m_animation->setDuration(ms);
    m_animation->start();
}

double AppSegmented::selectionOf(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_now.size())
        return 0;
    return m_now[static_cast<std::size_t>(index)];
}

// Splits the width inside a border of 3 into equal parts: at 306 wide, three segments get 100 each
// and the second starts at 103. Painting and hit testing both use it, so a tap lands on what is
// drawn.
QRectF AppSegmented::segmentRect(int index) const
{
    const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
    // At least 1, so that an empty switch doesn't divide by zero.
    const int n = std::max<qsizetype>(1, m_segments.size());
    const double w = inner.width() / n;
    return QRectF(inner.left() + w * index, inner.top(), w, inner.height());
}

QFont AppSegmented::fontOf(int index) const
{
    return textStyles().bodyMedium.withSize(13).withWeight(index == m_selected ? 600 : 500).font();
}

QColor AppSegmented::textColorOf(int index) const
{
    const auto& t = tokensFor(this);
    return index == m_selected ? t.foreground : t.mutedForeground;
}

QSize AppSegmented::sizeHint() const
{
    double widest = 0;
    // The segments are equally wide, so the widest label sets the size for all. Labels of 40 and
    // 61 with 24 of padding give 85 each, and 6 + 2 × 85 = 176 in all.
    for (int i = 0; i < m_segments.size(); ++i)
        widest = std::max(widest, QFontMetricsF(fontOf(i)).horizontalAdvance(m_segments[i]) + 24);
    // fontOf() just compares the index, so asking for segment 0 works even when there are no
    // segments.
    const double h = 6 + 16 + QFontMetricsF(fontOf(0)).height();
    return QSize(static_cast<int>(std::ceil(6 + widest * m_segments.size())), static_cast<int>(std::ceil(h)));
}

QSize AppSegmented::minimumSizeHint() const
{
    // Allows the switch to shrink to the bare padding of each segment, well below the width its
    // labels want.
    return QSize(static_cast<int>(6 + 24 * m_segments.size()), sizeHint().height());
}

void AppSegmented::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = tokensFor(this);
    p.fillPath(roundedRect(QRectF(rect()), 10), t.muted);
    for (int i = 0; i < m_segments.size(); ++i) {
        const QRectF seg = segmentRect(i);
        const double s = selectionOf(i);
        const QPainterPath shape = roundedRect(seg, 8);
        // During a fade two or more segments can have a strength above 0; shadow and fill both
        // scale with it, so one highlight fades out as another comes in.
        if (s > 0) {
            paintShadow(p, shape, theme::BoxShadow{theme::withOpacity(Qt::black, 0.08 * s), QPointF(0, 1), 3});
            QColor fill = t.background;
            fill.setAlphaF(s);
            p.fillPath(shape, fill);
        }
        // Marks keyboard focus with a faint tint on the selected segment, so a focused switch with
        // no valid selection shows none.
        if (hasFocus() && i == m_selected) {
            QColor focus = t.foreground;
            focus.setAlphaF(0.08);
            p.fillPath(shape, focus);
        }
        p.setFont(fontOf(i));
        p.setPen(textColorOf(i));
        p.drawText(seg, Qt::AlignCenter, m_segments[i]);
    }
}

// The common path of mouse and keyboard. The signal goes out even when the segment was selected
// already, as setSelected() returns early but the emit still follows.
void AppSegmented::tap(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    setSelected(index);
    emit segmentTapped(index);
}

void AppSegmented::mousePressEvent(QMouseEvent* event)
{
    m_pressed = -1;
    for (int i = 0; i < m_segments.size(); ++i) {
        // The rectangles include their edges, so a point exactly on a shared edge is in both; the
        // loop runs on and the later segment wins.
        if (segmentRect(i).contains(event->position()))
            m_pressed = i;
    }
    event->accept();
}

void AppSegmented::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_pressed;
    // Forgotten before tap() runs the signal's receivers, so no old press is left over.
    m_pressed = -1;
    // A tap counts when press and release fall in the same segment; sliding off before letting go
    // cancels it.
    if (pressed >= 0 && segmentRect(pressed).contains(event->position()))
        tap(pressed);
    event->accept();
}

void AppSegmented::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        // Stops at the first segment instead of wrapping round, and with nothing selected (-1) it
        // goes to segment 0. At the end of the range the tap is still announced.
        tap(std::max(0, m_selected - 1));
        break;
    case Qt::Key_Right:
        // With no segments this gives -1 at most, which tap() turns away.
        tap(std::min(static_cast<int>(m_segments.size()) - 1, m_selected + 1));
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        tap(m_selected);
        break;
    default:
        QWidget::keyPressEvent(event);
        // Returns before accept(), so that a key not handled here can travel on to the parent
        // widgets.
        return;
    }
    event->accept();
}

} // namespace tarvo::ui
