#include "ui/app_field.h"

#include "ui/app_text.h"
#include "ui/field_frame.h"
#include "ui/paint.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

namespace tarvo::ui {

AppField::AppField(const QString& label, int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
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
        connect(m_line, &QLineEdit::textChanged, this, &AppField::textChanged);
        connect(m_line, &QLineEdit::returnPressed, this, [this] { emit submitted(m_line->text()); });
        m_frame->setEditor(m_line);
    } else {
        m_multi = new QPlainTextEdit;
        m_multi->setFont(font);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setTabChangesFocus(true);
        m_multi->document()->setDocumentMargin(0);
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
    m_errorGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addItem(m_errorGap);
    layout->addWidget(m_error);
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

void AppField::setErrorText(const QString& errorText)
{
    m_errorText = errorText;
    const bool error = !errorText.isEmpty();
    m_label->setColorToken(error ? &theme::ColorTokens::destructive : &theme::ColorTokens::foreground);
    m_frame->setError(error);
    m_error->setText(errorText);
    m_error->setVisible(error);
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
    if (m_line && m_line->echoMode() == QLineEdit::Password)
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    editor()->setInputMethodHints(hints);
}

void AppField::setObscure(bool obscure)
{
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
    hint.setHeight(sizeHint().height());
    return hint;
}

void AppField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

void AppField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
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
