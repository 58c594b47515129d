/*
 * Wraps a single-line or multi-line editor with a label, an error line and a footer for helper
 * text and counter. The line limit given at construction picks the editor for good, and the other
 * methods reach it through editor() or by testing m_line. Each text change refreshes the footer
 * before it is announced, so listeners find the counter up to date. Errors, footer changes and
 * rewrapping alter the height, so these paths ask the parent layout to measure again.
 */
#include "ui/app_field.h"

#include "ui/app_text.h"
#include "ui/field_frame.h"
#include "ui/paint.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tarvo::ui {

namespace {

// A field's prefix icon: 20 px in `mutedForeground`, followed through theme switches.
class PrefixIcon : public QWidget {
public:
    explicit PrefixIcon(const QString& icon) : m_icon(icon)
    {
        setObjectName(QStringLiteral("prefix-icon"));
        setFixedWidth(kSize);
        // Clicks on the icon pass through to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString icon() const { return m_icon; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, QRectF(rect()), m_icon, tokensFor(this).mutedForeground, kSize);
    }

private:
    static constexpr int kSize = 20;
    QString m_icon;
};

} // namespace

AppField::AppField(const QString& label, int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
    // Fixed height makes the layout follow sizeHint(), which therefore has to include a wrapped
    // error.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_label = new AppText(label, fieldLabelStyle(), &theme::ColorTokens::foreground);
    m_label->setObjectName(QStringLiteral("label"));
    layout->addWidget(m_label);
    layout->addSpacing(kFieldLabelGap);

    m_frame = new FieldFrame;
    const QFont font = textStyles().bodyMedium.font();
    if (m_maxLines == 1) {
        m_line = new QLineEdit;
        m_line->setFont(font);
        m_line->setFrame(false);
        // refreshFooter() uses the helper and counter made at the end of this constructor, so no
        // text may be set before they exist.
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString& text) {
            refreshFooter();
            emit textChanged(text);
        });
        connect(m_line, &QLineEdit::returnPressed, this, [this] { emit submitted(m_line->text()); });
        m_frame->setEditor(m_line);
    } else {
        m_multi = new QPlainTextEdit;
        m_multi->setFont(font);
        m_multi->setFrameShape(QFrame::NoFrame);
        // Tab moves to the next widget instead of typing a tab character.
        m_multi->setTabChangesFocus(true);
        // The height below counts text lines only; the document's own margin would take room from
        // them.
        m_multi->document()->setDocumentMargin(0);
        const double lines = m_maxLines * textStyles().bodyMedium.height * textStyles().bodyMedium.size;
        // Room for the full number of lines: with size 14 and line height 1.5, three lines take
        // 63, plus 2 gives 65. setMinLines() later lets the height follow the text.
        m_multi->setFixedHeight(static_cast<int>(std::ceil(lines)) + 2);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            // A multi-line field has no length limit of its own: text beyond it (a paste) is cut.
            if (m_maxLength > 0 && m_multi->toPlainText().size() > m_maxLength) {
                QTextCursor cursor = m_multi->textCursor();
                cursor.movePosition(QTextCursor::End);
                // Selects from the end back to the limit: with a limit of 10 and 14 characters, 10
                // to 14 is removed. The cut is always at the end of the text, even when the paste
                // went in the middle.
                cursor.setPosition(m_maxLength, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                // Removing the text raises textChanged again; that inner call updates the footer
                // and emits, so listeners get only the shortened text.
                return;
            }
            fitLines();
            refreshFooter();
            emit textChanged(m_multi->toPlainText());
        });
        m_frame->setEditor(m_multi);
    }
    editor()->setObjectName(QStringLiteral("input"));
    editor()->setAccessibleName(label);
    layout->addWidget(m_frame);
    // Giving the field focus puts the cursor in its editor.
    setFocusProxy(editor());

    m_error = new AppText(QString(), textStyles().bodySmall, &theme::ColorTokens::destructive);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWrap(true);
    // A spacer cannot be hidden, so it starts at zero height and setErrorText() resizes it.
    m_errorGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addItem(m_errorGap);
    layout->addWidget(m_error);
    m_error->hide();

    // The helper line and the counter, side by side under the field.
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("footer"));
    auto* footer = new QHBoxLayout(m_footer);
    // The gap above the footer is its own margin, so it goes away when the footer is hidden.
    footer->setContentsMargins(0, kErrorGap, 0, 0);
    footer->setSpacing(8);
    m_helper = new AppText(QString(), textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_helper->setObjectName(QStringLiteral("helper"));
    m_helper->setWrap(true);
    m_counter = new AppText(QString(), textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_counter->setObjectName(QStringLiteral("counter"));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(m_helper, 1);
    footer->addWidget(m_counter, 0, Qt::AlignTop);
    layout->addWidget(m_footer);
    m_footer->hide();
}

void AppField::setPrefixIcon(const QString& icon)
{
    // The frame has one leading slot, so an icon replaces a text prefix and the stored text must
    // go with it.
    m_prefixText.clear();
    m_frame->setLeading(icon.isEmpty() ? nullptr : new PrefixIcon(icon));
}

void AppField::setPrefixText(const QString& prefix)
{
    // Kept as given, spaces included; only the text on display is trimmed.
    m_prefixText = prefix;
    if (prefix.isEmpty()) {
        m_frame->setLeading(nullptr);
        return;
    }
    auto* text = new AppText(prefix.trimmed(), textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    text->setObjectName(QStringLiteral("prefix-text"));
    m_frame->setLeading(text);
}

void AppField::setHelperText(const QString& helper)
{
    m_helper->setText(helper);
    refreshFooter();
}

QString AppField::helperText() const
{
    return m_helper->text();
}

void AppField::setMaxLength(int maxLength)
{
    // Zero or less means no limit and no counter. QLineEdit would take 0 as no text at all, so it
    // gets its default of 32767 instead.
    m_maxLength = std::max(0, maxLength);
    if (m_line)
        m_line->setMaxLength(m_maxLength > 0 ? m_maxLength : 32767);
    refreshFooter();
}

QString AppField::counterText() const
{
    return m_counter->text();
}

void AppField::setMinLines(int minLines)
{
    // Held within 1 and the line limit: with a limit of 6, asking for 9 gives 6 and asking for 0
    // gives 1.
    m_minLines = std::clamp(minLines, 1, m_maxLines);
    fitLines();
}

void AppField::fitLines()
{
    // While m_minLines is 0 the height set by the constructor stays.
    if (!m_multi || m_minLines == 0)
        return;
    // The wrapped lines the text takes now, between the least and the most the field shows.
    int lines = 0;
    // A block not yet laid out may report zero lines and counts as one. Blocks of 3 and 0 lines
    // give 4, which stays 4 between limits of 2 and 6.
    for (QTextBlock block = m_multi->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, m_minLines, m_maxLines);
    const double height = lines * textStyles().bodyMedium.height * textStyles().bodyMedium.size;
    const int fixed = static_cast<int>(std::ceil(height)) + 2;
    if (m_multi->height() != fixed) {
        m_multi->setFixedHeight(fixed);
        updateGeometry();
    }
}

void AppField::refreshFooter()
{
    const bool counting = m_maxLength > 0;
    // Counts UTF-16 units, the same measure the length limit uses, so an emoji may count as two.
    if (counting)
        m_counter->setText(QStringLiteral("%1/%2").arg(text().size()).arg(m_maxLength));
    m_counter->setVisible(counting);
    m_helper->setVisible(!m_helper->text().isEmpty());
    const bool shown = counting || !m_helper->text().isEmpty();
    // Asks whether the footer would show if the field did. isVisible() is false in a field not yet
    // on screen, so a footer due to be hidden would be missed.
    if (m_footer->isVisibleTo(this) != shown) {
        m_footer->setVisible(shown);
        updateGeometry();
    }
}

QWidget* AppField::editor() const
{
    // Exactly one of the two editors exists, as chosen in the constructor.
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi);
}

QString AppField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

void AppField::setText(const QString& text)
{
    // Goes through the editor's own change signal, so setting text from code also updates the
    // footer and reaches listeners; an overlong multi-line text is cut there.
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

void AppField::setErrorText(const QString& errorText)
{
    m_errorText = errorText;
    const bool error = !errorText.isEmpty();
    m_label->setColorToken(error ? &theme::ColorTokens::destructive : &theme::ColorTokens::foreground);
    m_frame->setError(error);
    m_error->setText(errorText);
    m_error->setVisible(error);
    // Changing a spacer's size does not tell the layout, so it is invalidated by hand below. An
    // empty error text undoes everything here: colours, frame, line and gap.
    m_errorGap->changeSize(0, error ? kErrorGap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout()->invalidate();
    updateGeometry();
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
    // The hints are replaced as a whole, so those of a password field are added back; setObscure()
    // adds the same ones, and the two calls work in either order.
    if (m_line && m_line->echoMode() == QLineEdit::Password)
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    editor()->setInputMethodHints(hints);
}

void AppField::setObscure(bool obscure)
{
    // A multi-line editor has no echo mode, so the call does nothing there.
    if (m_line) {
        m_line->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
        if (obscure)
            m_line->setInputMethodHints(m_line->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
}

void AppField::setAutofocus(bool autofocus)
{
    // Only remembered here; it takes effect at the next show event.
    m_autofocus = autofocus;
}

QSize AppField::sizeHint() const
{
    // The height follows the width: a wrapped error takes more lines in a narrow field, and the
    // field grows for it instead of squeezing its input.
    QSize hint = QWidget::sizeHint();
    if (width() > 0 && hasHeightForWidth())
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    return hint;
}

QSize AppField::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    // The minimum height equals the full hint, so a tight layout cannot squeeze the input or a
    // wrapped error.
    hint.setHeight(sizeHint().height());
    return hint;
}

void AppField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a new width can rewrap the text. Ignoring height changes keeps the field from reacting
    // to the heights it asked for itself.
    if (event->oldSize().width() != event->size().width()) {
        fitLines();
        updateGeometry();
    }
}

void AppField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Applies each time the field is shown, not just the first.
    if (m_autofocus)
        editor()->setFocus(Qt::OtherFocusReason);
}

void AppField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        m_frame->update();
    QWidget::changeEvent(event);
}

} // namespace tarvo::ui

#include "moc_app_field.cpp"
