/*
 * Opens the dialog that enrols a phone and checks its QR codes by decoding a grab of the drawn
 * widgets, so the drawing is tested along with the text. It also covers the copy buttons, how the
 * two blocks stand at different widths, and the request for a short code. open() hands the dialog
 * a request bound to the test backend; a test sets the answer or holds the command, starts the
 * request, settles, and then looks at the button, the texts and the snackbar.
 */
#include "people/screens/enrol_phone_dialog.h"
#include "testing/people/people_fixture.h"

#include "core/base64.h"
#include "core/iso_time.h"
#include "ui/toast.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/qr_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QUrl>

#include <ReadBarcode.h>

using namespace tarvo;
using namespace tarvo::people;
using namespace tarvo::people::testing;

namespace {

// Reads the QR code in a picture the way a phone's camera would.
QString decoded(const QImage& picture)
{
    // One byte per pixel, as ImageFormat::Lum expects. The view below only points into these
    // bytes, so `grey` has to live until the code has been read.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // The row stride is passed because QImage pads its rows to a multiple of four bytes: a picture
    // 301 pixels wide takes 304 bytes a row, and without the stride the rows would be read skewed.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    // No readable code gives an empty string, which fails the comparisons below since their
    // expected texts are not empty.
    if (!result.isValid())
        return {};
    // The code's own bytes, as the app's scanner reads them: UTF-8 text.
    const ZXing::ByteArray& bytes = result.bytes();
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The blanks at both ends tell the outputs apart: the QR code and "Copy code" keep them, the join
// link drops them.
const QString kCode = QStringLiteral(" enrol-code-text/with+symbols== ");

class EnrolPhoneDialogTest : public PeopleScreenTest {
protected:
    void SetUp() override
    {
        makeContainer();
        page = show(new QWidget);
    }
    EnrolPhoneDialog* open(const QString& name = QStringLiteral("Ana"))
    {
        // Captures its own copy of `backend` instead of the fixture, and sends nothing until the
        // dialog calls it.
        ShortCodeRequest request = [b = backend] { return b->command(QStringLiteral("people.joinCode"), Json{{"id", "p1"}}); };
        fireAndForget(showEnrolPhoneDialog(page, name, kCode, std::move(request)), QStringLiteral("enrol"));
        settle();
        return topRoute() ? qobject_cast<EnrolPhoneDialog*>(topRoute()->panel()) : nullptr;
    }
    QWidget* page = nullptr;
};

} // namespace

TEST_F(EnrolPhoneDialogTest, BothCodesReadBackAsTheDownloadPageAndTheEnrolmentCode)
{
    auto* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Ana's phone"));
    EXPECT_EQ(dialog->enrolCode()->size(), QSize(EnrolPhoneDialog::kQrSide, EnrolPhoneDialog::kQrSide));
    // What is on the screen, as a camera would see it.
    EXPECT_EQ(decoded(dialog->enrolCode()->grab().toImage()), kCode);
    EXPECT_EQ(decoded(dialog->installCode()->grab().toImage()), EnrolLinks::kDownloadPage.toString());

    // "Copy link" copies the join link: the code trimmed, base64url without padding, as fragment.
    dialog->copyLinkButton()->activate();
    // Read back as a URL so that the address and the code can be checked apart. A browser does not
    // send the fragment to the server, so the code stays out of the page request.
    const QUrl link(QGuiApplication::clipboard()->text());
    EXPECT_EQ(link.scheme() + QStringLiteral("://") + link.host() + link.path(), QStringLiteral("https://tarvo.work/join"));
    EXPECT_EQ(link.fragment(), base64::encodeUrlUnpadded(kCode.trimmed().toUtf8()));
    EXPECT_FALSE(link.fragment().contains(QLatin1Char('=')));
    // The link's QR reads back to the link too.
    ui::QrView linkCode(link.toString());
    // This widget is never shown and no layout sizes it, so it gets its size before the grab.
    linkCode.resize(300, 300);
    EXPECT_EQ(decoded(linkCode.grab().toImage()), link.toString());

    dialog->copyCodeButton()->activate();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kCode);
    // Each copy says it copied.
    ASSERT_NE(ui::currentAppToast(), nullptr);
    EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("Copied."));
    // The toast is reached through a free function and not through the dialog, so it is taken down
    // here instead of being left to the next test.
    ui::dismissAppToast();
}

TEST_F(EnrolPhoneDialogTest, TheBlocksStandSideBySideOnlyWhereThereIsRoom)
{
    auto* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->blocks()->sideBySide());
    // Both positions are mapped to the dialog, because the two codes may sit in different parents
    // and their own y values would not compare. Equal y means one row; further down, a smaller y
    // for the install code means it stands on top.
    EXPECT_EQ(dialog->installCode()->mapTo(dialog, QPoint()).y(), dialog->enrolCode()->mapTo(dialog, QPoint()).y());
    // The first dialog is closed before the window shrinks, so the second is laid out in the
    // narrow window from the start. The old pointer is not used again.
    topRoute()->dismiss();
    settle();
    window()->resize(500, 700);
    dialog = open();
    settle();
    ASSERT_NE(dialog, nullptr);
    EXPECT_LT(dialog->blocks()->width(), EnrolBlocks::kSideBySideWidth);
    EXPECT_FALSE(dialog->blocks()->sideBySide());
    EXPECT_LT(dialog->installCode()->mapTo(dialog, QPoint()).y(), dialog->enrolCode()->mapTo(dialog, QPoint()).y());
}

TEST_F(EnrolPhoneDialogTest, AShortCodeIsShownWithItsEndTimeInLocalTimeAndNoFurtherButton)
{
    backend->answer = [](const Sent&) { return parsed(R"({"code": "K7QW-9PXM", "until": "2025-01-05T07:03:00Z"})"); };
    auto* dialog = open();
    ASSERT_TRUE(dialog->shortCodeButton()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->shortCodeButton()->label(), QStringLiteral("Short code"));
    // Keeps the command unanswered until release(). Without it settle() would run the request to
    // its end and the busy state could not be seen.
    backend->hold(QStringLiteral("people.joinCode"));
    dialog->shortCodeButton()->activate();
    settle();
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(dialog->shortCodeButton()->isEnabled());
    backend->release();
    settle();
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->shortCodeText()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->shortCodeText()->text(), QStringLiteral("K7QW-9PXM"));
    EXPECT_FALSE(dialog->shortCodeButton()->isVisibleTo(dialog));
    // Worked out in the zone of the machine that runs the test, so the check holds anywhere: 07:03
    // UTC reads 14:03 at UTC+7.
    const QString time = parseIso(QStringLiteral("2025-01-05T07:03:00Z")).toLocalTime().toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(dialog->shortCodeHint()->text(),
              QStringLiteral("For a phone that isn\u2019t in the shop: Ana types this code on Tarvo Work\u2019s first "
                             "screen, under Have a short code? It works once, until ") +
                  time + QStringLiteral(", and locks after 3 wrong tries. A new code replaces the old one."));
    // This text has no zone, so Qt takes it as local time and the result is 07:03 on any machine.
    EXPECT_EQ(timeOfDayText(QDateTime::fromString(QStringLiteral("2025-01-05T07:03:00"), Qt::ISODate)),
              QStringLiteral("07:03"));
}

TEST_F(EnrolPhoneDialogTest, WhatTheShortCodeButtonDoesWhenTheHeadSaysNo)
{
    auto* dialog = open();
    // No short codes from this head: said for the rest of the dialog's life.
    backend->answer = [](const Sent&) -> Json { throw refused("unavailable", "No relay"); };
    dialog->askShortCode();
    settle();
    EXPECT_TRUE(dialog->isUnavailable());
    EXPECT_TRUE(dialog->unavailableLine()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->unavailableLine()->text(), QStringLiteral("This head offers no short codes."));
    EXPECT_FALSE(dialog->shortCodeButton()->isVisibleTo(dialog));
    EXPECT_EQ(snackbarText(), QString());
    // The "unavailable" state lasts as long as the dialog, so the next refusal needs a new one.
    topRoute()->dismiss();
    settle();

    // Another refusal: the people guard's message, and the button can be pressed again.
    dialog = open();
    backend->answer = [](const Sent&) -> Json { throw refused("forbidden", "Not your branch"); };
    dialog->askShortCode();
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("Not allowed: Not your branch"));
    EXPECT_TRUE(dialog->shortCodeButton()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->shortCodeButton()->isEnabled());
    // Cleared so that the empty snackbar checked below speaks for the answer without a code and
    // not for this refusal.
    ui::dismissSnackbar();

    // An answer without a code: no message, the button works again.
    backend->answer = [](const Sent&) { return parsed(R"({"until": "2025-01-05T07:03:00Z"})"); };
    dialog->askShortCode();
    settle();
    EXPECT_EQ(snackbarText(), QString());
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->shortCodeButton()->isEnabled());
}

TEST_F(EnrolPhoneDialogTest, ClosingTheDialogWhileARequestRunsChangesNothingAfterwards)
{
    auto* dialog = open();
    // The same kind of refusal shows a message while the dialog is open, as the test above checks.
    // An empty snackbar at the end therefore means that the late answer was dropped.
    backend->answer = [](const Sent&) -> Json { throw refused("forbidden", "Too late"); };
    backend->hold(QStringLiteral("people.joinCode"));
    dialog->askShortCode();
    settle();
    // Closes the dialog while the command is still held. From here on `dialog` must not be
    // touched.
    dialog->doneButton()->activate();
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    backend->release();
    settle();
    EXPECT_EQ(snackbarText(), QString());
}

TEST_F(EnrolPhoneDialogTest, IndonesianTexts)
{
    // Set before open(), so the dialog builds its texts in this language.
    setLanguage(Language::Indonesian);
    auto* dialog = open(QStringLiteral("Budi"));
    EXPECT_EQ(dialog->title(), QStringLiteral("HP Budi"));
    EXPECT_EQ(dialog->copyCodeButton()->label(), QStringLiteral("Salin teks kode"));
    EXPECT_EQ(dialog->copyLinkButton()->label(), QStringLiteral("Salin tautan"));
    EXPECT_EQ(dialog->doneButton()->label(), QStringLiteral("Selesai"));
    // Found by its object name, which has to stay the same in the dialog for this lookup to work.
    auto* intro = dialog->findChild<ui::AppText*>(QStringLiteral("enrol-intro"));
    EXPECT_EQ(intro->text(), QStringLiteral("Di HP Budi, pasang Tarvo Work dulu, lalu pindai kode pendaftarannya dengan "
                                            "Tarvo Work. Kode berlaku sekali, selama 10 menit, di jaringan toko."));
}


