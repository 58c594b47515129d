#pragma once

#include "back_office/browser_code.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::ui {
class AppButton;
class AppSpinner;
class AppText;
} // namespace tarvo::ui

class QVBoxLayout;

namespace tarvo::back_office {

// A one-time code for signing in to the back office in an ordinary browser, for this device's own
// person: asked of the head ("browser.offer") when the page opens and again with New code.
class BrowserCodePage : public QWidget {
    Q_OBJECT
public:
    explicit BrowserCodePage(std::shared_ptr<head_link::ShellLink> link, QWidget* parent = nullptr);

    // Asks the head for a new code; the old one is no longer shown.
    void newCode();
    bool isRequesting() const { return m_requesting; }

private:
    [[nodiscard]] static QCoro::Task<void> offerOn(QPointer<BrowserCodePage> self, int request);
    void showCode(const BrowserCode& code);
    void showFailure(const QString& text);

    std::shared_ptr<head_link::ShellLink> m_link;
    bool m_requesting = false;
    int m_request = 0;
    QVBoxLayout* m_codeArea;
    QWidget* m_shown = nullptr;
    ui::AppButton* m_newCode;
};

} // namespace tarvo::back_office
