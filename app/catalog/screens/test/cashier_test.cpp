/*
 * Checks a person's cashier tile and the form it opens against the fixture's in-memory catalogue.
 * A test first sets the rows or the failure that the catalogue is to serve, then opens the tile,
 * which fetches while the screen settles. From there it acts through the tile and the form,
 * settles again, and compares the shown texts and the recorded write. Two tables of cases cover
 * the tile's texts and the PIN rules for editing; one test at the end checks the role names alone.
 */
#include "catalog/catalog_opening.h"
#include "catalog/screens/cashier_dialog.h"
#include "catalog/screens/person_cashier.h"
#include "catalog_fixture.h"

#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/switch_row.h"

#include <QLineEdit>

using namespace tarvo;
using namespace tarvo::catalog;
using namespace tarvo::catalog::testing;

namespace {

// The defaults give an active plain cashier of person p1, the person the tiles here are opened
// for, so a case names just what differs. Passing another person, such as p2, makes a row the tile
// has to ignore.
AdminCashier row(const char* id, const char* branch, pos::CashierRole role = pos::CashierRole::cashier, bool active = true,
                 const char* person = "p1")
{
    return AdminCashier{QString::fromUtf8(id), QStringLiteral("Sari"), role, QString::fromUtf8(branch),
                        QString::fromUtf8(person), active};
}

class CashierTest : public CatalogScreenTest {
protected:
    // Set the fake's rows and failFetches before calling this: show() settles the screen, so the
    // first fetch has run by the time the tile is returned. The opening gets a ready repository
    // here, so the tile doesn't wait for one.
    PersonCashier* openTile(std::optional<QString> branch, bool active = true)
    {
        auto opening = std::make_shared<CatalogOpening>(std::static_pointer_cast<CatalogRepository>(catalog));
        tile = show(new PersonCashier(opening, QStringLiteral("p1"), QStringLiteral("Sari"), std::move(branch), active));
        return tile;
    }
    // Null when no overlay is open or when the top one holds another kind of panel, so a test can
    // assert that the form is really there.
    CashierDialog* dialog() const
    {
        ui::OverlayRoute* route = topRoute();
        return route ? qobject_cast<CashierDialog*>(route->panel()) : nullptr;
    }
    QString subtitle() const { return tile->tile()->subtitle(); }
    // A tile without a button gives the text (none), which lets the table of cases state a missing
    // button as an ordinary expected label.
    QString buttonLabel() const { return tile->button() ? tile->button()->label() : QStringLiteral("(none)"); }

    // Null until a test opens a tile; subtitle() and buttonLabel() dereference it, so they may be
    // called only after that.
    PersonCashier* tile = nullptr;
};

// The active flag is the person's own state, handed to the tile; whether the cashier row is active
// is set in the row itself. The last two fields are the expected texts.
struct TileCase {
    QList<AdminCashier> rows;
    std::optional<QString> branch;
    bool active;
    const char* subtitle;
    const char* button;
};

class CashierTiles : public CashierTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(CashierTiles, ShowTheRoleAndOfferWhatFits)
{
    const TileCase& c = GetParam();
    catalog->cashierList = c.rows;
    openTile(c.branch, c.active);
    EXPECT_EQ(tile->tile()->title(), QStringLiteral("Cashier"));
    EXPECT_EQ(subtitle(), QString::fromUtf8(c.subtitle));
    EXPECT_EQ(buttonLabel(), QString::fromUtf8(c.button));
}

// The person and the row count separately. An inactive row still offers Change, while an inactive
// person keeps the role text but gets no button. Without a branch, an existing row can still be
// changed, but a new cashier can't be made. In the last case the one row belongs to p2, so p1 is
// shown as not a cashier.
INSTANTIATE_TEST_SUITE_P(
    Tiles, CashierTiles,
    ::testing::Values(
        // Rows at two branches: the one of the person's branch.
        TileCase{{row("c1", "b1", pos::CashierRole::senior), row("c2", "b2", pos::CashierRole::manager)}, QStringLiteral("b2"),
                 true, "Manager", "Change"},
        // Moved to a third branch: the first row in the head's order.
        TileCase{{row("c1", "b1", pos::CashierRole::senior), row("c2", "b2", pos::CashierRole::manager)}, QStringLiteral("b3"),
                 true, "Senior cashier", "Change"},
        TileCase{{row("c1", "b1", pos::CashierRole::cashier, false)}, QStringLiteral("b1"), true, "Cashier \u00B7 inactive", "Change"},
        TileCase{{row("c1", "b1")}, QStringLiteral("b1"), false, "Cashier", "(none)"},
        TileCase{{row("c1", "b1", pos::CashierRole::admin)}, std::nullopt, true, "Admin", "Change"},
        TileCase{{}, std::nullopt, true, "Set their branch first: a cashier works at the branch where the person works.", "(none)"},
        TileCase{{row("c9", "b1", pos::CashierRole::cashier, true, "p2")}, QStringLiteral("b1"), true, "Not a cashier", "Make cashier"}));

TEST_F(CashierTest, WaitsForThePortAndSaysWhenTheHeadIsOutOfReach)
{
    auto gate = std::make_shared<AsyncEvent>();
    // The event comes in as a parameter because a coroutine copies its parameters into its own
    // frame, whereas a capture would stay in the lambda object.
    auto waitThenFail = [](std::shared_ptr<AsyncEvent> g) -> QCoro::Task<std::shared_ptr<CatalogRepository>> {
        co_await g->wait();
        throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended"));
    };
    auto opening = std::make_shared<CatalogOpening>(waitThenFail(gate));
    tile = show(new PersonCashier(opening, QStringLiteral("p1"), QStringLiteral("Sari"), QStringLiteral("b1"), true));
    EXPECT_EQ(subtitle(), QStringLiteral("Loading\u2026"));
    EXPECT_EQ(tile->button(), nullptr);
    // Up to here the opening is pending. Setting the event lets the task run on to its throw, and
    // settling gives the tile the chance to show the failure.
    gate->set();
    settle();
    EXPECT_EQ(subtitle(), QStringLiteral("Can't reach the head. Trying again\u2026"));
    EXPECT_EQ(tile->button(), nullptr);
}

TEST_F(CashierTest, AFailedFetchShowsOutOfReachUntilTheNextSucceeds)
{
    catalog->failFetches = true;
    openTile(QStringLiteral("b1"));
    EXPECT_EQ(subtitle(), QStringLiteral("Can't reach the head. Trying again\u2026"));
    EXPECT_EQ(tile->button(), nullptr);
    catalog->failFetches = false;
    catalog->cashierList = {row("c1", "b1")};
    // Changing the fake's fields announces nothing. The notice on the stream is what tells the
    // tile's watch that there is something new to fetch.
    catalog->stream.notify();
    settle();
    EXPECT_EQ(subtitle(), QStringLiteral("Cashier"));
}

TEST_F(CashierTest, MakingACashierSendsThePersonTheRoleAndThePin)
{
    // No rows are set, so the tile offers to make a cashier. Branch b2 is the fake's Cabang Timur,
    // the name expected in the form below.
    openTile(QStringLiteral("b2"));
    tile->button()->activate();
    settle();
    CashierDialog* form = dialog();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("New cashier"));
    EXPECT_EQ(form->nameText()->text(), QStringLiteral("Sari"));
    EXPECT_EQ(form->branchText()->text(), QStringLiteral("Cabang Timur"));
    EXPECT_EQ(form->pinField()->label(), QStringLiteral("PIN"));
    EXPECT_EQ(form->pinNote()->text(), QStringLiteral("4 to 8 digits, the same length as the PIN on the till (usually 4)."));
    EXPECT_EQ(form->activeSwitch(), nullptr);
    EXPECT_EQ(form->pinField()->lineEdit()->echoMode(), QLineEdit::Password);

    // An empty PIN is refused for a new cashier.
    form->saveButton()->activate();
    EXPECT_EQ(form->pinField()->errorText(), QStringLiteral("The PIN must be 4 to 8 digits"));
    form->roleSelect()->setValue(pos::CashierRole::manager);
    form->pinField()->lineEdit()->setFocus();
    // Typed key by key so that the field's input filter takes part: the two letters are dropped
    // and the five digits left are within the 4 to 8 allowed.
    QTest::keyClicks(form->pinField()->lineEdit(), QStringLiteral("12ab345"));
    EXPECT_EQ(form->pinField()->text(), QStringLiteral("12345")) << "digits only";
    QTest::keyClick(form->pinField()->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    // Exactly one write also proves that the refused attempt with the empty PIN sent nothing.
    ASSERT_EQ(catalog->writes.size(), 1);
    // A new cashier is sent with a person and a null id; an edit, tested below, sends the row's id
    // and a null person.
    EXPECT_EQ(catalog->writes[0].args,
              Json({{"id", nullptr}, {"personId", "p1"}, {"role", "manager"}, {"active", true}, {"pin", "12345"}}));
}

struct PinCase {
    const char* typed;
    bool accepted;
};

class EditPins : public CashierTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(EditPins, AreCheckedWhenEditing)
{
    catalog->cashierList = {row("c1", "b1", pos::CashierRole::senior)};
    openTile(QStringLiteral("b1"));
    tile->edit();
    settle();
    CashierDialog* form = dialog();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Edit cashier"));
    EXPECT_EQ(form->pinField()->label(), QStringLiteral("New PIN"));
    EXPECT_EQ(form->pinNote()->text(), QStringLiteral("Leave empty to keep the current PIN."));
    EXPECT_EQ(form->roleSelect()->displayText(), QStringLiteral("Senior cashier"));
    ASSERT_NE(form->activeSwitch(), nullptr);
    // Switched off so that the write differs from the stored row even in the cases where the PIN
    // stays empty.
    form->activeSwitch()->setChecked(false);
    form->pinField()->setText(QString::fromUtf8(GetParam().typed));
    form->saveButton()->activate();
    settle();
    if (!GetParam().accepted) {
        EXPECT_EQ(form->pinField()->errorText(), QStringLiteral("The PIN must be 4 to 8 digits"));
        EXPECT_TRUE(catalog->writes.isEmpty());
        return;
    }
    ASSERT_EQ(catalog->writes.size(), 1);
    // The expected PIN is trimmed: " 4321 " must be sent as "4321". An empty field must be sent as
    // null, which stands for keeping the current PIN.
    const QString typed = QString::fromUtf8(GetParam().typed).trimmed();
    EXPECT_EQ(catalog->writes[0].args, Json({{"id", "c1"}, {"personId", nullptr}, {"role", "senior"}, {"active", false},
                                              {"pin", typed.isEmpty() ? Json(nullptr) : Json(typed)}}));
}

// Three and nine digits lie just outside the allowed range and eight is its upper end. Empty is
// accepted here, though the form for a new cashier refuses it.
INSTANTIATE_TEST_SUITE_P(Pins, EditPins,
                         ::testing::Values(PinCase{"", true}, PinCase{"123", false}, PinCase{"123456789", false},
                                           PinCase{"12345678", true}, PinCase{" 4321 ", true}));

TEST_F(CashierTest, AFailedSaveIsReportedAndTheTileKeepsItsText)
{
    catalog->cashierList = {row("c1", "b1")};
    // The fake records the write and then calls this, so the throw reaches the form as the outcome
    // of its save.
    catalog->writeAnswer = [](const Write&) { throw ApprovalPending(QStringLiteral("r1")); };
    openTile(QStringLiteral("b1"));
    tile->edit();
    settle();
    dialog()->saveButton()->activate();
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("Sent for approval. The change takes effect once it's approved."));
    EXPECT_EQ(subtitle(), QStringLiteral("Cashier"));
}

TEST_F(CashierTest, RoleNamesInBothLanguages)
{
    setLanguage(Language::Indonesian);
    EXPECT_EQ(roleName(pos::CashierRole::cashier), QStringLiteral("Kasir"));
    EXPECT_EQ(roleName(pos::CashierRole::senior), QStringLiteral("Kasir senior"));
    EXPECT_EQ(roleName(pos::CashierRole::manager), QStringLiteral("Manajer"));
    EXPECT_EQ(roleName(pos::CashierRole::admin), QStringLiteral("Admin"));
    setLanguage(Language::English);
}

} // namespace
