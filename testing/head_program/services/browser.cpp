// Sign-in codes for the back office in an ordinary browser: a device asks for a one-time code for
// its own person. The test head keeps no browser sessions, so a code only needs to look right.
#include "core/iso_time.h"
#include "core/json.h"
#include "core/random.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

#include <QDateTime>

namespace tarvo::testing {

namespace {

// Letters and figures that cannot be mistaken for one another when typed from a phone's screen.
const QByteArray kCodeAlphabet = QByteArrayLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
constexpr int kCodeLength = 8;
constexpr qint64 kCodeLifeSeconds = 10 * 60;

QString newCode()
{
    QString code;
    const QByteArray drawn = secureRandomBytes(kCodeLength);
    for (const char byte : drawn)
        code.append(QLatin1Char(kCodeAlphabet.at(static_cast<unsigned char>(byte) % kCodeAlphabet.size())));
    return code;
}

} // namespace

void addBrowserServices(HeadServices& services)
{
    services.on(QStringLiteral("browser.offer"), [](const HeadRequest&) {
        const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(kCodeLifeSeconds);
        return Json{{"code", newCode()}, {"expires", toIsoUtc(expires)}};
    });
}

} // namespace tarvo::testing
