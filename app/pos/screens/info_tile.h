#pragma once

#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppText;
}

namespace tarvo::pos {

// A captioned box holding one fact: the label (small, muted) above an outlined box with a muted
// icon, the value and an optional detail line.
class PosInfoTile : public QWidget {
    Q_OBJECT
public:
    PosInfoTile(const QString& label, const QString& icon, const QString& value,
                const std::optional<QString>& detail = std::nullopt, QWidget* parent = nullptr);

    void setDetail(const std::optional<QString>& detail);
    QString value() const;
    QString detail() const;

private:
    ui::AppText* m_value;
    ui::AppText* m_detail;
};

} // namespace tarvo::pos
