/*
 * Turns terms markup into a column of widgets. The constructor and setMarkup both store the markup
 * and call rebuild, which empties the layout, parses the markup into m_blocks and adds a widget
 * for each heading, quote or paragraph in parsed order. A quote's label goes inside a box that
 * paints its own rounded background in a theme colour.
 */
#include "terms_ui/terms_text.h"

#include "ui/app_text.h"
#include "ui/paint.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::terms {

namespace {

constexpr double kBodyLineHeight = 1.5;

ui::AppText* blockText(const QString& text, const theme::TextStyle& style, double lineHeight)
{
    // The label has no parent yet. Adding it to the layout of a widget makes that widget its
    // owner.
    auto* label = new ui::AppText(text, style, &theme::ColorTokens::foreground);
    label->setWrap(true);
    label->setLineHeight(lineHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

TermsQuoteBox::TermsQuoteBox(ui::AppText* text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("terms-quote"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(text);
}

QColor TermsQuoteBox::fillColor() const
{
    // Looked up on each call instead of stored, so a repaint uses the theme in force at that
    // moment.
    const theme::ColorScheme& scheme = ui::schemeFor(this);
    return scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface;
}

void TermsQuoteBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedRect(QRectF(rect()), ui::radiiFor(this).small), fillColor());
}

TermsText::TermsText(const QString& markup, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("terms-text"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kBlockGap);
    m_markup = markup;
    // Called directly because setMarkup returns early when the text equals m_markup. The layout
    // must already exist here.
    rebuild();
}

void TermsText::setMarkup(const QString& markup)
{
    // An unchanged text keeps its widgets, so pointers taken from blockWidgets stay valid.
    if (markup == m_markup)
        return;
    m_markup = markup;
    rebuild();
}

QList<QWidget*> TermsText::blockWidgets() const
{
    QList<QWidget*> widgets;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget* w = m_layout->itemAt(i)->widget())
            widgets << w;
    }
    return widgets;
}

void TermsText::rebuild()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // takeAt only detaches the item, so the widget and the item are deleted separately, the
        // widget first because it is reached through the item. Pointers from an earlier
        // blockWidgets call dangle after this.
        delete item->widget();
        delete item;
    }
    m_blocks = parseTermsText(m_markup);
    const theme::AppTextTheme& styles = ui::textStyles();
    for (const TermsBlock& block : m_blocks) {
        switch (block.kind) {
        case TermsBlockKind::heading: {
            ui::AppText* text = blockText(block.text, styles.titleMedium, styles.titleMedium.height);
            text->setObjectName(QStringLiteral("terms-heading"));
            m_layout->addWidget(text);
            break;
        }
        case TermsBlockKind::quote: {
            ui::AppText* text = blockText(block.text, styles.bodyMedium, kBodyLineHeight);
            m_layout->addWidget(new TermsQuoteBox(text));
            break;
        }
        case TermsBlockKind::paragraph: {
            ui::AppText* text = blockText(block.text, styles.bodyMedium, kBodyLineHeight);
            text->setObjectName(QStringLiteral("terms-paragraph"));
            m_layout->addWidget(text);
            break;
        }
        }
    }
    updateGeometry();
}

} // namespace tarvo::terms

#include "moc_terms_text.cpp"
