#include "person_ui/list_parts.h"

#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/paint.h"

#include <QFrame>
#include <QHBoxLayout>

namespace tarvo::person_ui {

QWidget* listHeading(const QString& text, const QString& objectName)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(ui::ListTile::kPaddingX, 20, ui::ListTile::kPaddingX, 6);
    auto* heading = new ui::AppText(text, ui::textStyles().titleMedium, &theme::ColorTokens::foreground);
    heading->setObjectName(objectName);
    heading->setWrap(true);
    row->addWidget(heading);
    return box;
}

QWidget* listRule()
{
    auto* rule = new QFrame;
    rule->setObjectName(QStringLiteral("list-rule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    return rule;
}

QWidget* emptyListLine(const QString& text, const QString& objectName)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(ui::ListTile::kPaddingX, 24, ui::ListTile::kPaddingX, 24);
    auto* line = new ui::AppText(text, ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    line->setObjectName(objectName);
    line->setWrap(true);
    line->setAlignment(Qt::AlignCenter);
    row->addWidget(line);
    return box;
}

} // namespace tarvo::person_ui
