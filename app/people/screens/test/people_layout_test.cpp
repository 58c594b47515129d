/*
 * Draws the people pages and dialogs offscreen at each size in kPersonSizes and each look in
 * kTillLooks, and fails on layout or contrast problems. check() runs that loop: it sets the
 * language, makes a new container and new answers, builds the page, lets the caller open a dialog
 * over it, and then renders and inspects the window. The answers come from fixed texts chosen by
 * command name; a test replaces the directory by setting `people` before it calls check().
 */
#include "people/screens/enrol_phone_dialog.h"
#include "people/screens/me_page.h"
#include "people/screens/people_page.h"
#include "people/screens/person_form.h"
#include "people/screens/person_page.h"
#include "people/screens/roles_dialog.h"
#include "testing/people/people_fixture.h"

#include "testing/screens/screenshot.h"
#include "ui/list_tile.h"
#include "ui/section_navigator.h"

#include <QRegularExpression>

#include <functional>
#include <optional>

using namespace tarvo;
using namespace tarvo::people;
using namespace tarvo::people::testing;
using tarvo::testing::kPersonSizes;
using tarvo::testing::kTillLooks;
using tarvo::testing::layoutProblems;
using tarvo::testing::OffscreenPage;

namespace {

// Picked to vary the rows: an owner, a person without a name, one who left, one without a branch,
// one without roles, and p5, who sits in b2 but manages b1. The branch names are long to put
// pressure on the width.
const char* kDirectory = R"({
  "people": [
    {"id": "p1", "name": "Ana Wijaya", "branch": "b1", "roles": ["owner"]},
    {"id": "p2", "name": "Budi Santoso", "branch": "b2", "roles": ["admin", "manager@b2"]},
    {"id": "p3", "name": "", "roles": []},
    {"id": "p4", "name": "Citra Lestari", "branch": "b1", "roles": ["finance", "hr"], "active": false, "left": "2025-02-01"},
    {"id": "p5", "name": "Dewi Anggraini", "branch": "b2", "roles": ["manager@b1"]},
    {"id": "p6", "name": "Eko Prasetyo", "roles": ["gudang"]},
    {"id": "p7", "name": "Fajar Nugroho", "branch": "b1", "roles": []},
    {"id": "p8", "name": "Gita Permata", "branch": "b2", "roles": ["kasir"]}
  ],
  "branches": {"b1": "Toko Pusat Jalan Merdeka", "b2": "Cabang Pasar Baru"}
})";

Json answerFor(const Sent& s)
{
    if (s.name == QLatin1String("people.list"))
        return parsed(kDirectory);
    // Has a free role beside the known ones and a revoked phone beside one in use, so both kinds
    // get drawn.
    if (s.name == QLatin1String("people.get"))
        return parsed(R"({"person": {"id": "p2", "name": "Budi Santoso", "branch": "b2", "phone": "0812 3456 7890",
                          "email": "budi.santoso@tokomaju.co.id", "roles": ["admin", "manager@b2", "gudang"]},
                          "phones": [{"device": "dev-7f3a9c21b4e8", "role": "member"},
                                     {"device": "dev-02bd55e0aa41", "role": "member", "revoked": true}]})");
    // Unlike people.get, this answer carries the branch names itself, because the page showing it
    // takes them from there.
    if (s.name == QLatin1String("people.me"))
        return parsed(R"({"person": {"id": "p2", "name": "Budi Santoso", "branch": "b2", "phone": "0812 3456 7890",
                          "email": "budi.santoso@tokomaju.co.id", "roles": ["admin", "manager@b2"]},
                          "phones": [{"device": "dev-7f3a9c21b4e8"}, {"device": "dev-02bd55e0aa41", "revoked": true}],
                          "branches": {"b1": "Toko Pusat Jalan Merdeka", "b2": "Cabang Pasar Baru"}})");
    if (s.name == QLatin1String("people.joinCode"))
        return parsed(R"({"code": "K7QW9PXM", "until": "2025-01-05T07:03:00Z"})");
    return Json::object();
}

Person budi()
{
    // Made from the same answer the person page gets, so the form and the roles dialog draw the
    // same person, with phone, e-mail and three roles.
    return PersonRecord::fromJson(answerFor(Sent{QStringLiteral("call"), QStringLiteral("people.get"), {}}), {}).person;
}

// Every page and dialog draws inside the window at person mode's sizes, without clipped or
// overlapping controls, in both themes and both languages. With TARVO_SCREENSHOT_DIR set, each
// picture is also written there.
class PeopleLayoutTest : public PeopleScreenTest {
protected:
    // `build` is called once for each pair of size and look and has to return a new widget each
    // time. `open` may be left out; it gets the page once that stands in the window.
    void check(const QString& name, const std::function<QWidget*()>& build,
               const std::function<void(QWidget* page)>& open = {})
    {
        for (const auto& size : kPersonSizes) {
            for (const auto& look : kTillLooks) {
                // Comes before the container and the page, so that their texts are made in this
                // look's language.
                setLanguage(look.language);
                makeContainer(look.language == Language::English);
                // Reads `people` when a request arrives, not when the lambda is made. It is tested
                // first, so it is dereferenced only when set.
                backend->answer = [this](const Sent& s) {
                    return people && s.name == QLatin1String("people.list") ? *people : answerFor(s);
                };
                OffscreenPage shown(new ui::SectionNavigator(build()), size.size, look.brightness);
                if (open) {
                    // page() is the navigator created two lines up, which makes the cast valid.
                    // `open` gets the page inside it.
                    open(static_cast<ui::SectionNavigator*>(shown.page())->current());
                    // Lets the dialog finish opening, and any request it started get its answer,
                    // before the picture is taken.
                    shown.settle();
                }
                const QString label =
                    name + QLatin1Char('-') + QString::fromLatin1(size.name) + QString::fromLatin1(look.suffix);
                shown.render();
                // A dialog's body scrolls where the window is too low for it, and the page's
                // floating button stands over its list on purpose.
                const QStringList problems = layoutProblems(shown.window()).filter(QRegularExpression(
                    QStringLiteral("^(?!tarvo::ui::FitScrollArea#form-dialog-scroll is cut)(?!.*-dialog is cut)"
                                   "(?!.* overlaps tarvo::ui::ExtendedFab#people-add)")));
                // The pattern is three negative lookaheads at the start of the line, so filter()
                // keeps the problems that match none of the three exceptions. Whatever is left
                // fails with its full list.
                EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n"
                                                << problems.join(QLatin1Char('\n')).toStdString();
                const QStringList unreadable = tarvo::testing::contrastProblems(shown.window(), shown.render());
                EXPECT_TRUE(unreadable.isEmpty()) << label.toStdString() << ":\n" << unreadable.join(QLatin1Char('\n')).toStdString();
                // The picture's name comes from `name`, the size and the look, so two checks with
                // the same `name` would also share picture names.
                shown.saveIfAsked(QStringLiteral("people-") + label);
            }
        }
        // The loop leaves the language of the last look set; this puts English back for what runs
        // next.
        setLanguage(Language::English);
    }

    // The directory the list shows in place of kDirectory's, when set.
    std::optional<Json> people;
};

} // namespace

TEST_F(PeopleLayoutTest, PeoplePage)
{
    check(QStringLiteral("list"), [this] { return new PeoplePage(*container, {}); });
}

TEST_F(PeopleLayoutTest, PeoplePageWithNoneOneAndAThousandPeople)
{
    // The empty list with its line, a single row, and a list far longer than the window.
    for (const int count : {0, 1, 1000}) {
        Json directory = parsed(R"({"people": [], "branches": {"b1": "Toko Pusat Jalan Merdeka"}})");
        for (int i = 0; i < count; ++i)
            directory["people"].push_back(Json{{"id", QStringLiteral("p%1").arg(i).toStdString()},
                                               {"name", QStringLiteral("Orang nomor %1").arg(i).toStdString()},
                                               {"branch", "b1"},
                                               {"roles", Json::array({i % 3 ? "kasir" : "manager@b1"})}});
        // Set before check(), whose answers read it through the fixture. Rows 0, 3, 6 and so on
        // are managers and the rest have a free role, so the lone person of the second round is a
        // manager.
        people = directory;
        check(QStringLiteral("list-rows-%1").arg(count), [this] { return new PeoplePage(*container, {}); });
    }
}

TEST_F(PeopleLayoutTest, PersonPage)
{
    // Makes a new tile on each call, since the page is rebuilt for each size and look and a widget
    // can have only one parent.
    PersonTiles tiles{[](const Person&) {
        auto* tile = new ui::ListTile(QStringLiteral("point_of_sale"), QStringLiteral("Cashier"), QStringLiteral("Senior cashier"));
        return tile;
    }};
    check(QStringLiteral("person"), [this, tiles] { return new PersonPage(backend, QStringLiteral("p2"), tiles); });
}

TEST_F(PeopleLayoutTest, MePage)
{
    // The id of the first phone in the people.me answer, so the page draws the device in hand next
    // to a revoked one.
    check(QStringLiteral("me"), [this] { return new MePage(*container, QStringLiteral("dev-7f3a9c21b4e8")); });
}

TEST_F(PeopleLayoutTest, PersonForm)
{
    // The form opens over an empty widget, which keeps the problems found to the dialog itself.
    // then() drops the result, as nothing here waits for it.
    check(QStringLiteral("form"), [] { return new QWidget; },
          [this](QWidget* page) { fireAndForget(showPersonForm(page, backend, budi()).then([](bool) {}), QStringLiteral("form")); });
}

TEST_F(PeopleLayoutTest, RolesDialog)
{
    check(QStringLiteral("roles"), [] { return new QWidget; }, [this](QWidget* page) {
        // Budi manages b2, one of the two branches below, so the dialog has a ticked and an
        // unticked manager box, and "gudang" goes to the text field.
        const Person person = budi();
        Branches branches{{QStringLiteral("b1"), QStringLiteral("Toko Pusat Jalan Merdeka")},
                          {QStringLiteral("b2"), QStringLiteral("Cabang Pasar Baru")}};
        fireAndForget(showRolesDialog(page, backend, person, branches).then([](bool) {}), QStringLiteral("roles"));
    });
}

TEST_F(PeopleLayoutTest, EnrolPhoneDialog)
{
    check(QStringLiteral("enrol"), [] { return new QWidget; }, [this](QWidget* page) {
        ShortCodeRequest request = [b = backend] { return b->command(QStringLiteral("people.joinCode"), Json::object()); };
        fireAndForget(showEnrolPhoneDialog(page, QStringLiteral("Budi Santoso"),
                                           QStringLiteral("tarvo-enrol:eyJjIjoiZGVtbyIsInQiOiJhYmMifQ"), request),
                      QStringLiteral("enrol"));
        // The dialog has to be up before it can be found as the top route.
        tarvo::testing::processEvents(10);
        if (auto* route = ui::OverlayHost::of(page)->topRoute()) {
            // Asks for the short code so that the picture includes the code and its long hint. The
            // answer arrives while check() settles after this function.
            if (auto* dialog = qobject_cast<EnrolPhoneDialog*>(route->panel()))
                dialog->askShortCode();
        }
    });
}
