#pragma once

#include "core/container.h"
#include "person/person_config.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvo::person {

// The back-office page a tapped notice asks for: the page opens `path` whenever `n` changes.
class BackOfficeRequest : public QObject {
    Q_OBJECT
public:
    struct Value {
        int n = 0;
        QString path;
        bool operator==(const Value&) const = default;
    };
    using QObject::QObject;

    const std::optional<Value>& value() const { return m_value; }
    // Asks for `path`: n becomes the previous n (0 when none) plus 1.
    void raise(const QString& path);

signals:
    void changed();

private:
    std::optional<Value> m_value;
};

// Where on the phone page a tile of another package goes, in the page's order.
enum class PhoneTileSlot {
    askToApprove, // under the role tile, for a device that does not approve and is not the owner's
    branchHeads,  // the owner's, under the browser entries
    wakeUps,      // the owner's, under the branch heads
    retention,    // the owner's, under the wake-ups
    afterAccess,  // under the report access entry
};

// A tile another package puts on the phone page; `build` may give null to show nothing.
struct PhoneTile {
    PhoneTileSlot slot;
    std::function<QWidget*(const SectionContext& context)> build;
};

// The pages and tiles other packages plug into the person app's screens. Each is optional: a
// missing page switches its way in off (its entry or button is not offered), except Approvals,
// which the shell always offers.
struct ShellPages {
    // The approvals page of this phone.
    SectionPageFactory approvals;
    // The back office, opening what `request` asks for.
    std::function<QWidget*(const SectionContext& context, BackOfficeRequest* request)> backOffice;
    // A one-time code for signing in to the back office in a browser, and one asked for someone else.
    SectionPageFactory browserCode;
    SectionPageFactory browserInvite;
    // The owner keys page, opened from the welcome page (it finds the controller in `container`).
    std::function<QWidget*(Container& container)> ownerKeys;
    QList<PhoneTile> phoneTiles;
    // The tile of this phone's backup copy on the head page (the HQ head's page, for an owner,
    // when the configuration has a backup copy store).
    SectionPageFactory headBackupCopy;
};

// The pages other packages supply; none until the composition overrides it.
extern const Provider<ShellPages> shellPagesProvider;

} // namespace tarvo::person
