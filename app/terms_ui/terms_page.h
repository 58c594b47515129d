#pragma once

#include "terms/terms_document.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace tarvo::ui {
class AppButton;
class AppIconButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::terms {

class TermsText;

// The reading of one document for reference: its text in a scrolling column and a "Close" button.
// Closes its overlay with true on "Close"; a tap outside or Escape dismisses it.
class TermsReadingDialog : public QWidget {
    Q_OBJECT
public:
    explicit TermsReadingDialog(const QString& markup, QWidget* parent = nullptr);

    TermsText* termsText() const { return m_text; }
    ui::AppButton* closeButton() const { return m_close; }

    QSize sizeHint() const override;

    static constexpr int kPadding = 24;
    static constexpr int kMaxWidth = 640;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TermsText* m_text;
    ui::AppButton* m_close;
};

// Shows `markup` in a reading dialog over the window of `parent` until it is closed.
QCoro::Task<void> showTermsReadingDialog(QWidget* parent, QString markup);

// The screen on which people read and accept terms. The caller decides which documents are
// shown and what accepting and declining do. The page's own texts follow the app's language;
// the documents are shown in the reading language, which starts as the app's language and is
// switched by the page's language button. Leaving through the title bar's close control (or
// Escape) calls neither action: the page emits closeRequested and dismisses the overlay it is
// shown in, if any.
class TermsPage : public QWidget {
    Q_OBJECT
public:
    // Receives the language in which the terms were shown; a failure is the action's own to
    // report (the page shows none).
    using AcceptAction = std::function<QCoro::Task<void>(TermsLanguage)>;
    using DeclineAction = std::function<void()>;

    // ArgumentError when a document (or the terms of service) lacks either language, or when
    // there is no accept action.
    TermsPage(QString intro, QList<TermsDocument> documents, std::optional<TermsDocument> termsOfService,
              AcceptAction accept, DeclineAction decline = {}, QWidget* parent = nullptr);

    TermsLanguage readingLanguage() const { return m_language; }
    void setReadingLanguage(TermsLanguage language);
    bool isBusy() const { return m_busy; }

    // Marks the page busy, runs the accept action with the reading language and clears busy
    // again while the page is still there. A failure of the action comes back unchanged. A call
    // while busy does nothing.
    [[nodiscard]] QCoro::Task<void> accept();
    // Opens the terms of service for reading (only when the page has them).
    [[nodiscard]] QCoro::Task<void> readTermsOfService();

    ui::AppIconButton* closeButton() const { return m_closeButton; }
    ui::AppButton* languageButton() const { return m_languageButton; }
    ui::AppButton* acceptButton() const { return m_acceptButton; }
    ui::AppButton* declineButton() const { return m_declineButton; }
    // Null without a terms-of-service document.
    ui::AppButton* termsOfServiceButton() const { return m_serviceButton; }
    const QList<TermsText*>& documentTexts() const { return m_documentTexts; }
    QScrollArea* scrollArea() const { return m_scroll; }

    static constexpr int kTitleBarHeight = 64;
    static constexpr int kContentMaxWidth = 720;

signals:
    void closeRequested();
    void busyChanged(bool busy);
    void readingLanguageChanged(tarvo::terms::TermsLanguage language);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setBusy(bool busy);
    void showLanguage();
    void leave();

    QString m_intro;
    QList<TermsDocument> m_documents;
    std::optional<TermsDocument> m_termsOfService;
    AcceptAction m_accept;
    DeclineAction m_decline;
    TermsLanguage m_language;
    bool m_busy = false;
    bool m_refocusAccept = false;

    ui::AppIconButton* m_closeButton = nullptr;
    ui::AppButton* m_languageButton = nullptr;
    ui::AppText* m_englishNote = nullptr;
    QList<TermsText*> m_documentTexts;
    ui::AppButton* m_serviceButton = nullptr;
    ui::AppButton* m_acceptButton = nullptr;
    ui::AppButton* m_declineButton = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace tarvo::terms
