#pragma once

#include <QString>
#include <QWidget>

namespace tarvo::ui {

class AppIconButton;
class AppText;

// The colours of a banner: `secondary` (the calm grey of secondary surfaces, for news) or
// `accent` (the brand's accent surface, for what needs doing).
enum class BannerTone { secondary, accent };

// A full-width strip above a page's content: an icon, a message that wraps, and optionally a
// close button at its end that emits closeRequested.
class BannerStrip : public QWidget {
    Q_OBJECT
public:
    BannerStrip(const QString& icon, const QString& text, BannerTone tone = BannerTone::secondary,
                QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    BannerTone tone() const { return m_tone; }
    void setTone(BannerTone tone);
    // Shows or hides the close button; `tooltip` is its tooltip and accessible name.
    void setClosable(bool closable, const QString& tooltip = QString());
    bool isClosable() const;
    AppIconButton* closeButton() const { return m_close; }
    AppText* message() const { return m_text; }

    QColor fillColor() const;
    QColor contentColor() const;

    static constexpr int kIconSize = 20;

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString m_icon;
    BannerTone m_tone;
    QWidget* m_iconBox;
    AppText* m_text;
    AppIconButton* m_close;
};

} // namespace tarvo::ui
