#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace tarvo::ui {

enum class AppAlertTone { neutral, success, danger, warning, info, offline };

class AppText;

// The card of a toast: the tone's icon (none for neutral) and the message, on the inverse surface.
class AppToastCard : public QWidget {
    Q_OBJECT
public:
    AppToastCard(const QString& message, AppAlertTone tone, QWidget* parent = nullptr);

    QString message() const;
    AppAlertTone tone() const { return m_tone; }
    // The Material Icons ligature of a tone, empty for none, and its fixed colour.
    static QString iconOf(AppAlertTone tone);
    static QColor iconColorOf(AppAlertTone tone);
    bool hasIcon() const { return !iconOf(m_tone).isEmpty(); }
    // Where the message text starts inside the card.
    int messageLeft() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kPaddingX = 14;
    static constexpr int kPaddingY = 12;
    static constexpr int kIconSize = 17;
    static constexpr int kIconGap = 10;
    static constexpr double kRadius = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppAlertTone m_tone;
    AppText* m_text;
};

// Shows a short message near the bottom of the window of `context`, over everything, for
// `duration`; returns at once. A newer toast anywhere in the application replaces this one at once.
void showAppToast(QWidget* context, const QString& message, AppAlertTone tone = AppAlertTone::neutral,
                  std::chrono::milliseconds duration = std::chrono::seconds(4));

// How long a message stays: at least `atLeast`, and long enough to read it whole (about 15
// characters a second on top of two seconds), at most 12 seconds.
std::chrono::milliseconds readingTime(const QString& message, std::chrono::milliseconds atLeast);

// The toast on screen now, or null.
AppToastCard* currentAppToast();
// Removes the toast on screen, if any.
void dismissAppToast();

inline constexpr int kToastEntranceMs = 220;
inline constexpr int kToastSideMargin = 16;
inline constexpr int kToastBottomMargin = 24;

} // namespace tarvo::ui
