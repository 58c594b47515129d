#pragma once

#include "terms/terms_markup.h"

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace tarvo::ui {
class AppText;
}

namespace tarvo::terms {

// The box a quote of a terms text sits in: the full width, filled with the theme's
// surface-container-highest colour (its surface colour when it has none).
class TermsQuoteBox : public QWidget {
    Q_OBJECT
public:
    explicit TermsQuoteBox(ui::AppText* text, QWidget* parent = nullptr);
    ui::AppText* text() const { return m_text; }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::AppText* m_text;
};

// One marked-up terms text, shown as a left-aligned column of blocks (headings in the medium
// title style, quotes in a filled box, paragraphs as plain text). The text is never read as
// rich text: what is not markup shows as typed.
class TermsText : public QWidget {
    Q_OBJECT
public:
    explicit TermsText(const QString& markup = {}, QWidget* parent = nullptr);

    QString markup() const { return m_markup; }
    void setMarkup(const QString& markup);
    const QList<TermsBlock>& blocks() const { return m_blocks; }
    // The widget of each block, in order: the AppText of a heading or paragraph, the
    // TermsQuoteBox of a quote.
    QList<QWidget*> blockWidgets() const;

    static constexpr int kBlockGap = 12;

private:
    void rebuild();

    QString m_markup;
    QList<TermsBlock> m_blocks;
    QVBoxLayout* m_layout;
};

} // namespace tarvo::terms
