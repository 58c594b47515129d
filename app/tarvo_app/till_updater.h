#pragma once

#include "updates/device_version.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::app_updater {
class TillUpdateSource;
class TillUpdates;
}

namespace tarvo::app {

// The hook through which a till gets an updater. This system builds none (tillUpdater() gives
// nothing), so none of the release, staging, installer and roll-back machinery runs on a till;
// the till only reports its version in its terminal row. With an updater the till start asks it
// first whether the running version failed and the previous one is being installed again (then the
// roll-back screen is all that shows), asks again when the till does not open, and starts the
// update machinery it builds once the till's screens show.
struct TillUpdater {
    // True when this version failed to start and the program is going back to the previous one.
    std::function<QCoro::Task<bool>(updates::DeviceVersion running)> goBackIfFailed;
    // The till's update machinery over the till's own records; `idle` tells when nobody works at it.
    std::function<std::unique_ptr<app_updater::TillUpdates>(app_updater::TillUpdateSource* source,
                                                            updates::DeviceVersion running, std::function<bool()> idle)>
        forTill;
};

// The updater of this system's tills: none.
std::optional<TillUpdater> tillUpdater();

// What shows, as the whole application, while the till goes back to its previous version: a
// spinner over the text that says so, centred, 32 from the edges.
class TillGoingBackPage : public QWidget {
    Q_OBJECT
public:
    explicit TillGoingBackPage(QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace tarvo::app
