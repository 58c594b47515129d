#pragma once

#include "core/container.h"
#include "person/person_config.h"
#include "person/screens/shell_pages.h"
#include "person/tarvo_controller.h"
#include "person/tarvo_phase.h"
#include "testing/person/person_fixture.h"
#include "testing/screens/screenshot.h"
#include "theme/theme_access.h"
#include "ui/paint.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvo::person::test {

// A page a section's builder makes: a label with the section's id.
inline QWidget* labelPage(const QString& id)
{
    auto* page = new QLabel(QStringLiteral("Page ") + id);
    page->setObjectName(QStringLiteral("page-") + id);
    return page;
}

inline TarvoSection section(const QString& id, std::optional<QString> feature = std::nullopt,
                            SectionVisibility canSee = everyone)
{
    TarvoSection s;
    s.id = id;
    s.label = id.left(1).toUpper() + id.mid(1);
    s.icon = QStringLiteral("event");
    s.canSee = std::move(canSee);
    s.builder = [id](const SectionContext&) { return labelPage(id); };
    s.feature = std::move(feature);
    return s;
}

// A notifier whose taps the test makes.
class TapNotifier final : public TarvoNotifier {
public:
    QCoro::Task<std::optional<QString>> pushToken() override { co_return std::nullopt; }
    QCoro::Task<void> show(QList<NoticeRecord>) override { co_return; }
    void tap(std::optional<QString> payload) { emit tapped(payload); }
};

// A person app's scope for screens: the device's configuration, vault and a controller, with
// pages and phases made by the test.
struct PersonScreens {
    PersonDevice device;
    std::shared_ptr<TarvoConfig> config = std::make_shared<TarvoConfig>(device.config());
    std::shared_ptr<ShellPages> pages = std::make_shared<ShellPages>();
    std::shared_ptr<TapNotifier> notifier = std::make_shared<TapNotifier>();
    std::unique_ptr<Container> container;

    PersonScreens() { config->notifier = notifier; }

    // The scope; made on first use, after the test has set the configuration and pages.
    Container& scope()
    {
        if (!container) {
            std::vector<Override> overrides;
            overrides.push_back(tarvoConfigProvider.overrideWithValue(config));
            overrides.push_back(tarvoVaultProvider.overrideWithValue(device.vault));
            auto options = std::make_shared<TarvoControllerOptions>(PersonDevice::options());
            overrides.push_back(tarvoControllerOptionsProvider.overrideWithValue(options));
            overrides.push_back(shellPagesProvider.overrideWithValue(pages));
            container = std::make_unique<Container>(std::move(overrides));
        }
        return *container;
    }

    TarvoController& controller() { return scope().read(tarvoControllerProvider); }

    // An enrolled phase of a device with this role over a link that finds no head.
    // With `reachable`, over a link to the test's head.
    std::shared_ptr<const Enrolled> enrolled(sync::DeviceRole role = sync::DeviceRole::Member, bool approves = false,
                                             std::optional<QDateTime> moving = std::nullopt, bool reachable = false)
    {
        const QStringList hosts{reachable ? device.head.address() : QStringLiteral("127.0.0.1:1")};
        head_link::ShellState state = device.state(role, role == sync::DeviceRole::Owner ? QStringLiteral("owner-1")
                                                                                          : QStringLiteral("phone-1"),
                                                   hosts);
        if (approves)
            state.enrolment = state.enrolment.withApproval(device.company.approvalFor(state.deviceId(), QByteArray(65, '\x04')));
        state.moving = moving;
        auto phase = std::make_shared<Enrolled>();
        phase->phone = std::make_shared<const head_link::ShellState>(state);
        if (!link) {
            head_link::HeadLinkOptions options;
            options.locators = {std::make_shared<head_link::EnrolledHosts>(hosts)};
            options.candidateTimeout = std::chrono::milliseconds(200);
            auto headLink = std::make_shared<head_link::HeadLink>(state.key(), state.enrolment, options);
            link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                          head_link::ShellLinkTimings{std::chrono::seconds(60),
                                                                                      std::chrono::seconds(5)});
        }
        phase->link = link;
        phase->terms = TermsCleared{};
        return phase;
    }
    std::shared_ptr<head_link::ShellLink> link;
};

// Each page is drawn at both person-mode sizes, in both themes and both languages.
struct PersonSize {
    const char* name;
    QSize size;
};
inline const PersonSize kPersonSizes[] = {{"1280x800", QSize(1280, 800)}, {"720x560", QSize(720, 560)}};
// ... in both themes and both languages, each with the suffix of its pictures' names.
struct PersonLook {
    theme::Brightness brightness;
    Language language;
    const char* suffix;
};
inline const PersonLook kPersonLooks[] = {
    {theme::Brightness::light, Language::English, ""},
    {theme::Brightness::dark, Language::English, "-dark"},
    {theme::Brightness::light, Language::Indonesian, "-id"},
    {theme::Brightness::dark, Language::Indonesian, "-dark-id"},
};

// Checks the shown window's layout and writes its picture when pictures are asked for.
inline void checkPicture(tarvo::testing::OffscreenPage& shown, const QString& name, const PersonSize& size, const PersonLook& look)
{
    shown.settle();
    const QString picture = name + QLatin1Char('-') + QString::fromLatin1(size.name) + QString::fromLatin1(look.suffix);
    const QStringList problems = tarvo::testing::layoutProblems(shown.window());
    EXPECT_TRUE(problems.isEmpty()) << picture.toStdString() << ": " << problems.join(QLatin1Char('\n')).toStdString();
    // Text reads at 4.5:1 against what lies behind it, in both themes.
    const QStringList unreadable = tarvo::testing::contrastProblems(shown.window(), shown.render());
    EXPECT_TRUE(unreadable.isEmpty()) << picture.toStdString() << ": " << unreadable.join(QLatin1Char('\n')).toStdString();
    shown.saveIfAsked(picture);
}

// ... in the light and the dark theme and in both languages, as the till's pages are; the
// suffix names the picture.
using Look = tarvo::testing::TillLook;
inline const auto& kLooks = tarvo::testing::kTillLooks;

} // namespace tarvo::person::test
