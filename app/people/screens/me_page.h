#pragma once

#include "people/people_backend.h"
#include "people/person.h"
#include "ui/watched.h"

#include "core/container.h"

#include <QWidget>

#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class KeyedColumn;
class ListTile;
} // namespace tarvo::ui

namespace tarvo::people {

// The user's own record and the phones enrolled for them, the phone in hand marked. A newer answer
// is shown in place, phones followed by their device id.
class MeContent : public ui::WatchedContent<MeRecord> {
    Q_OBJECT
public:
    explicit MeContent(QString deviceId, QWidget* parent = nullptr);

    // The widest the page's column grows.
    static constexpr int kColumnWidth = 720;
    void showValue(const MeRecord& record) override;

    QScrollArea* scrollArea() const { return m_scroll; }
    ui::ListTile* notListedRow() const { return m_notListed; }
    ui::ListTile* personRow() const { return m_person; }
    ui::ListTile* phoneNumberRow() const { return m_phone; }
    ui::ListTile* mailRow() const { return m_mail; }
    QList<ui::ListTile*> phoneRows() const;

private:
    QString m_deviceId;
    QScrollArea* m_scroll;
    ui::ListTile* m_notListed;
    ui::ListTile* m_person;
    ui::ListTile* m_phone;
    ui::ListTile* m_mail;
    ui::KeyedColumn* m_phones;
};

// The Me section's page: the user's own record as the head knows it. No actions.
class MePage : public QWidget {
    Q_OBJECT
public:
    // `deviceId`: the device of this device's own certificate.
    MePage(Container& container, QString deviceId, QWidget* parent = nullptr);

    ui::Watched<MeRecord>* view() const { return m_view; }
    ui::AppBar* appBar() const { return m_bar; }
    // Null until the first answer has come.
    MeContent* content() const;

private:
    ui::AppBar* m_bar;
    ui::Watched<MeRecord>* m_view;
};

} // namespace tarvo::people
