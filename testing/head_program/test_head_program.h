#pragma once

#include "head_link/device_enrolment.h"
#include "sync/identity/certificates.h"
#include "testing/enrol/enrol_head.h"
#include "testing/replica/test_replica.h"

#include <QCoroTask>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <optional>

namespace tarvo::testing {

class HeadServices;
class FakeRelay;

// What the test head serves for trying the till: one company with one branch, kept in a data
// folder so that a restart serves the same company.
struct HeadProgramOptions {
    static constexpr quint16 kDefaultPort = 7474;
    quint16 port = kDefaultPort;
    QString dataFolder;
    QString codeFile;
    // Where to write an enrolment code for a person device, of `personRole` (owner, admin or
    // member); none written when empty.
    QString personCodeFile;
    sync::DeviceRole personRole = sync::DeviceRole::Owner;
    // A relay on 127.0.0.1 at this port, at which the head waits for a device with a short code
    // of `personRole`; none when 0.
    quint16 relayPort = 0;
    // A notice for every device shortly after a device's first catch-up of notices.
    bool greetNewDevices = false;
    // Serves the larger shop (ShopCompany) instead of the seeded demo company.
    bool shop = false;
    // With the shop: where each start writes fresh one-time codes, one for a till of each branch
    // ("till-<branch id>.code") and one for the device of each person ("person-<person id>.code").
    QString codesFolder;
};

// The seeded company, as the program prints it and the tests find it.
struct SeededCompany {
    static inline const QString kCompany = QStringLiteral("demo");
    static inline const QString kCompanyName = QStringLiteral("Tarvo Demo");
    static inline const QString kBranch = QStringLiteral("branch-main");
    static inline const QString kBranchName = QStringLiteral("Main branch");
    static inline const QString kCashierId = QStringLiteral("cashier-sari");
    static inline const QString kCashierPerson = QStringLiteral("person-sari");
    static inline const QString kCashierName = QStringLiteral("Sari");
    static inline const QString kCashierPin = QStringLiteral("1234");
    // Catalogue item ids, names, prices (rupiah) and opening stock.
    struct Item {
        QString id;
        QString name;
        QString sku;
        qint64 price;
        qint64 stock;
    };
    static QList<Item> items();
};

// A shop of two branches for longer runs: 240 products with opening stock in both branches,
// the owner and five staff, each on the PIN kiosk of their branch, two of them cashiers at each
// branch. Same company id, keys and data folder rules as the seeded company.
struct ShopCompany {
    static inline const QString kCompanyName = QStringLiteral("Tarvo Shop");
    static inline const QString kEastBranch = QStringLiteral("branch-east");
    static inline const QString kEastBranchName = QStringLiteral("East branch");
    static constexpr int kProducts = 240;
    static constexpr qint64 kOpeningStock = 400;
    struct Branch {
        QString id;
        QString name;
    };
    static QList<Branch> branches();
    struct Person {
        QString id;
        QString name;
        QString branch;
        QString pin;
        // Its cashier row, when the person sells.
        std::optional<QString> cashierId;
    };
    // The five staff (the owner is "person-owner").
    static QList<Person> staff();
    // Product `index` (0 .. kProducts - 1): id, name, sku, price.
    static SeededCompany::Item product(int index);
};

// The head of the test company as a program: sessions, remote calls and the batch exchange on
// 127.0.0.1 at the given port, enrolment of tills on a free port named by the till code it
// writes, over a head replica with the till's tables. Everything runs on the event loop; the
// program's destructor ends every open connection.
class HeadProgram {
public:
    explicit HeadProgram(HeadProgramOptions options);
    ~HeadProgram();
    HeadProgram(const HeadProgram&) = delete;
    HeadProgram& operator=(const HeadProgram&) = delete;

    // Loads or makes the company, opens (and on first start seeds) the head replica, listens,
    // and writes the till code file. Fails with a clear error when the port is taken or the data
    // folder or code file cannot be written.
    [[nodiscard]] QCoro::Task<void> start();

    const EnrolCompany& company() const { return *m_company; }
    quint16 port() const { return m_server.serverPort(); }
    quint16 enrolmentPort() const;
    const QString& code() const { return m_code; }
    // The person code written to personCodeFile, and the short code waiting at the relay.
    const QString& personCode() const { return m_personCode; }
    const QString& shortCode() const { return m_shortCode; }
    // The relay's address ("ws://127.0.0.1:<port>/"), when the head runs one.
    std::optional<QUrl> relayUrl() const;
    // A one-time enrolment code for a person device of `role` ("person-" and a new id as its
    // person; the owner's person is "person-owner").
    sync::EnrolmentQr issuePersonCode(sync::DeviceRole role);
    // The enrolment of the company owner's device at this head (its chain, the company's anchor
    // and secret, and this head's session address), for tests that talk to the head as the owner.
    head_link::DeviceEnrolment ownerEnrolment() const;
    // What the head answers on call sessions, by feature; tests reach in to publish notices.
    HeadServices& services() const;
    // The lines the program prints once it serves.
    QStringList summary() const;

    // What the serving tasks share with the program.
    struct Shared;

private:
    void loadOrMakeCompany();
    [[nodiscard]] QCoro::Task<void> seed();
    [[nodiscard]] QCoro::Task<void> seedShop();
    void writeCode();
    void writeShopCodes();
    void writePersonCode();
    sync::EnrolmentQr issuePersonCodeOn(TestEnrolHead& head, sync::DeviceRole role);
    void hostShortCode();
    void acceptSessions();
    void acceptEnrolments();

    HeadProgramOptions m_options;
    std::unique_ptr<EnrolCompany> m_company;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<TestReplica> m_replica;
    std::unique_ptr<TestEnrolHead> m_enrol;
    QTcpServer m_server;
    QTcpServer m_enrolServer;
    QString m_code;
    QString m_personCode;
    QString m_shortCode;
    // Held as well by the joins waiting at the relay, which end once m_serving has gone.
    std::shared_ptr<FakeRelay> m_relay;
    std::shared_ptr<TestEnrolHead> m_joinHead;
    std::shared_ptr<const bool> m_serving = std::make_shared<const bool>(true);
};

} // namespace tarvo::testing
