#pragma once

#include "core/container.h"
#include "head_admin/head_backend.h"
#include "head_link/link_port.h"
#include "head_admin/screens/head_shell_pages.h"
#include "person/person_config.h"
#include "person/screens/shell_pages.h"
#include "person/tarvo_controller.h"
#include "person_ui/person_feature.h"
#include "testing/person/head_program_phones.h"
#include "testing/person/person_fixture.h"
#include "testing/screens/qr_decode.h"
#include "testing/screens/screenshot.h"
#include "ui/paint.h"
#include "ui/qr_view.h"
#include "ui/snackbar.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tarvo::head_admin::test {

// The head pages' tests run over the person app's own test devices and pages.
using namespace tarvo::person;
using namespace tarvo::person::test;

// The head section's scope over this link, with its ports bound as the composition binds them.
inline std::unique_ptr<Container> headSectionScope(Container& app, const std::shared_ptr<head_link::ShellLink>& link,
                                                   const sync::DeviceCertificate& certificate)
{
    std::vector<Override> overrides;
    overrides.push_back(headBackendProvider.overrideWithValue(
        std::make_shared<head_link::LinkPort>(link, QStringLiteral("head"), person_ui::ownerOrAdmin(certificate))));
    overrides.push_back(updatesBackendProvider.overrideWithValue(
        std::make_shared<head_link::LinkPort>(link, QStringLiteral("update"), person_ui::ownerOnly(certificate))));
    return app.child(std::move(overrides));
}

// Person screens of phones linked to the test head program: each phone gets the person app's
// scope (its configuration with its approval key store, the controller's options and the person
// app's own pages), and its pages are shown offscreen one at a time, in English.
class OwnerScreensTest : public ::testing::Test {
protected:
    OwnerScreensTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
    }
    ~OwnerScreensTest() override
    {
        ui::dismissSnackbar();
        shown.reset();
        HeadProgramPhones::settle();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    Container& scopeOf(LinkedPhone& phone)
    {
        std::unique_ptr<Container>& scope = m_scopes[&phone];
        if (!scope) {
            auto config = std::make_shared<TarvoConfig>();
            config->approvalKeys = phone.approvalKeys;
            config->deviceKeys = std::make_shared<device_keys::SoftwareDeviceKeys>();
            if (backupTile)
                config->backupCopies = backupStore;
            std::vector<Override> overrides;
            overrides.push_back(tarvoConfigProvider.overrideWithValue(config));
            overrides.push_back(tarvoControllerOptionsProvider.overrideWithValue(
                std::make_shared<TarvoControllerOptions>(PersonDevice::options())));
            auto pages = std::make_shared<ShellPages>(withHeadPages(ShellPages()));
            pages->headBackupCopy = backupTile;
            overrides.push_back(shellPagesProvider.overrideWithValue(pages));
            scope = std::make_unique<Container>(std::move(overrides));
        }
        return *scope;
    }

    // The context of the head section's pages: the phone's link and certificate, and the section's
    // scope with the head's ports.
    SectionContext contextOf(LinkedPhone& phone)
    {
        const sync::DeviceCertificate certificate = phone.phone->enrolment.certificate();
        std::unique_ptr<Container>& section = m_sections[&phone];
        if (!section)
            section = headSectionScope(scopeOf(phone), phone.link, certificate);
        return SectionContext{phone.link, certificate, phone.phone, section.get()};
    }

    template <typename W>
    W* show(W* widget, QSize size = QSize(1280, 800))
    {
        shown = std::make_unique<tarvo::testing::OffscreenPage>(widget, size);
        shown->settle();
        return widget;
    }

    // Makes the shown window the active one, as the window the user types in: shortcuts and the
    // focus of a dialog that opens follow the keyboard there.
    void activate()
    {
        shown->window()->activateWindow();
        QApplication::setActiveWindow(shown->window());
        EXPECT_TRUE(QTest::qWaitFor([this] { return shown->window()->isActiveWindow(); }, 5000));
    }

    // The dialog on screen (an overlay's panel) with this object name, waited for.
    QWidget* dialog(const char* name = "app-dialog")
    {
        QWidget* found = nullptr;
        const bool seen = QTest::qWaitFor(
            [&] {
                found = shown->window()->findChild<QWidget*>(QString::fromLatin1(name));
                return found && found->isVisible();
            },
            5000);
        return seen ? found : nullptr;
    }

    // Presses a dialog's confirm or cancel button.
    void answer(QWidget* panel, bool confirm)
    {
        ASSERT_NE(panel, nullptr);
        auto* button = panel->findChild<QWidget*>(confirm ? QStringLiteral("app-dialog-confirm") : QStringLiteral("app-dialog-cancel"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        shown->settle();
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

    HeadProgramPhones head;
    std::unique_ptr<tarvo::testing::OffscreenPage> shown;
    // The head page's backup tile and store, when a test gives them.
    SectionPageFactory backupTile;
    std::shared_ptr<BackupCopyStore> backupStore;

private:
    std::map<LinkedPhone*, std::unique_ptr<Container>> m_scopes;
    // Children of the scopes above, so they go first.
    std::map<LinkedPhone*, std::unique_ptr<Container>> m_sections;
};

} // namespace tarvo::head_admin::test
