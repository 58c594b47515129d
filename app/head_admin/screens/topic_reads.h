#pragma once

#include "head_link/shell_link.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace tarvo::head_admin {

// A widget that reads what it shows when it is first shown and again on every change notice of
// its topic on the link (a notice naming no topic, which follows every reconnection, counts too),
// for as long as it lives: the listener is its child and goes with it.
class TopicReader : public QWidget {
public:
    TopicReader(std::shared_ptr<head_link::ShellLink> link, QString topic) : m_link(std::move(link)), m_topic(std::move(topic)) {}

protected:
    // Starts one read; a later read's result replaces an earlier one's.
    virtual void readNow() = 0;

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (m_started)
            return;
        m_started = true;
        auto* notices = m_link->changesOf(m_topic, this);
        QObject::connect(notices, &head_link::TopicChanges::changes, this, [this] { readNow(); });
        readNow();
    }

    std::shared_ptr<head_link::ShellLink> m_link;
    QString m_topic;

private:
    bool m_started = false;
};

} // namespace tarvo::head_admin
