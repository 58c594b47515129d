#pragma once

#include "theme/tokens.h"

#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppText;
}

namespace tarvo::pos {

// One label/value line of a summary: an optional muted icon, the label taking the width, the
// value at the end. Emphasized: a strong label and a bold value; otherwise a muted label and a
// medium value. The value is drawn in `valueColor`, else the on-surface colour.
class PosSummaryRow : public QWidget {
    Q_OBJECT
public:
    PosSummaryRow(const QString& label, const QString& value, const QString& icon = {}, bool emphasized = false,
                  std::optional<theme::ColorToken> valueColor = std::nullopt, double fontSize = 14,
                  QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setValueColor(std::optional<theme::ColorToken> valueColor);
    QString label() const;
    QString value() const;
    QColor valueColor() const;

private:
    ui::AppText* m_label;
    ui::AppText* m_value;
};

} // namespace tarvo::pos
