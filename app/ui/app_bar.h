#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace tarvo::ui {

class AppIconButton;
class AppText;

// The bar at the top of a page: an optional back button, the title (one line, cut with an
// ellipsis when it does not fit) and actions at its end.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    // Shows the back button ("Back" as its tooltip and accessible name); it emits backRequested.
    void setBackButton(bool shown, const QString& tooltip);
    AppIconButton* backButton() const { return m_back; }
    // A control at the bar's end; the bar owns it.
    void addAction(QWidget* action);
    AppText* titleText() const { return m_title; }

    static constexpr int kHeight = 64;

signals:
    void backRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class SectionNavigator;
    // The first bar of a section's root page shows the section's way out (SectionNavigator::setExit)
    // as its back button, unless the page gave the bar a back button of its own.
    void offerExit();
    void dropExit();
    void back();

    QHBoxLayout* m_row;
    AppIconButton* m_back;
    AppText* m_title;
    bool m_pageBack = false;
    bool m_exitBack = false;
};

} // namespace tarvo::ui
