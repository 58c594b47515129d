#pragma once

#include "news/announcement_records.h"
#include "news/announcements_backend.h"
#include "news/announcements_labels.h"
#include "person_ui/send_once.h"
#include "ui/form_dialog.h"
#include "ui/overlay_route.h"
#include "ui/row_menu.h"
#include "ui/tile_list_view.h"
#include "ui/watched.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppChip;
class AppField;
class AppIconButton;
class AppSpinner;
class AppText;
class ExtendedFab;
class ListTile;
class SwitchRow;
} // namespace tarvo::ui

namespace tarvo::news {

// Every post with its state, audience and read count, as a keyed list; a draft opens in the post
// form, any other post its read receipts; the end button of a draft's or a published post's row
// (tap, or Right then Enter) opens its menu: publish or delete a draft, pin, unpin or archive a
// published post.
class AdminContent : public ui::WatchedContent<NewsAdministration> {
    Q_OBJECT
public:
    explicit AdminContent(QWidget* parent = nullptr);
    void showValue(const NewsAdministration& value) override;
    ui::TileListView* list() const { return m_list; }
    // The post rows, in order.
    QList<ui::TileRowRef> rows() const;
    bool showsEmptyLine() const;
    // The menu of the post shown in `row` of rows(); empty for an archived post.
    QList<ui::RowMenuItem> menuOf(int row) const;
    // Runs what the menu entry `action` of the post in `row` of rows() does.
    void choose(int row, const QString& action);
    // Whether a row's menu is open.
    bool isMenuOpen() const { return m_menuOpen; }

Q_SIGNALS:
    void postChosen(const tarvo::news::AdminPost& post);
    // "publish", "remove", "pin" or "archive" for a post.
    void actionChosen(const QString& action, const tarvo::news::AdminPost& post);

private:
    [[nodiscard]] static QCoro::Task<void> openMenu(QPointer<AdminContent> self, QString id, int row);
    std::optional<AdminPost> postOf(const QString& id) const;
    static QList<ui::RowMenuItem> menuFor(const AdminPost& post);

    ui::TileListView* m_list;
    QHash<QString, AdminPost> m_posts;
    bool m_menuOpen = false;
};

// The administration of the company's news, for owners and admins.
class AnnouncementsAdminPage : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementsAdminPage(std::shared_ptr<AnnouncementsBackend> backend, QWidget* parent = nullptr);

    ui::AppBar* appBar() const { return m_bar; }
    ui::AppIconButton* refreshButton() const { return m_refresh; }
    ui::ExtendedFab* writeButton() const { return m_write; }
    ui::Watched<NewsAdministration>* view() const { return m_view; }
    AdminContent* content() const;

    // Starts the list again from scratch (a spinner until both calls have answered).
    void refresh();
    void write();
    void open(const AdminPost& post);
    void act(const QString& action, const AdminPost& post);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeView();
    void placeButton();

    std::shared_ptr<AnnouncementsBackend> m_backend;
    ui::AppBar* m_bar;
    ui::AppIconButton* m_refresh;
    QVBoxLayout* m_column;
    ui::Watched<NewsAdministration>* m_view = nullptr;
    ui::ExtendedFab* m_write;
    int m_reloads = 0;
};

// Who a post is meant for, and who of them has read it.
class ReceiptsPage : public QWidget {
    Q_OBJECT
public:
    enum class Showing { loading, failed, list };

    ReceiptsPage(std::shared_ptr<AnnouncementsBackend> backend, AdminPost post, QWidget* parent = nullptr);
    ui::AppBar* appBar() const { return m_bar; }
    Showing showing() const { return m_showing; }
    ui::TileListView* list() const { return m_list; }
    // The receipt rows, in order (the post's own row left out).
    QList<ui::TileRowRef> rows() const;
    ui::AppText* failedLine() const { return m_failed; }

private:
    [[nodiscard]] static QCoro::Task<void> runLoad(QPointer<ReceiptsPage> self,
                                                   std::shared_ptr<AnnouncementsBackend> backend, QString id);
    void show(const QList<ReadReceipt>& receipts);

    AdminPost m_post;
    Showing m_showing = Showing::loading;
    ui::AppBar* m_bar;
    QWidget* m_spinner;
    ui::AppText* m_failed;
    QWidget* m_listBox;
    ui::TileListView* m_list;
};

// Writes a new post or edits a draft: title, message, audiences, an end date and the pin; saved
// as a draft or published.
class PostForm : public ui::FormDialog {
    Q_OBJECT
public:
    PostForm(std::shared_ptr<AnnouncementsBackend> backend, PostOptions options, std::optional<AdminPost> post,
             QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    ui::AppField* titleField() const { return m_title; }
    ui::AppField* messageField() const { return m_message; }
    QList<ui::AppChip*> chips() const { return m_chips; }
    ui::ListTile* endRow() const { return m_end; }
    ui::AppIconButton* clearEndButton() const { return m_clearEnd; }
    ui::SwitchRow* pinSwitch() const { return m_pin; }
    ui::AppButton* draftButton() const { return m_draft; }
    ui::AppButton* publishButton() const { return m_publish; }
    ui::AppButton* cancelButton() const { return m_cancel; }
    const QList<Audience>& audiences() const { return m_audiences; }
    const std::optional<QDateTime>& ends() const { return m_expires; }
    bool isBusy() const { return m_busy; }

    void toggle(int choice, bool selected);
    // Ends the post at 23:59 local time of `day`.
    void setEndDay(const QDate& day);
    void clearEnd();
    void pickEnd();
    void save(bool publish);

private:
    [[nodiscard]] static QCoro::Task<void> runPickEnd(QPointer<PostForm> self);
    [[nodiscard]] static QCoro::Task<void> runSave(QPointer<PostForm> self, std::shared_ptr<AnnouncementsBackend> backend,
                                                   QString id, Json payload, bool publish,
                                                   std::shared_ptr<person_ui::SendOnceState> sent);
    void refresh();

    std::shared_ptr<AnnouncementsBackend> m_backend;
    std::optional<AdminPost> m_post;
    QList<Audience> m_choices;
    QList<Audience> m_audiences;
    std::optional<QDateTime> m_expires;
    std::shared_ptr<person_ui::SendOnceState> m_sent = std::make_shared<person_ui::SendOnceState>();
    bool m_busy = false;
    std::optional<ui::RouteCloser<bool>> m_closer;
    ui::AppField* m_title;
    ui::AppField* m_message;
    QList<ui::AppChip*> m_chips;
    ui::ListTile* m_end;
    ui::AppIconButton* m_clearEnd;
    ui::SwitchRow* m_pin;
    ui::AppButton* m_cancel;
    ui::AppButton* m_draft;
    ui::AppButton* m_publish;
};

[[nodiscard]] QCoro::Task<bool> showPostForm(QPointer<QWidget> context, std::shared_ptr<AnnouncementsBackend> backend,
                                             PostOptions options, std::optional<AdminPost> post);

} // namespace tarvo::news
