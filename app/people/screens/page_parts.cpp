/*
 * Small builders for the divider and heading widgets, returned without a parent so that the
 * caller's layout takes them over, plus a test for optional text.
 */
#include "people/screens/page_parts.h"

#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/paint.h"

#include <QFrame>
#include <QVBoxLayout>

namespace tarvo::people {

QWidget* pageDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

QWidget* pageHeading(const QString& text, const QString& name)
{
    auto* box = new QWidget;
    auto* row = new QVBoxLayout(box);
    row->setContentsMargins(ui::ListTile::kPaddingX, 16, ui::ListTile::kPaddingX, 4);
    // The foreground: the brand red reads under 4.5:1 on the dark background.
    auto* label = new ui::AppText(text, ui::textStyles().titleSmall, &theme::ColorTokens::foreground);
    label->setObjectName(name);
    row->addWidget(label);
    return box;
}

bool present(const std::optional<QString>& text)
{
    // An empty string counts as absent, just like no value, so callers can hide a row on either.
    return text && !text->isEmpty();
}

} // namespace tarvo::people
