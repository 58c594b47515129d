// The owner keys page, asking for approval rights and the owner's card of branch heads, on the
// screen: against the test head where a signature must be checked, against a scripted head where
// the head's answers must be chosen.
#include "approvals/approver_ask.h"
#include "core/base64.h"
#include "head_admin/screens/approval_rights_tiles.h"
#include "head_admin/screens/owner_keys_page.h"
#include "sync/identity/key_fingerprint.h"
#include "sync/identity/owner_keys_code.h"
#include "sync/transport/call_client.h"
#include "testing/head_program/services/heads.h"
#include "ui/toast.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/section_navigator.h"

#include "owner_screens_fixture.h"
#include "testing/person/screens_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::head_admin;
using namespace tarvo::person::test;
using namespace tarvo::head_admin::test;
using sync::DeviceRole;
using tarvo::testing::runTask;

namespace {

// A vault whose reads and writes fail, as a locked secret store.
QCoro::Task<std::optional<QString>> lockedRead()
{
    throw head_link::VaultError(QStringLiteral("The secret store is locked"));
    // Never reached, but a co_return is what makes this function a coroutine. The error is then
    // kept in the task and thrown where the caller awaits it, as with a real store, and not at the
    // call itself.
    co_return std::nullopt;
}

QCoro::Task<void> lockedWrite()
{
    throw head_link::VaultError(QStringLiteral("The secret store is locked"));
    co_return;
}

class LockedVault final : public head_link::HeadVault {
public:
    // Every operation fails with the same text, so it makes no difference to the page whether it
    // reads, writes or removes first.
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString) override { return lockedRead(); }
    [[nodiscard]] QCoro::Task<void> write(QString, QString) override { return lockedWrite(); }
    [[nodiscard]] QCoro::Task<void> remove(QString) override { return lockedWrite(); }
};

QStringList keysOf(const QString& code)
{
    // The keys come in the order in which the parsed object hands them out, so the comparison in
    // the test covers their order as well as their names.
    QStringList keys;
    const Json parsed = json::parse(code.toUtf8());
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

class OwnerKeysTest : public ::testing::Test {
protected:
    // Without instant animations, pushing and closing pages would take real time and the checks
    // could meet a page halfway.
    OwnerKeysTest() { ui::Animations::setInstant(true); setLanguage(Language::English); }
    ~OwnerKeysTest() override
    {
        // The page goes first, so no live widget sees the language or the animation setting change
        // under it.
        shown.reset();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    // The page inside a navigator, as the welcome page pushes it.
    OwnerKeysPage* open(Container& scope)
    {
        // The root widget counts as depth 1 and the pushed page makes it 2, so a depth of 1 later
        // means that the page has closed. Opening again replaces the whole window, and with it the
        // earlier page and navigator.
        auto* page = new OwnerKeysPage(scope);
        auto* root = new QWidget;
        auto* navigator = new ui::SectionNavigator(root);
        shown = std::make_unique<tarvo::testing::OffscreenPage>(navigator, QSize(720, 560));
        navigator->push(page);
        shown->settle();
        return page;
    }

    PersonScreens screens;
    std::unique_ptr<tarvo::testing::OffscreenPage> shown;
};

} // namespace

// ---- owner keys

TEST_F(OwnerKeysTest, TheCodeShowsAsAQrCodeAndAsTheTextItCopies)
{
    OwnerKeysPage* page = open(screens.scope());
    // The keys come from the vault asynchronously, so the code isn't there as soon as the page is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == QLatin1String("code"); }, 10000));
    const QString code = page->codeText();
    // No approval key on this platform: exactly the keys device, key, t and v, in that order.
    EXPECT_EQ(keysOf(code), (QStringList{QStringLiteral("device"), QStringLiteral("key"), QStringLiteral("t"), QStringLiteral("v")}));
    EXPECT_TRUE(json::getString(json::parse(code.toUtf8()), "device").startsWith(QLatin1String("owner-")));
    EXPECT_EQ(page->qrView()->width(), OwnerKeysPage::kQrSide);
    // The drawn pixels are decoded, as a camera would read them. A code too small, clipped or
    // badly coloured fails here even when the text behind it is right.
    EXPECT_EQ(tarvo::testing::decodeQr(page->qrView()->grab().toImage()), code);
    // Emptied first, so the text found afterwards can only come from this press.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    ASSERT_NE(ui::currentAppToast(), nullptr);
    EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("Copied."));
    // The fixture's destructor doesn't take toasts away, so this one is dismissed here before it
    // can be taken for a later one.
    ui::dismissAppToast();

    // Back closes the page; opened again it shows the same keys.
    auto* navigator = ui::SectionNavigator::of(page);
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, 5000));
    OwnerKeysPage* again = open(screens.scope());
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->state() == QLatin1String("code"); }, 10000));
    // The second page is built anew over the same scope. An equal code shows that the keys were
    // read back and not generated again, so a code handed over earlier still fits this device.
    EXPECT_EQ(again->codeText(), code);
}

TEST_F(OwnerKeysTest, Pictures)
{
    for (const PersonLook& look : kPersonLooks) {
        setLanguage(look.language);
        for (const PersonSize& size : kPersonSizes) {
            // The old page is gone before the next one is built; the language was set before that,
            // so the new page is made in it.
            shown.reset();
            auto* page = new OwnerKeysPage(screens.scope());
            auto* navigator = new ui::SectionNavigator(new QWidget);
            shown = std::make_unique<tarvo::testing::OffscreenPage>(navigator, size.size, look.brightness);
            navigator->push(page);
            // The picture is taken only when the code is up, not while the keys are still being
            // read.
            ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == QLatin1String("code"); }, 10000));
            checkPicture(*shown, QStringLiteral("person-owner-keys"), size, look);
        }
    }
}

TEST_F(OwnerKeysTest, WithAnApprovalKeyTheCodeCarriesIt)
{
    // It has to be in place before the page opens, because the page makes its code on opening, and
    // it must stay alive for as long as the page may ask for keys.
    SoftwareKeyStorePlatform store(screens.device.platform);
    OwnerKeysPage* page = open(screens.scope());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == QLatin1String("code"); }, 10000));
    const Json code = json::parse(page->codeText().toUtf8());
    ASSERT_TRUE(code.contains("approve"));
    // A field with any text in it would not do: it has to decode from base64url to a point on the
    // P-256 curve.
    EXPECT_TRUE(sync::isValidP256Point(base64::decodeUrl(json::getString(code, "approve"))));
    // The added key makes the text longer and the QR code denser within the same side length, so
    // reading it back is tested again.
    EXPECT_EQ(tarvo::testing::decodeQr(page->qrView()->grab().toImage()), page->codeText());
}

TEST_F(OwnerKeysTest, AStoreThatFailsShowsItsTextAndBackStillCloses)
{
    std::vector<Override> overrides;
    overrides.push_back(tarvoConfigProvider.overrideWithValue(screens.config));
    // Only the vault differs from the usual scope; the configuration and the controller's options
    // stay the ones that work, so the failure can come from nowhere else.
    overrides.push_back(tarvoVaultProvider.overrideWithValue(std::make_shared<LockedVault>()));
    overrides.push_back(tarvoControllerOptionsProvider.overrideWithValue(std::make_shared<TarvoControllerOptions>(PersonDevice::options())));
    Container scope(std::move(overrides));
    OwnerKeysPage* page = open(scope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == QLatin1String("failed"); }, 10000));
    auto* text = page->findChild<ui::AppText*>(QStringLiteral("owner-keys-failure"));
    ASSERT_NE(text, nullptr);
    // The page puts the kind of error before its message.
    EXPECT_EQ(text->text(), QStringLiteral("VaultError: The secret store is locked"));
    auto* navigator = ui::SectionNavigator::of(page);
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, 5000));
    // The scope is local to this test while the page belongs to the fixture, so the page must go
    // now. Left to the destructor, it would outlive the container it was built over.
    shown.reset();
}

// ---- asking for approval rights

// Why no approval key can be made is told truly: a device whose platform keeps no such keys is
// not offered the ask at all and says where requests are decided; a platform that said it keeps
// them but then makes none says the same after the press; only a missing screen lock asks for one.
TEST_F(OwnerKeysTest, WithoutAnApprovalKeyTheTileSaysTrulyWhy)
{
    // One text for two cases: a platform without key storage, and one that promised storage but
    // made no key.
    const QString cannot = QStringLiteral("This device can't keep an approval key, so it can't approve requests. Requests are "
                                          "decided on a phone with an approval key, or in the back office.");
    const auto showTile = [&] {
        // The old link is dropped so that the enrolment below starts with a fresh one; each case
        // gets its own tile that knows nothing of the last.
        screens.link.reset();
        auto phase = screens.enrolled(DeviceRole::Member, false, std::nullopt, true);
        SectionContext context{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
        auto* tile = new AskToApproveTile(context);
        shown = std::make_unique<tarvo::testing::OffscreenPage>(tile, QSize(720, 560));
        shown->settle();
        return tile;
    };
    // A platform that says it has hardware key storage, with or without a screen lock, and then
    // makes no key.
    const auto platformSays = [&](bool screenLock) {
        // Only "support" gets an answer; anything else, making a key included, is an error. The
        // two cases differ in available alone: true with no key made means that the device can't
        // hold one, false means that the screen lock is missing. The flag is captured by value
        // because the answer runs after this call has returned.
        screens.device.platform.answer = [screenLock](const tarvo::embedding::MethodCall& call,
                                                      tarvo::embedding::MethodResult& result) {
            if (call.method == QStringLiteral("support"))
                result.success(tarvo::embedding::EncodableMap{{"available", screenLock}, {"hardware", true}});
            else
                result.error(QStringLiteral("unavailable"), QStringLiteral("No approval keys here"));
        };
    };

    // No hardware key storage (as on this platform): nothing to press, and the tile says where.
    AskToApproveTile* tile = showTile();
    // Whether the device can hold a key is known only when the platform has answered, so the
    // button may not be judged before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->cannotHoldKey(); }, 10000));
    EXPECT_EQ(tile->tile()->title(), cannot);
    EXPECT_EQ(tile->askButton(), nullptr);

    // Key storage said to be there, yet no key made: the press ends in the same truth.
    platformSays(true);
    // The platform's answers are set before the tile is made, since it asks about support on its
    // own.
    tile = showTile();
    EXPECT_EQ(tile->tile()->title(), QStringLiteral("To approve leave, expenses or changes, your phone must be certified by the owner."));
    ASSERT_NE(tile->askButton(), nullptr);
    QTest::mouseClick(tile->askButton(), Qt::LeftButton);
    // Both conditions are needed: the press has ended, and it ended with the tile knowing that no
    // key can be made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tile->isBusy() && tile->cannotHoldKey(); }, 10000));
    EXPECT_EQ(tile->tile()->title(), cannot);
    EXPECT_EQ(tile->askButton(), nullptr);
    // The title already gives the reason, so it isn't repeated as an error below.
    EXPECT_FALSE(tile->errorText().has_value());

    // No screen lock: the one case the person can mend, and the press says how.
    platformSays(false);
    tile = showTile();
    ASSERT_NE(tile->askButton(), nullptr);
    // Pressed twice to show that the first failure doesn't use up the button: a person can set a
    // screen lock and try again on the same tile.
    for (int press = 0; press < 2; ++press) {
        QTest::mouseClick(tile->askButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tile->isBusy() && tile->errorText(); }, 10000));
        EXPECT_EQ(tile->tile()->subtitle(), QStringLiteral("This phone can't store an approval key. Set a screen lock first."));
        EXPECT_NE(tile->askButton(), nullptr);
    }
    // Covers all three cases: without a key there is nothing to certify, so the head is never
    // asked.
    EXPECT_FALSE(screens.device.head.methods().contains(QStringLiteral("approval.askToApprove")));
}

TEST_F(OwnerKeysTest, TheHeadsRefusalShowsUnderTheTileAndNoConnectionShowsNothing)
{
    // With a key store in place a key can be made, so the ask gets as far as the head and it is
    // the head that refuses.
    SoftwareKeyStorePlatform store(screens.device.platform);
    screens.device.head.setHandler([](const tarvo::testing::ReceivedCall& call) -> Json {
        if (call.method == QLatin1String("approval.askToApprove"))
            throw sync::CallFailed(QStringLiteral("conflict"), QStringLiteral("You asked already"));
        return Json();
    });
    auto phase = screens.enrolled(DeviceRole::Member, false, std::nullopt, true);
    SectionContext context{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
    auto* tile = new AskToApproveTile(context);
    shown = std::make_unique<tarvo::testing::OffscreenPage>(tile, QSize(720, 560));
    shown->settle();
    // The ask is run to its end here instead of being pressed, so the checks below need no
    // waiting.
    runTask(tile->ask());
    // Only the head's sentence is shown, without the "conflict" code that came with it.
    EXPECT_EQ(tile->errorText(), QStringLiteral("You asked already"));
    EXPECT_FALSE(tile->hasAsked());
    EXPECT_TRUE(tile->askButton()->isEnabled());

    // A head out of reach: no message, the button is offered again.
    screens.link.reset();
    // The last argument is now false: this phone's head can't be reached.
    auto away = screens.enrolled(DeviceRole::Member, false, std::nullopt, false);
    SectionContext unreachable{away->link, away->phone->enrolment.certificate(), away->phone, &screens.scope()};
    auto* other = new AskToApproveTile(unreachable);
    shown = std::make_unique<tarvo::testing::OffscreenPage>(other, QSize(720, 560));
    runTask(other->ask());
    // Being offline is no answer from the head, so the tile doesn't present it as a refusal.
    EXPECT_EQ(other->errorText(), std::nullopt);
    EXPECT_FALSE(other->isBusy());
    EXPECT_TRUE(other->askButton()->isEnabled());
}

TEST_F(OwnerKeysTest, TheCertificateForThisDeviceIsKeptAndAnotherDevicesIsNot)
{
    // The handler holds this by reference, so assigning another name later changes whom the head
    // certifies from the next call on. The key and the rights stay the same in both rounds.
    QString holder = QStringLiteral("phone-other");
    const QByteArray key = sync::P256SoftwareKey::generate(QStringLiteral("k")).publicKey();
    screens.device.head.setHandler([&](const tarvo::testing::ReceivedCall& call) -> Json {
        if (call.method == QLatin1String("approval.myCertificate"))
            return screens.device.company.approvalFor(holder, key, {QStringLiteral("admin")}).toJson();
        return Json();
    });
    // The enrolment is saved before the controller is first asked for, so that it starts up as an
    // enrolled phone; its phase can be used once the status is ready.
    screens.device.save(screens.device.state());
    TarvoController& controller = screens.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.status() == TarvoController::Status::ready; }, 5000));
    auto phase = enrolledOf(controller.phase());
    ASSERT_NE(phase, nullptr);
    SectionContext context{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
    auto* tile = new AskToApproveTile(context);
    shown = std::make_unique<tarvo::testing::OffscreenPage>(tile, QSize(720, 560));
    // The tile has asked by itself by now, but its answer may still be on the way. Collecting once
    // more and waiting for the end makes sure that a certificate was received and left aside
    // before the next check says that none was kept.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.device.head.methods().contains(QStringLiteral("approval.myCertificate")); }, 10000));
    runTask(tile->collect());
    // The phase is taken from the controller again, because the one held above may describe the
    // enrolment as it was before.
    EXPECT_FALSE(enrolledOf(controller.phase())->phone->enrolment.approval.has_value());

    // The owner certified this phone: the next "approval" notice brings the certificate in.
    holder = QStringLiteral("phone-1");
    // Counted before the notice, so a higher number shows that the notice itself made the tile ask
    // again.
    const int before = int(screens.device.head.methods().count(QStringLiteral("approval.myCertificate")));
    screens.device.head.pushChanged({QStringLiteral("approval")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return enrolledOf(controller.phase())->phone->enrolment.approval.has_value(); }, 10000));
    EXPECT_GT(screens.device.head.methods().count(QStringLiteral("approval.myCertificate")), before);
    EXPECT_EQ(enrolledOf(controller.phase())->phone->enrolment.approval->device, QStringLiteral("phone-1"));
}

// ---- against the test head

using ApprovalRightsTest = OwnerScreensTest;

TEST_F(ApprovalRightsTest, TheAskingPhoneShowsTheFingerprintTheOwnersPhoneWorksOut)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    // Sari's phone can make an approval key but isn't certified yet; the owner's phone has both
    // the key and the certificate.
    LinkedPhone& sari = head.phone(QStringLiteral("phone-sari"), DeviceRole::Member, true, false);
    auto* tile = show(new AskToApproveTile(contextOf(sari)), QSize(720, 560));
    QTest::mouseClick(tile->askButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return tile->hasAsked(); }));
    EXPECT_EQ(tile->tile()->title(), QStringLiteral("Waiting for the owner to certify this phone."));
    EXPECT_EQ(tile->askButton(), nullptr);
    // The fingerprint has to be present before it is dereferenced in the next check.
    ASSERT_TRUE(tile->fingerprint().has_value());
    EXPECT_EQ(tile->tile()->subtitle(), QStringLiteral("Key fingerprint: ") + *tile->fingerprint());

    // The owner reads the ask over a link of its own, so the two fingerprints meet only if the key
    // came through the head unchanged.
    const Json asks = runTask(owner.link->call(QStringLiteral("approval.asks")));
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(approvals::ApproverAsk(asks[0]).fingerprint(), tile->fingerprint());
    Json swapped = asks[0];
    swapped["key"] = base64::encodeUrl(sync::P256SoftwareKey::generate(QStringLiteral("x")).publicKey());
    // Only the key was exchanged and the rest of the ask left alone. A different result shows that
    // the fingerprint is computed from the key and not taken from what the head says about it.
    EXPECT_NE(approvals::ApproverAsk(swapped).fingerprint(), tile->fingerprint());
}

// ---- branch heads

class BranchHeadsTest : public OwnerScreensTest {
protected:
    BranchHeadsCard* card(LinkedPhone& owner)
    {
        auto* made = show(new BranchHeadsCard(contextOf(owner)), QSize(720, 560));
        return made;
    }

    sync::P256SoftwareKey ask(const QString& device, const QString& label, const QString& branchName)
    {
        // The ask goes straight into the head's services, with no phone or link of its own. The
        // key is returned so that a test can work out the fingerprint to expect.
        auto key = sync::P256SoftwareKey::generate(device);
        tarvo::testing::askAsBranchHead(head.services(), {device, QStringLiteral("branch-") + device, key.publicKey(), label, branchName});
        return key;
    }

    // The number comes from the head's state, not from the card, so the two can be compared. It
    // needs the "asks" list to exist, as at throws for a missing key.
    int asksOnHead() { return int(head.services().state(QStringLiteral("heads")).at("asks").size()); }
};

TEST_F(BranchHeadsTest, NothingShowsWhileNoBranchHeadAsks)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    BranchHeadsCard* shownCard = card(owner);
    ASSERT_TRUE(waitFor([&] { return head.services().state(QStringLiteral("heads")).contains("asks"); }));
    shown->settle();
    // With nothing to ask, the card takes no room on the page; the next check shows that it is not
    // built at all rather than merely hidden.
    EXPECT_EQ(shownCard->sizeHint().height(), 0);
    EXPECT_EQ(shownCard->findChild<QWidget*>(QStringLiteral("branch-heads-card")), nullptr);

    // An ask arrives with its notice.
    ask(QStringLiteral("head-b2"), QStringLiteral("Kepala Cabang 2"), QStringLiteral("Sudirman"));
    // The card isn't made anew or told to read: the notice alone brings the ask in.
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 1; }));
    shown->settle();
    EXPECT_GT(shownCard->sizeHint().height(), 0);
    // The number in the name is the ask's place in the list, starting at 0.
    auto* row = shownCard->findChild<ui::ListTile*>(QStringLiteral("branch-ask-0"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), QStringLiteral("Kepala Cabang 2 for branch Sudirman"));
}

TEST_F(BranchHeadsTest, CertifyingAsksFirstAndTheHeadChecksBothSignatures)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    const auto key = ask(QStringLiteral("head-b2"), QStringLiteral("Kepala Cabang 2"), QStringLiteral("Sudirman"));
    BranchHeadsCard* shownCard = card(owner);
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 1; }));
    // The fingerprint shown is worked out from the key, the same the branch head's screen shows.
    EXPECT_EQ(shownCard->findChild<ui::ListTile*>(QStringLiteral("branch-ask-0"))->subtitle(),
              QStringLiteral("Key fingerprint: ") + sync::keyFingerprint(key.publicKey()));

    // Cancel: nothing is signed or sent.
    QTest::mouseClick(shownCard->certifyButtons().first(), Qt::LeftButton);
    QWidget* question = dialog();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->accessibleName(), QStringLiteral("Certify the branch head?"));
    EXPECT_EQ(question->accessibleDescription(),
              QStringLiteral("Make sure the key fingerprint on that device's screen matches: ") + sync::keyFingerprint(key.publicKey())
                  + QStringLiteral(". The branch head keeps branch Sudirman's data and the company's data, and enrols its tills."));
    answer(question, false);
    // No prompt means that the approval key was never used, so a cancelled question leaves no
    // signature behind.
    EXPECT_TRUE(owner.prompts().empty());
    EXPECT_EQ(asksOnHead(), 1);

    QTest::mouseClick(shownCard->certifyButtons().first(), Qt::LeftButton);
    answer(dialog(), true);
    // The ask must be gone in both places: the head took the certification, and the card has read
    // the list again since.
    ASSERT_TRUE(waitFor([&] { return asksOnHead() == 0 && shownCard->asks().isEmpty(); }));
    // Exactly one prompt for the whole certification, naming the branch head, so the owner sees at
    // the moment of signing what is being signed.
    EXPECT_EQ(owner.prompts(), std::vector<QString>{QStringLiteral("Certify Kepala Cabang 2 as a branch head")});
    // The ask leaving the list could also be a refusal; the entry under "certified" shows that the
    // head accepted the signatures.
    EXPECT_EQ(head.services().state(QStringLiteral("heads")).at("certified").size(), 1u);
    EXPECT_EQ(ui::currentSnackbar(), nullptr);
}

TEST_F(BranchHeadsTest, WithoutTheOwnersApprovalKeyTheBottomOfTheScreenSaysSo)
{
    // On this platform no approval key is made, so the owner's enrolment carries no certificate.
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, false, false);
    ask(QStringLiteral("head-b2"), QStringLiteral("Kepala Cabang 2"), QStringLiteral("Sudirman"));
    BranchHeadsCard* shownCard = card(owner);
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 1; }));
    QTest::mouseClick(shownCard->certifyButtons().first(), Qt::LeftButton);
    answer(dialog(), true);
    // The question is still asked and confirmed; the lack of a key comes out only afterwards, as a
    // message.
    ASSERT_TRUE(waitFor([] { return ui::currentSnackbar() != nullptr; }));
    EXPECT_EQ(ui::currentSnackbar()->message(), QStringLiteral("This phone doesn't hold the owner's approval key."));
    EXPECT_FALSE(shownCard->isBusy());
    // The ask stays at the head, so it can still be certified from a phone that holds the key.
    EXPECT_EQ(asksOnHead(), 1);
}

TEST_F(BranchHeadsTest, ASwappedKeyShowsAnotherFingerprintAndAKeyThatIsNoPointCannotBeCertified)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    const auto key = ask(QStringLiteral("head-b2"), QStringLiteral("Cabang 2"), QStringLiteral("Kota"));
    ask(QStringLiteral("head-b3"), QStringLiteral("Cabang 3"), QStringLiteral("Pasar"));
    const auto intruder = sync::P256SoftwareKey::generate(QStringLiteral("intruder"));
    // The head now names another key for the same device, as if it had been exchanged on the way;
    // the original stays in this test for comparison.
    tarvo::testing::swapAskedKey(head.services(), QStringLiteral("head-b2"), intruder.publicKey());
    Json& asks = head.services().state(QStringLiteral("heads"))["asks"];
    // Index 1 is head-b3, which asked second. The 65 bytes have the length and the leading 4 of an
    // uncompressed P-256 point, but the coordinates are not on the curve. A check of the length or
    // the first byte alone would let it through.
    asks[1]["key"] = base64::encodeUrl(QByteArray(65, '\x04'));
    // Changing the state in place tells nobody, so the change is announced by hand.
    head.services().publish({QStringLiteral("heads")});

    BranchHeadsCard* shownCard = card(owner);
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 2; }));
    const QStringList shownPrints = shownCard->shownFingerprints();
    EXPECT_NE(shownPrints[0], sync::keyFingerprint(key.publicKey()));
    // The card shows the print of the key the head holds now. It differs from the one on the
    // branch head's own screen, and that is how the owner can notice the exchange.
    EXPECT_EQ(shownPrints[0], sync::keyFingerprint(intruder.publicKey()));
    auto* bad = shownCard->findChild<ui::ListTile*>(QStringLiteral("branch-ask-1"));
    EXPECT_EQ(bad->subtitle(), QStringLiteral("This key isn't a valid P-256 key; don't certify it."));
    // Only certifying is barred. Declining needs no valid key, so the ask can still be cleared
    // away.
    EXPECT_FALSE(shownCard->certifyButtons()[1]->isEnabled());
    EXPECT_TRUE(shownCard->declineButtons()[1]->isEnabled());
}

TEST_F(BranchHeadsTest, ANoticeWhileTheQuestionIsOpenRefreshesTheListAndTheTappedAskIsCertified)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    ask(QStringLiteral("head-b2"), QStringLiteral("Cabang 2"), QStringLiteral("Kota"));
    BranchHeadsCard* shownCard = card(owner);
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 1; }));
    QTest::mouseClick(shownCard->certifyButtons().first(), Qt::LeftButton);
    QWidget* question = dialog();
    ASSERT_NE(question, nullptr);
    // Another branch head asks meanwhile; it lands first in the list.
    Json& asks = head.services().state(QStringLiteral("heads"))["asks"];
    const auto other = sync::P256SoftwareKey::generate(QStringLiteral("head-b9"));
    // Put in front, so the tapped ask moves from place 0 to place 1. A card that remembered only
    // the place would now certify head-b9.
    asks.insert(asks.begin(), Json{{"device", "head-b9"}, {"branch", "branch-9"}, {"key", base64::encodeUrl(other.publicKey())},
                                   {"fingerprint", sync::keyFingerprint(other.publicKey())}});
    head.services().publish({QStringLiteral("heads")});
    // The list grows behind the open question, which stays usable: the same panel is answered
    // next.
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 2; }));
    answer(question, true);
    ASSERT_TRUE(waitFor([&] { return asksOnHead() == 1 && shownCard->asks().size() == 1; }));
    EXPECT_EQ(shownCard->asks().first().device(), QStringLiteral("head-b9"));
    // The head's record settles it: the device asked about in the question was certified, not the
    // one now first in the list.
    EXPECT_EQ(json::getString(head.services().state(QStringLiteral("heads")).at("certified")[0], "device"), QStringLiteral("head-b2"));
}

TEST_F(BranchHeadsTest, WhileACertificationRunsEveryButtonIsDisabledAndAFailureIsShown)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    ask(QStringLiteral("head-b2"), QStringLiteral("Cabang 2"), QStringLiteral("Kota"));
    ask(QStringLiteral("head-b3"), QStringLiteral("Cabang 3"), QStringLiteral("Pasar"));
    BranchHeadsCard* shownCard = card(owner);
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 2; }));
    owner.platform.holdAnswers = true; // the presence prompt stays open
    QTest::mouseClick(shownCard->certifyButtons().first(), Qt::LeftButton);
    answer(dialog(), true);
    // Once the platform holds a call, the certification is under way and waiting for the person,
    // so the busy state can be looked at without a race.
    ASSERT_TRUE(waitFor([&] { return !owner.platform.held.empty(); }));
    EXPECT_TRUE(shownCard->isBusy());
    // Both rows and both kinds of button are covered, so no second certification and no decline
    // can start while a signature is pending.
    for (ui::AppButton* button : shownCard->certifyButtons() + shownCard->declineButtons())
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    // The owner says no to the prompt.
    owner.store->decline = true;
    // Refusal and release are set up in this order so that the held prompt is let go only when the
    // answer will be no, and nothing after it is held again.
    owner.platform.holdAnswers = false;
    owner.platform.release();
    ASSERT_TRUE(waitFor([] { return ui::currentSnackbar() != nullptr; }));
    // Only the beginning is compared: the rest is the text of the cancelled key request.
    EXPECT_TRUE(ui::currentSnackbar()->message().startsWith(QLatin1String("Couldn't certify: DeviceKeyCancelled: ")));
    // Waited for separately, as the message may appear before the buttons are given back.
    ASSERT_TRUE(waitFor([&] { return !shownCard->isBusy(); }));
    EXPECT_TRUE(shownCard->certifyButtons().first()->isEnabled());
    EXPECT_EQ(asksOnHead(), 2);
}

TEST_F(BranchHeadsTest, DecliningRefusesAtOnceAndReadsTheAsksAgain)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    ask(QStringLiteral("head-b2"), QStringLiteral("Cabang 2"), QStringLiteral("Kota"));
    BranchHeadsCard* shownCard = card(owner);
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().size() == 1; }));
    QTest::mouseClick(shownCard->declineButtons().first(), Qt::LeftButton);
    // The list empties without the card being told to read again, so the decline brings the new
    // list in by itself.
    ASSERT_TRUE(waitFor([&] { return shownCard->asks().isEmpty(); }));
    EXPECT_EQ(asksOnHead(), 0);
    // Looked up directly, since the fixture's dialog helper would wait its full five seconds for
    // something that should not be there.
    EXPECT_EQ(shown->window()->findChild<QWidget*>(QStringLiteral("app-dialog")), nullptr);
    // Declining needs no approval key, so the owner is not asked to confirm their presence.
    EXPECT_TRUE(owner.prompts().empty());
}
