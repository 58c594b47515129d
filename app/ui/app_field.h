#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QSpacerItem;

namespace tarvo::ui {

class AppText;
class FieldFrame;

enum class AppKeyboardType { text, number, phone, email };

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
    // A line under the field that helps with what to type (hidden while empty).
    void setHelperText(const QString& helper);
    QString helperText() const;
    // The most characters the field takes, counted under it ("12/160"); 0: no limit, no counter.
    void setMaxLength(int maxLength);
    int maxLength() const { return m_maxLength; }
    QString counterText() const;
    // A multi-line field shows at least this many lines and grows with its text up to its maximum.
    void setMinLines(int minLines);
    QString errorText() const { return m_errorText; }
    void setKeyboardType(AppKeyboardType type);
    void setObscure(bool obscure);
    void setAutofocus(bool autofocus);
    int maxLines() const { return m_maxLines; }
    // A Material icon before the text (a search field's magnifier), in `mutedForeground`; empty:
    // none. Replaces a prefix text.
    void setPrefixIcon(const QString& icon);
    // A text before the typed text ("Rp "), in `mutedForeground`; empty: none. Replaces a prefix icon.
    void setPrefixText(const QString& prefix);
    QString prefixText() const { return m_prefixText; }

    // The editor: a QLineEdit for one line, else a QPlainTextEdit.
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_multi; }
    FieldFrame* frame() const { return m_frame; }
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kErrorGap = 6;

signals:
    void textChanged(const QString& text);
    void submitted(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshFooter();
    void fitLines();

    AppText* m_label;
    FieldFrame* m_frame;
    AppText* m_error;
    QWidget* m_footer = nullptr;
    AppText* m_helper = nullptr;
    AppText* m_counter = nullptr;
    int m_maxLength = 0;
    int m_minLines = 0;
    QSpacerItem* m_errorGap;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    QString m_errorText;
    QString m_prefixText;
    int m_maxLines;
    bool m_autofocus = false;
};

} // namespace tarvo::ui
