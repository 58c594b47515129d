// The delegates tab and its dialog; the approvers tab and the certify dialog.
#include "screens_fixture.h"

#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/approvers_tab.h"
#include "approvals/screens/delegates_tab.h"

#include "core/base64.h"
#include "sync/identity/key_fingerprint.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/watched.h"

namespace tarvo::approvals::testing {
namespace {

// The tests set up what the head will answer, work the page, and then read what the backend was
// sent. Changes to the head belong before showPage, or need a notify to reach a page already open.
class DelegatesTest : public ApprovalScreenTest {
protected:
    void SetUp() override
    {
        ApprovalScreenTest::SetUp();
        beMember(true); // Sari
        // The order matters to the dialog tests, which pick by index: 0 is "All flows", 1 is f1
        // and 2 is f2.
        head.flows = Json::array({Json{{"id", "f1"}, {"name", "Leave flow"}}, Json{{"id", "f2"}, {"name", "Claims flow"}}});
    }

    // Shows the page only if the test has not done so yet. A test can thus set the clock or the
    // head first, or open the dialog on a page already in a certain state. The pointer is good
    // only while the dialog is open.
    DelegateDialog* openDialog()
    {
        if (!page)
            showPage();
        page->selectTab(ApprovalTab::delegates);
        settle();
        click(find<QWidget>(QStringLiteral("approval-name-delegate")));
        return find<DelegateDialog>(QStringLiteral("delegate-dialog"));
    }

    // Hidden lines are left out, so the result is what a user would see, in the order of the
    // widget tree.
    QStringList delegationLines() const
    {
        QStringList out;
        for (InfoLine* line : page->tabBody(ApprovalTab::delegates)->findChildren<InfoLine*>())
            if (line->isVisible())
                out.append(line->title() + QStringLiteral(" | ") + line->subtitle());
        return out;
    }
};

TEST_F(DelegatesTest, ListsTheDelegationsAndDeletesOneWithoutAQuestion)
{
    // Three cases of missing data: d1 has no flow, d2 names a person the lookup has no name for
    // and dates that are plain text, and d3 points to a flow the head does not list.
    head.delegates = Json::array(
        {Json{{"id", "d1"}, {"delegator_id", "person-sari"}, {"delegate_id", "person-andi"}, {"valid_from", "2025-03-07"},
              {"valid_until", "2025-03-14"}, {"created_at", "2025-03-07T01:00:00Z"}},
         Json{{"id", "d2"}, {"delegator_id", "person-sari"}, {"delegate_id", "person-budi"}, {"flow_id", "f1"},
              {"valid_from", "1 Mar"}, {"valid_until", "2 Mar"}, {"reason", "Holiday"}, {"created_at", "2025-03-07T01:00:00Z"}},
         Json{{"id", "d3"}, {"delegator_id", "person-sari"}, {"delegate_id", "person-owner"}, {"flow_id", "f-gone"},
              {"valid_from", "2025-04-01"}, {"valid_until", "2025-04-02"}, {"created_at", "2025-03-07T01:00:00Z"}}});
    showPage();
    page->selectTab(ApprovalTab::delegates);
    settle();
    // Whatever cannot be resolved is shown as it came: no flow reads "All flows", person-budi and
    // f-gone appear as ids, and "1 Mar" is not reformatted. A reason is added at the end only when
    // there is one.
    EXPECT_EQ(delegationLines(), (QStringList{"Andi | 2025-03-07 to 2025-03-14 \u00B7 All flows",
                                              "person-budi | 1 Mar to 2 Mar \u00B7 Leave flow \u00B7 Holiday",
                                              "Ibu Ani | 2025-04-01 to 2025-04-02 \u00B7 f-gone"}));
    // The button shows an icon, so its accessible name is what tells a screen reader what it does.
    auto* remove = find<InfoLine>(QStringLiteral("delegate-d2"))->trailing();
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Delete"));
    click(remove);
    // Only the id is sent. The two checks after it show that no dialog came up and no message
    // followed.
    EXPECT_EQ(lastSent(QStringLiteral("approval.deleteDelegate")), (Json{{"id", "d2"}}));
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(toast(), QString());
    {
        // The braces end the language change before the refusal below. An open page does not pick
        // up the language by itself here; notify makes it show its lines again.
        LanguageScope indonesian(Language::Indonesian);
        backend.notify();
        settle();
        EXPECT_EQ(delegationLines().front(), QStringLiteral("Andi | 2025-03-07 s.d. 2025-03-14 \u00B7 Semua alur"));
    }

    // A refused deletion says why.
    head.refuse.insert(QStringLiteral("approval.deleteDelegate"), QStringLiteral("forbidden"));
    // The line is looked up again and not kept from before, as the notify above may have replaced
    // the widgets.
    click(find<InfoLine>(QStringLiteral("delegate-d1"))->trailing());
    EXPECT_EQ(toast(), QStringLiteral("Refused: approval.deleteDelegate"));
}

TEST_F(DelegatesTest, TheDialogNamesADelegateForAPeriodAndAFlow)
{
    DelegateDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("dialog-title"))->text(), QStringLiteral("Name a delegate"));
    // The other approvers only, in the lookup's order (the head's reversed); never Sari herself.
    QStringList offered;
    for (const QString& person : dialog->delegateChoice()->options())
        offered.append(person);
    EXPECT_EQ(offered, (QStringList{"person-andi", "person-owner"}));
    EXPECT_EQ(dialog->flowChoice()->displayText(), QStringLiteral("All flows"));
    // "All flows" and the head's two flows.
    EXPECT_EQ(dialog->flowChoice()->options().size(), 3u);
    // Both dates follow from the test clock: from is its day, 7 March, and until is seven days
    // later, 14 March.
    EXPECT_EQ(dialog->fromField()->text(), QStringLiteral("2025-03-07"));
    EXPECT_EQ(dialog->untilField()->text(), QStringLiteral("2025-03-14"));
    EXPECT_EQ(dialog->fromField()->label(), QStringLiteral("From (YYYY-MM-DD)"));

    // "Save" waits for a delegate.
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    // A click on the disabled button has to do nothing, which the count of sent calls confirms.
    click(dialog->saveButton());
    EXPECT_EQ(sentCount(QStringLiteral("approval.saveDelegate")), 0);
    // Index 1 of the offered list above is person-owner, shown by name as "Ibu Ani".
    pick(dialog->delegateChoice(), 1);
    EXPECT_EQ(dialog->delegateChoice()->displayText(), QStringLiteral("Ibu Ani"));
    EXPECT_TRUE(dialog->saveButton()->isEnabled());

    // A flow, then "All flows" again: no flow is sent.
    pick(dialog->flowChoice(), 2);
    EXPECT_EQ(dialog->flowChoice()->displayText(), QStringLiteral("Claims flow"));
    // The dialog's delegation is what "Save" would send, read here without sending it. It is
    // dereferenced only now that a delegate has been picked.
    EXPECT_EQ(dialog->delegation()->at("flow_id"), "f2");
    pick(dialog->flowChoice(), 0);
    // Going back to index 0 removes the key; it does not send an empty or null flow.
    EXPECT_FALSE(dialog->delegation()->contains("flow_id"));

    // The dates go as typed, trimmed; a reason of blanks is none.
    dialog->fromField()->setText(QStringLiteral("  next Monday "));
    dialog->reasonField()->setText(QStringLiteral("   "));
    // The whole object is compared, which also proves that neither flow_id nor reason is in it.
    // "next Monday" passes because the dialog does not check that a date is one.
    EXPECT_EQ(*dialog->delegation(),
              (Json{{"delegate_id", "person-owner"}, {"valid_from", "next Monday"}, {"valid_until", "2025-03-14"}}));
    dialog->reasonField()->setText(QStringLiteral("  Holiday "));
    pick(dialog->flowChoice(), 1);

    // A refusal keeps the dialog open as it was.
    head.refuse.insert(QStringLiteral("approval.saveDelegate"), QStringLiteral("invalid"));
    click(dialog->saveButton());
    EXPECT_EQ(toast(), QStringLiteral("Refused: approval.saveDelegate"));
    // The pointers are compared, so this is the very same dialog and not a new one opened after
    // the refusal.
    ASSERT_EQ(find<DelegateDialog>(QStringLiteral("delegate-dialog")), dialog);
    // The field keeps its outer blanks: trimming is done on what is sent, never on what the user
    // typed.
    EXPECT_EQ(dialog->reasonField()->text(), QStringLiteral("  Holiday "));

    head.refuse.clear();
    // Saving again without touching a field shows that the refusal left the dialog usable.
    click(dialog->saveButton());
    // The fields travel nested under "delegate". The flow is f1, from index 1, and "  Holiday "
    // has become "Holiday".
    EXPECT_EQ(lastSent(QStringLiteral("approval.saveDelegate")),
              (Json{{"delegate", Json{{"delegate_id", "person-owner"}, {"valid_from", "next Monday"}, {"valid_until", "2025-03-14"},
                                      {"flow_id", "f1"}, {"reason", "Holiday"}}}}));
    EXPECT_TRUE(backend.sent.back().isCommand);
    EXPECT_EQ(find<DelegateDialog>(QStringLiteral("delegate-dialog")), nullptr);
}

TEST_F(DelegatesTest, TheUntilDateIsSevenDaysOnAcrossTheYearsEnd)
{
    // The clock is set before the dialog opens, since the dates are filled in then. Seven days
    // from 28 December is day 35, which is 4 January of the next year. Noon keeps the day the same
    // if a few hours are added or taken for a time zone.
    clock.set(QDateTime(QDate(2025, 12, 28), QTime(12, 0), Qt::UTC));
    DelegateDialog* dialog = openDialog();
    EXPECT_EQ(dialog->fromField()->text(), QStringLiteral("2025-12-28"));
    EXPECT_EQ(dialog->untilField()->text(), QStringLiteral("2026-01-04"));
    click(dialog->cancelButton());
    EXPECT_EQ(find<DelegateDialog>(QStringLiteral("delegate-dialog")), nullptr);
    EXPECT_EQ(sentCount(QStringLiteral("approval.saveDelegate")), 0);
}

TEST_F(DelegatesTest, NameADelegateStaysWhileTheListFails)
{
    // The refusal is in place before the page is shown, so the very first request for the list
    // fails.
    head.refuse.insert(QStringLiteral("approval.delegates"), QStringLiteral("failed"));
    showPage();
    page->selectTab(ApprovalTab::delegates);
    settle();
    EXPECT_EQ(page->tabBody(ApprovalTab::delegates)->findChild<ui::WatchedView*>()->showing(), ui::WatchedView::Showing::error);
    // The page is already up, so openDialog uses it as it is and presses the button while the
    // error is showing.
    EXPECT_NE(openDialog(), nullptr);
}

// The page is seen from the owner's phone, which can sign. Saving the dialog asks the user, signs
// a certificate for the asking key and sends it to the head.
class ApproversTest : public ApprovalScreenTest {
protected:
    void SetUp() override
    {
        ApprovalScreenTest::SetUp();
        beOwner(true);
        // Only the public half is kept, as nothing here signs for the asking device.
        asking = sync::P256SoftwareKey::generate(QStringLiteral("phone-dewi")).publicKey();
        // The two asks differ on purpose: Dewi's has roles but no person, the other a person but
        // no roles. Both carry the same key.
        head.asks = Json::array({Json{{"name", "Dewi"}, {"device", "phone-dewi"}, {"key", base64::encodeUrl(asking)},
                                      {"roles", Json::array({"admin", "finance"})}},
                                 Json{{"name", "Tab kasir"}, {"device", "phone-kasir"}, {"key", base64::encodeUrl(asking)},
                                      {"person", "person-kasir"}}});
    }

    // Shows the page anew each time, so a change of role or of the head's answers made just before
    // takes effect.
    void showApprovers()
    {
        showPage();
        page->selectTab(ApprovalTab::approvers);
        settle();
    }

    // Flattens the tab into one list of text lines, so a single comparison covers order, headings,
    // dividers and buttons. Hidden widgets are skipped.
    QStringList tabLines() const
    {
        QStringList out;
        for (QWidget* w : page->tabBody(ApprovalTab::approvers)->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            // Lines are known by their type, headings and dividers by object name. The cast to
            // AppText below rests on that name alone, so "approval-heading" must stay with AppText
            // widgets.
            if (auto* line = qobject_cast<InfoLine*>(w))
                out.append(line->title() + (line->subtitle().isEmpty() ? QString() : QStringLiteral(" | ") + line->subtitle()) +
                           (line->trailing() ? QStringLiteral(" [button]") : QString()));
            else if (w->objectName() == QStringLiteral("approval-heading"))
                out.append(QStringLiteral("# ") + static_cast<ui::AppText*>(w)->text());
            else if (w->objectName() == QStringLiteral("approval-divider"))
                out.append(QStringLiteral("---"));
        }
        return out;
    }

    // The index counts the "approver-make" buttons, in the order of the asks. It needs the
    // approval key, without which there are no buttons to press.
    CertifyDialog* openDialog(int ask)
    {
        click(findAll<ui::AppButton>(QStringLiteral("approver-make")).at(ask));
        return find<CertifyDialog>(QStringLiteral("certify-dialog"));
    }

    // The raw public key. The asks carry it as base64url, while the fingerprint and the
    // certificate are compared with these bytes.
    QByteArray asking;
};

TEST_F(ApproversTest, ListsTheAsksThenTheApprovers)
{
    showApprovers();
    EXPECT_EQ(tabLines(), (QStringList{"# Asking to become approvers", "Dewi | phone-dewi [button]", "Tab kasir | phone-kasir [button]",
                                       "---", "# Approvers", "Andi | admin, finance", "Sari | admin, finance", "Ibu Ani | owner"}));
    // Without an approval key the asks are listed without the button.
    beOwner(false);
    showApprovers();
    // Leaves out the heading at index 0 and takes the two asks after it. Their text is unchanged;
    // only the button is gone.
    EXPECT_EQ(tabLines().mid(1, 2), (QStringList{"Dewi | phone-dewi", "Tab kasir | phone-kasir"}));

    head.asks = Json::array();
    LanguageScope indonesian(Language::Indonesian);
    showApprovers();
    // With no asks, one sentence stands in place of the heading and its lines, and the approvers
    // stay below. Role names are data and are not translated.
    EXPECT_EQ(tabLines(), (QStringList{"Tidak ada perangkat yang meminta menjadi penyetuju.", "---", "# Penyetuju",
                                       "Andi | admin, finance", "Sari | admin, finance", "Ibu Ani | owner"}));
}

TEST_F(ApproversTest, TheCertifyDialogShowsTheFingerprintWorkedOutHereAndCertifies)
{
    showApprovers();
    CertifyDialog* dialog = openDialog(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("dialog-title"))->text(), QStringLiteral("Make approver"));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("certify-name"))->text(), QStringLiteral("Dewi"));
    // The expected value is worked out from the key bytes, so the dialog cannot pass by showing
    // some text that came with the ask.
    EXPECT_EQ(dialog->fingerprintLine()->text(), QStringLiteral("Key fingerprint: ") + sync::keyFingerprint(asking));
    EXPECT_EQ(dialog->rolesField()->text(), QStringLiteral("admin, finance"));
    EXPECT_EQ(dialog->rolesField()->label(), QStringLiteral("Roles (separate with commas)"));
    EXPECT_FALSE(dialog->certifyLine()->isChecked());
    // Split at the commas this gives " admin", three blanks, "finance" and an empty end. Trimmed
    // and without the blank parts, two roles remain.
    dialog->rolesField()->setText(QStringLiteral(" admin,   ,finance,"));
    click(dialog->certifyLine());
    EXPECT_TRUE(dialog->certifyLine()->isChecked());
    click(dialog->saveButton());

    const std::optional<Json> sent = lastSent(QStringLiteral("approval.certify"));
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(backend.sent.back().isCommand);
    // The sent JSON is read back into a certificate, so the checks below also cover that it
    // survives the trip.
    const sync::ApprovalCertificate certificate = sync::ApprovalCertificate::fromJson(sent->at("certificate"));
    EXPECT_EQ(certificate.company, head.company.id());
    EXPECT_EQ(certificate.person, QStringLiteral("phone-dewi")); // no person: the device
    EXPECT_EQ(certificate.device, QStringLiteral("phone-dewi"));
    EXPECT_EQ(certificate.name, QStringLiteral("Dewi"));
    EXPECT_EQ(certificate.roles, (QStringList{"admin", "finance"}));
    EXPECT_EQ(certificate.key, asking);
    EXPECT_EQ(certificate.issuer, QStringLiteral("owner-phone"));
    // An exact match is possible because the time comes from the test clock.
    EXPECT_EQ(certificate.issued, clock.nowMs());
    EXPECT_TRUE(certificate.certify);
    // The signature is verified and not compared, since signing the same bytes twice need not give
    // the same ECDSA signature. A missing one becomes empty bytes and fails the check.
    EXPECT_TRUE(sync::verifyP256(head.ownerKey->publicKey(), certificate.signingBytes(), certificate.sig.value_or(QByteArray())));
    // The user is asked exactly once, and the prompt names who is being made an approver.
    EXPECT_EQ(backend.prompts, QStringList{"Make Dewi an approver"});
    EXPECT_EQ(find<CertifyDialog>(QStringLiteral("certify-dialog")), nullptr);

    // The second ask names its person; with no roles it starts with "admin", and an emptied field
    // gives no roles.
    dialog = openDialog(1);
    EXPECT_EQ(dialog->rolesField()->text(), QStringLiteral("admin"));
    dialog->rolesField()->setText(QString());
    click(dialog->saveButton());
    const sync::ApprovalCertificate second = sync::ApprovalCertificate::fromJson(lastSent(QStringLiteral("approval.certify"))->at("certificate"));
    EXPECT_EQ(second.person, QStringLiteral("person-kasir"));
    // An emptied field is taken at its word: "admin" is only the starting text and is not put back
    // on saving.
    EXPECT_TRUE(second.roles.isEmpty());
    // The tick set for Dewi does not carry over; this dialog began without it.
    EXPECT_FALSE(second.certify);
}

TEST_F(ApproversTest, NothingIsSignedForAKeyThatIsNoP256PointNorWithoutAnApprovalKey)
{
    // These 65 bytes have the length and the leading 4 of an uncompressed P-256 point, but the
    // coordinates do not lie on the curve. A check of length and first byte alone would let them
    // through.
    head.asks[0]["key"] = base64::encodeUrl(QByteArray(65, '\x04'));
    // The second ask has no key at all and has to end in the same way.
    head.asks[1].erase("key");
    showApprovers();
    for (int ask : {0, 1}) {
        SCOPED_TRACE(ask);
        CertifyDialog* dialog = openDialog(ask);
        EXPECT_EQ(dialog->fingerprintLine()->text(), QStringLiteral("This device's key is not valid."));
        // "Save" can still be pressed; the refusal comes when it is.
        click(dialog->saveButton());
        EXPECT_EQ(toast(), QStringLiteral("FormatError: The ask carries no P-256 key"));
        // The key is checked before the user is asked, so no prompt appears for a certificate that
        // cannot be made.
        EXPECT_TRUE(backend.prompts.isEmpty());
        EXPECT_EQ(sentCount(QStringLiteral("approval.certify")), 0);
        // The dialog stays as it was.
        ASSERT_EQ(find<CertifyDialog>(QStringLiteral("certify-dialog")), dialog);
        // Closed so that the next round finds its own dialog under the same name.
        click(dialog->cancelButton());
    }

    // The key goes away between showing the button and saving: the port refuses to sign.
    head.asks[0]["key"] = base64::encodeUrl(asking);
    // The page is already open, so it has to be told that the first ask now has a good key.
    backend.notify();
    settle();
    CertifyDialog* dialog = openDialog(0);
    // No notify follows, so the dialog stays open with its button although the key is gone.
    // Whether one may sign is thus settled at saving, not by what the page showed earlier.
    backend.approvalKey.reset();
    click(dialog->saveButton());
    EXPECT_EQ(toast(), QStringLiteral("StateError: This phone holds no approval key"));
    // The count covers the whole test: none of the three attempts sent a certificate.
    EXPECT_EQ(sentCount(QStringLiteral("approval.certify")), 0);
}

} // namespace
} // namespace tarvo::approvals::testing
