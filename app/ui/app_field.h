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
    AppText* m_label;
    FieldFrame* m_frame;
    AppText* m_error;
    QSpacerItem* m_errorGap;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    QString m_errorText;
    int m_maxLines;
    bool m_autofocus = false;
};

} // namespace tarvo::ui
