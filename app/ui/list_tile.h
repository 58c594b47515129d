#pragma once

#include "theme/tokens.h"
#include "ui/ink_widget.h"

#include <QString>

#include <optional>

class QHBoxLayout;

namespace tarvo::ui {

class AppText;
class BadgedIcon;

// One row of a list: a leading icon (with a count badge when given), a title, an optional
// subtitle under it, an optional trailing control and, for rows that open something, a forward
// chevron. A tappable row gives press feedback and emits clicked (a click, Enter, Return or
// Space); a plain row takes no focus. Titles and subtitles wrap; text from outside stays plain.
class ListTile : public InkWidget {
    Q_OBJECT
public:
    explicit ListTile(const QString& icon, const QString& title, const QString& subtitle = QString(),
                      QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QString subtitle() const;
    // Empty: no subtitle line.
    void setSubtitle(const QString& subtitle);
    QString icon() const;
    void setIcon(const QString& icon);
    // An empty icon leaves no room for one. Its colour follows a token (foreground at first).
    void setIconColorToken(theme::ColorToken colour);
    void setBadge(std::optional<int> count);
    // A control at the row's end (a button, a switch); the row owns it.
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return m_trailing; }
    void setChevron(bool chevron);
    bool hasChevron() const { return m_chevron; }
    void setTappable(bool tappable);
    bool isTappable() const { return m_tappable; }
    // Tighter padding and smaller text for long lists.
    void setDense(bool dense);

    AppText* titleText() const { return m_title; }
    AppText* subtitleText() const { return m_subtitle; }
    BadgedIcon* leading() const { return m_icon; }

    bool acceptsTaps() const override;

    static constexpr int kPaddingX = 16;
    static constexpr int kChevronSize = 20;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QHBoxLayout* m_row;
    BadgedIcon* m_icon;
    AppText* m_title;
    AppText* m_subtitle;
    QWidget* m_trailing = nullptr;
    QWidget* m_chevronBox;
    bool m_chevron = false;
    bool m_tappable = false;
    bool m_dense = false;
};

} // namespace tarvo::ui
