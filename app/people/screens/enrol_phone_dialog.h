#pragma once

#include "people/enrol_links.h"
#include "people/people_reads.h"
#include "ui/form_dialog.h"

#include "core/json.h"
#include "sync/enrolment/enrolment.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;

namespace tarvo::ui {
class AppButton;
class AppText;
class QrView;
} // namespace tarvo::ui

namespace tarvo::people {

// Asks the head for a short join code for the person ("people.joinCode").
using ShortCodeRequest = std::function<QCoro::Task<Json>()>;

// The install and enrol QR codes and the short code side by side while there is room for both.
class EnrolBlocks : public QWidget {
    Q_OBJECT
public:
    EnrolBlocks(QWidget* install, QWidget* enrol, QWidget* parent = nullptr);
    bool sideBySide() const { return sideBySide(width()); }
    static bool sideBySide(int width) { return width >= kSideBySideWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kSideBySideWidth = 480;
    static constexpr int kGap = 24;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    QWidget* m_install;
    QWidget* m_enrol;
};

// Tells an owner or admin how to bring a member's phone into the company once the head has
// issued an enrolment code: a QR code that installs the app, a QR code of the enrolment code,
// the code and its join link to copy, and a short code for a phone that is not in the shop.
class EnrolPhoneDialog : public ui::FormDialog {
    Q_OBJECT
public:
    EnrolPhoneDialog(QString name, QString code, ShortCodeRequest shortCode, EnrolLinks links = {},
                     QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    const QString& code() const { return m_code; }
    // The join link of the code, as "Copy link" copies it.
    QString joinLinkText() const;
    ui::QrView* installCode() const { return m_installQr; }
    ui::QrView* enrolCode() const { return m_enrolQr; }
    EnrolBlocks* blocks() const { return m_blocks; }
    ui::AppButton* shortCodeButton() const { return m_shortButton; }
    ui::AppButton* copyCodeButton() const { return m_copyCode; }
    ui::AppButton* copyLinkButton() const { return m_copyLink; }
    ui::AppButton* doneButton() const { return m_done; }
    // The short code's text and its line, shown once the head gave one.
    QLabel* shortCodeText() const { return m_shortText; }
    ui::AppText* shortCodeHint() const { return m_shortHint; }
    ui::AppText* unavailableLine() const { return m_unavailable; }
    const std::optional<ShortCode>& heldShortCode() const { return m_short; }
    bool isBusy() const { return m_busy; }
    bool isUnavailable() const { return m_isUnavailable; }

    void askShortCode();
    void copyCode();
    void copyLink();
    void done();

    static constexpr int kContentWidth = 560;
    static constexpr int kQrSide = 200;

private:
    [[nodiscard]] static QCoro::Task<void> runAskShort(QPointer<EnrolPhoneDialog> self, ShortCodeRequest request);
    void refresh();

    QString m_name;
    QString m_code;
    ShortCodeRequest m_request;
    EnrolLinks m_links;
    std::optional<ui::RouteCloser<bool>> m_closer;
    std::optional<ShortCode> m_short;
    bool m_busy = false;
    bool m_isUnavailable = false;
    EnrolBlocks* m_blocks;
    ui::QrView* m_installQr;
    ui::QrView* m_enrolQr;
    QWidget* m_shortHeld;
    QWidget* m_shortAsk;
    QLabel* m_shortText;
    ui::AppText* m_shortHint;
    ui::AppText* m_unavailable;
    ui::AppButton* m_shortButton;
    ui::AppButton* m_copyCode;
    ui::AppButton* m_copyLink;
    ui::AppButton* m_done;
};

// The hour and minute of a time of day in local time, as the current language writes them.
QString timeOfDayText(const QDateTime& moment);

// Shows the phone enrolment dialog over the window of `context` until it is closed.
[[nodiscard]] QCoro::Task<void> showEnrolPhoneDialog(QPointer<QWidget> context, QString name, QString code,
                                                     ShortCodeRequest shortCode, EnrolLinks links = {});

} // namespace tarvo::people
