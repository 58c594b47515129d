#pragma once

#include "ui/app_button.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tarvo::ui {

class AppText;

// A dialog that asks for more than a yes or no: its title, a body that scrolls when the window
// is too low for it, and its actions in a row at its end (the main one last), wrapping onto more
// rows when they do not fit side by side. When its body grows or shrinks, the dialog's overlay
// is laid out again to fit it. While the body scrolls, its scroll bar shows and a rule marks each
// edge the body goes on beyond, so a body cut at the window's foot never looks like its end.
class FormDialog : public QWidget {
    Q_OBJECT
public:
    explicit FormDialog(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    AppText* titleText() const { return m_title; }
    // Where the dialog's content goes.
    QVBoxLayout* body() const { return m_body; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Adds an action at the row's end.
    AppButton* addAction(const QString& label, AppButtonVariant variant = AppButtonVariant::ghost);
    // The width the dialog asks for, whatever its content would take (the window still limits it).
    void setPreferredWidth(int width);

    QSize sizeHint() const override;

    // Whether the body goes on above or below what it shows (its edge is then marked).
    bool hasMoreAbove() const;
    bool hasMoreBelow() const;

    // The overlay options of a form dialog of this width: centred, kept clear of the window's edges.
    static OverlayOptions overlayOptions(int maxWidth, const QString& objectName);

    static constexpr int kPadding = 24;

    // Shows `dialog` as an overlay with `options` over the window of `context`, after `closing`
    // has handed it the closer that ends it. Completes with true when the dialog closes itself
    // with true; false when it closes with false, is dismissed, or `context` has gone (the dialog
    // is then deleted unshown).
    [[nodiscard]] static QCoro::Task<bool> showOver(QPointer<QWidget> context, FormDialog* dialog,
                                                    std::function<void(RouteCloser<bool>)> closing,
                                                    OverlayOptions options);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppText* m_title;
    QScrollArea* m_scroll;
    QVBoxLayout* m_body;
    QWidget* m_actions;
    int m_preferredWidth = 0;
};

} // namespace tarvo::ui
