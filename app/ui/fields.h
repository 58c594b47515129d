#pragma once

#include "ui/dialogs.h"
#include "ui/ink_widget.h"

#include "core/async.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;

namespace tarvo::ui {

class AppText;

enum class AppKeyboardType { text, number, phone, email };

// The frame around a field's editor: `card` fill, corners 10, an outline of `border`, `ring` at 1.5
// when focused, `destructive` with an error (1.5 when also focused). Padding 16 across, 14 down.
class FieldFrame : public QWidget {
    Q_OBJECT
public:
    explicit FieldFrame(QWidget* parent = nullptr);
    void setEditor(QWidget* editor);
    void setError(bool error);
    bool hasError() const { return m_error; }
    bool isFocused() const;
    QColor outlineColor() const;
    double outlineWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_editor = nullptr;
    bool m_error = false;
};

// A labelled text field. The label turns `destructive` while an error text shows under the field.
// Signals: textChanged on every change, submitted on Enter (single-line fields).
class AppField : public QWidget {
    Q_OBJECT
public:
    explicit AppField(const QString& label, int maxLines = 1, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString label() const;
    void setLabel(const QString& label);
    void setHint(const QString& hint);
    // Empty text: no error.
    void setErrorText(const QString& errorText);
    QString errorText() const { return m_errorText; }
    void setKeyboardType(AppKeyboardType type);
    void setObscure(bool obscure);
    void setAutofocus(bool autofocus);
    int maxLines() const { return m_maxLines; }

    // The editor: a QLineEdit for one line, else a QPlainTextEdit.
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_multi; }
    FieldFrame* frame() const { return m_frame; }
    QColor labelColor() const;

signals:
    void textChanged(const QString& text);
    void submitted(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppText* m_label;
    FieldFrame* m_frame;
    AppText* m_error;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    QString m_errorText;
    int m_maxLines;
    bool m_autofocus = false;
};

// One option of a select's sheet: tinted with a check mark when selected.
class OptionRow : public InkWidget {
    Q_OBJECT
public:
    OptionRow(const QString& text, bool selected, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    bool isSelected() const { return m_selected; }
    QColor fillColor() const;
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    QColor inkColor() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    QString m_text;
    bool m_selected;
};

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
    QCoro::Task<std::optional<int>> openSheet();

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
    static QCoro::Task<void> runSheet(QPointer<AppSelectBase> self);
    QString m_labelTextValue;
    QString m_placeholder;
    AppText* m_labelText;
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

// A row of equal-width segments on a `muted` track; the selected one is raised. A tap (or Enter,
// Space, the arrow keys) selects a segment and reports its index, also for the one already selected.
class AppSegmented : public QWidget {
    Q_OBJECT
public:
    AppSegmented(const QStringList& segments, int selected = 0, QWidget* parent = nullptr);

    QStringList segments() const { return m_segments; }
    int selected() const { return m_selected; }
    void setSelected(int index);
    // How far segment i is shown as selected (0..1), following the 160 ms animation.
    double selectionOf(int index) const;
    QRectF segmentRect(int index) const;
    QColor textColorOf(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kAnimationMs = 160;

signals:
    void segmentTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tap(int index);
    QFont fontOf(int index) const;

    QStringList m_segments;
    int m_selected;
    int m_pressed = -1;
    std::vector<double> m_from;
    std::vector<double> m_now;
    QVariantAnimation* m_animation;
};

} // namespace tarvo::ui
