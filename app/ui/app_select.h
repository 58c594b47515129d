#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QSpacerItem;

namespace tarvo::ui {

class AppText;
class InkWidget;

// The labelled row of a select, and its sheet of options. AppSelect<T> adds the typed values.
class AppSelectBase : public QWidget {
    Q_OBJECT
public:
    AppSelectBase(const QString& label, const QString& placeholder, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return m_labelTextValue; }
    void setPlaceholder(const QString& placeholder);
    // What the row shows: the chosen option's text, or the placeholder.
    QString displayText() const;
    bool showsPlaceholder() const;
    QColor displayColor() const;
    bool isSheetOpen() const { return m_sheetOpen; }

    // Opens the sheet; completes with the index chosen, or nothing when it was dismissed.
    [[nodiscard]] QCoro::Task<std::optional<int>> openSheet();

    static constexpr double kMaxSheetHeight = 0.75;

signals:
    // An option was chosen in the sheet (also the one already chosen).
    void optionChosen(int index);

protected:
    virtual QStringList optionTexts() const = 0;
    virtual std::optional<QString> valueText() const = 0;
    virtual int selectedIndex() const = 0;
    virtual void choose(int index) = 0;
    void refreshDisplay();

private:
    [[nodiscard]] static QCoro::Task<void> runSheet(QPointer<AppSelectBase> self);
    void placeLabel();
    QString m_labelTextValue;
    QString m_placeholder;
    AppText* m_labelText;
    QSpacerItem* m_labelGap;
    InkWidget* m_row;
    AppText* m_valueText;
    bool m_sheetOpen = false;
};

// A labelled select over options of type T. A choice sets the value and calls onChanged (also
// for the option already chosen); a dismissed sheet changes and calls nothing.
template <typename T>
class AppSelect : public AppSelectBase {
public:
    using LabelOf = std::function<QString(const T&)>;

    AppSelect(const QString& label, const QString& placeholder, LabelOf labelOf, QWidget* parent = nullptr)
        : AppSelectBase(label, placeholder, parent), m_labelOf(std::move(labelOf))
    {
        refreshDisplay();
    }

    void setOptions(std::vector<T> options)
    {
        m_options = std::move(options);
        refreshDisplay();
    }
    const std::vector<T>& options() const { return m_options; }
    void setValue(std::optional<T> value)
    {
        m_value = std::move(value);
        refreshDisplay();
    }
    const std::optional<T>& value() const { return m_value; }
    void setOnChanged(std::function<void(const T&)> onChanged) { m_onChanged = std::move(onChanged); }

protected:
    QStringList optionTexts() const override
    {
        QStringList out;
        for (const T& o : m_options)
            out << m_labelOf(o);
        return out;
    }
    std::optional<QString> valueText() const override
    {
        if (!m_value)
            return std::nullopt;
        return m_labelOf(*m_value);
    }
    int selectedIndex() const override
    {
        if (!m_value)
            return -1;
        for (std::size_t i = 0; i < m_options.size(); ++i) {
            if (m_options[i] == *m_value)
                return static_cast<int>(i);
        }
        return -1;
    }
    void choose(int index) override
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_options.size())
            return;
        const T chosen = m_options[static_cast<std::size_t>(index)];
        m_value = chosen;
        refreshDisplay();
        if (m_onChanged)
            m_onChanged(chosen);
    }

private:
    LabelOf m_labelOf;
    std::vector<T> m_options;
    std::optional<T> m_value;
    std::function<void(const T&)> m_onChanged;
};

} // namespace tarvo::ui
