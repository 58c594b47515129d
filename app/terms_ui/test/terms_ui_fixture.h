/*
 * Gives the terms tests a themed window, sample documents and page actions whose outcome the test
 * controls. show() builds a page from those pieces and settles it; the accept action runs
 * gatedAccept, which records the language and then waits until the test sets the probe's release
 * event. SetUp and TearDown also switch animation and language settings held outside the fixture,
 * so a derived fixture that overrides them must call these versions too.
 */
#pragma once

#include "core/async.h"
#include "core/texts.h"
#include "terms/terms_document.h"
#include "terms_ui/terms_page.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/paint.h"

#include "testing/run_task.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace tarvo::terms::testing {

inline TermsDocument personTerms()
{
    return TermsDocument(TermsKind::person, QStringLiteral("draft-1"),
                         {{TermsLanguage::id, QStringLiteral("# Ketentuan Penggunaan\n\n> **Draf.** Belum berlaku.\n\n"
                                                             "Ketentuan ini menjelaskan\ncara memakai aplikasi.")},
                          {TermsLanguage::en, QStringLiteral("# Acceptable Use\n\n> **A draft.** Not in force.\n\n"
                                                             "This explains\nhow to use the apps.")}});
}

inline TermsDocument companyTerms()
{
    return TermsDocument(TermsKind::company, QStringLiteral("draft-1"),
                         {{TermsLanguage::id, QStringLiteral("# Syarat Layanan\n\nSyarat ini berlaku.")},
                          {TermsLanguage::en, QStringLiteral("# Terms of Service\n\nThese terms apply.")}});
}

// What the page's actions were asked to do; the accept action waits for `release` and then
// fails when `failure` is set.
struct ActionProbe {
    QList<TermsLanguage> accepted;
    int declined = 0;
    AsyncEvent release;
    bool failure = false;
};

// Both parameters are taken by value so that the coroutine frame owns them while suspended; the
// shared pointer keeps the event alive even once the fixture has let go of it.
inline QCoro::Task<void> gatedAccept(std::shared_ptr<ActionProbe> probe, TermsLanguage language)
{
    // Recorded before the wait, so a test can see the call while it is still pending.
    probe->accepted << language;
    co_await probe->release.wait();
    if (probe->failure)
        throw std::runtime_error("the head refused");
}

// A window under the light theme holding one terms page; the app speaks `language`.
class TermsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animations::setInstant(true);
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::light());
        window->resize(1280, 720);
        probe = std::make_shared<ActionProbe>();
    }

    void TearDown() override
    {
        // Releases an accept that is still waiting, so that a test may end without having set the
        // event itself.
        if (!probe->release.isSet())
            probe->release.set();
        window.reset();
        tarvo::testing::processEvents();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    TermsPage::AcceptAction acceptAction()
    {
        // The local copy makes the lambda hold the probe itself and not the fixture's `this`
        // pointer.
        auto p = probe;
        return [p](TermsLanguage language) { return gatedAccept(p, language); };
    }

    TermsPage::DeclineAction declineAction()
    {
        auto p = probe;
        return [p] { ++p->declined; };
    }

    // The window owns the page once the layout takes it, so the returned pointer is dead after
    // TearDown resets the window. A second call in one test adds another page below the first and
    // moves `page` to the new one.
    TermsPage* show(Language appLanguage, bool withTermsOfService = true, bool withDecline = true)
    {
        setLanguage(appLanguage);
        page = new TermsPage(QStringLiteral("Before using this till, read the terms."), {personTerms()},
                             withTermsOfService ? std::optional<TermsDocument>(companyTerms()) : std::nullopt,
                             acceptAction(), withDecline ? declineAction() : TermsPage::DeclineAction());
        window->layout()->addWidget(page);
        window->show();
        settle();
        return page;
    }

    void settle()
    {
        // Forces geometry to be computed now, before the pending events are processed.
        if (window->layout())
            window->layout()->activate();
        tarvo::testing::processEvents();
    }

    std::unique_ptr<QWidget> window;
    TermsPage* page = nullptr;
    std::shared_ptr<ActionProbe> probe;
};

} // namespace tarvo::terms::testing
