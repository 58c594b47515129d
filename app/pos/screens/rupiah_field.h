#pragma once

#include <QLineEdit>
#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppText;
class FieldFrame;
} // namespace tarvo::ui

namespace tarvo::pos {

// What an edit of an amount field leaves: the text it keeps and where the caret goes.
struct RupiahEdit {
    QString text;
    int cursor = 0;
    bool accepted = true;
};

// Formats an edit: the digits of `newText` grouped with "." in threes; an edit that would make the
// amount larger than `max` is refused (the old text and caret stay). Zeros alone read as one 0;
// no digits at all give the empty text. The caret keeps its place counted in digits from the end,
// so typing or deleting inside the number does not throw the caret to the end.
RupiahEdit formatRupiahEdit(const QString& oldText, int oldCursor, const QString& newText, int newCursor, qint64 max);

// The editor of a RupiahField: right-aligned digits after a muted "Rp " prefix.
class RupiahLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit RupiahLineEdit(double fontSize, double prefixSize, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateMargins();
    QFont m_prefixFont;
};

// The till's one input for an amount of money: a caption, the field with its "Rp " prefix whose
// digits regroup as the cashier types, and an optional footnote. Refuses edits above `max`, saying
// so under the field until the next accepted edit, and reports the plain amount after every edit by
// the user (amountChanged; an empty field is 0). Taking the focus selects what the field holds, so
// an amount typed over a suggested one replaces it.
class RupiahField : public QWidget {
    Q_OBJECT
public:
    RupiahField(const QString& label, qint64 initial, qint64 max, const std::optional<QString>& footnote = std::nullopt,
                bool large = false, QWidget* parent = nullptr);

    qint64 amount() const;
    // Writes an amount as the caller's own (caret at the end); amountChanged is not emitted.
    void setAmount(qint64 amount);
    void setAutofocus(bool autofocus) { m_autofocus = autofocus; }
    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    // The refusal of an amount above the largest, while it shows.
    bool showsTooLarge() const;

signals:
    void amountChanged(qint64 amount);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onEdited(const QString& text);
    void showTooLarge(bool shown);

    ui::AppText* m_label;
    ui::AppText* m_tooLarge;
    ui::FieldFrame* m_frame;
    RupiahLineEdit* m_edit;
    qint64 m_max;
    QString m_text;
    int m_cursor = 0;
    bool m_autofocus = false;
    bool m_focusedOnce = false;
};

} // namespace tarvo::pos
