#pragma once

#include "catalog/catalog_opening.h"
#include "catalog/screens/catalog_page.h"

#include "core/container.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::ui {
class AppButton;
class AppSpinner;
class AppText;
} // namespace tarvo::ui

namespace tarvo::catalog {

// The catalogue of a link to the head: one repository per link, opened on first need over the
// link's calls, its "pos" notices and its commands, and handed to every later caller while it
// opens and after. A failed opening is forgotten, so the next caller opens again; `again` opens
// anew whatever there is. The repository lives as long as the link.
std::shared_ptr<catalog::CatalogOpening> catalogOf(head_link::ShellLink& link, bool again = false);

// Builds a page in a scope where the catalogue port is bound.
using CatalogPageBuilder = std::function<QWidget*(Container& scope)>;

// Shows a catalogue page once the link's catalogue has opened (a spinner until then), with the
// catalogue port bound to it in a scope of its own; while the opening fails, a line that the head
// is out of reach and "Try again", which opens anew.
class CatalogScope : public QWidget {
    Q_OBJECT
public:
    CatalogScope(std::shared_ptr<head_link::ShellLink> link, Container& parent, CatalogPageBuilder page,
                 QWidget* parent_widget = nullptr);
    ~CatalogScope() override;

    ui::AppSpinner* spinner() const { return m_spinner; }
    ui::AppText* failureText() const { return m_failure; }
    ui::AppButton* tryAgainButton() const { return m_tryAgain; }
    // Null until the catalogue has opened.
    QWidget* page() const { return m_page; }
    const std::shared_ptr<catalog::CatalogOpening>& opening() const { return m_opening; }
    void tryAgain();

private:
    void follow(std::shared_ptr<catalog::CatalogOpening> opening);
    void settled();

    std::shared_ptr<head_link::ShellLink> m_link;
    Container& m_parent;
    CatalogPageBuilder m_build;
    std::shared_ptr<catalog::CatalogOpening> m_opening;
    QMetaObject::Connection m_settled;
    std::unique_ptr<Container> m_scope;
    QStackedLayout* m_stack;
    QWidget* m_waiting;
    ui::AppSpinner* m_spinner;
    QWidget* m_failing;
    ui::AppText* m_failure;
    ui::AppButton* m_tryAgain;
    QPointer<QWidget> m_page;
};

// The catalogue page's file picker: the file-open dialog for one ".json" file; the file's bytes,
// or nothing when the user cancels.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> pickCatalogFile();

// The largest catalogue file read.
inline constexpr qint64 kMaxCatalogFileBytes = 64 * 1024 * 1024;

} // namespace tarvo::catalog
