/*
 * Shows terms documents to a reader and lets them accept, decline or leave. The page builds its
 * widgets once, starting in the application's language, and showLanguage() then fills in whatever
 * depends on the reading language. Accepting runs the caller's asynchronous action with the
 * language being read, and the page is busy until that ends. The terms of service, when given,
 * open in a separate reading dialog over the page. The caller's actions decide what follows an
 * acceptance or a refusal; the page itself closes only through leave().
 */
#include "terms_ui/terms_page.h"

#include "core/async.h"
#include "core/error.h"
#include "core/texts.h"
#include "terms_ui/terms_strings.h"
#include "terms_ui/terms_text.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_card.h"
#include "ui/overlay_route.h"
#include "ui/fit_scroll_area.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::terms {

namespace {

constexpr int kPagePadding = 24;
constexpr int kItemGap = 16;
constexpr int kCardPadding = 20;

// The page's title bar: the close control and the title, over a line.
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("terms-title-bar"));
        setFixedHeight(TermsPage::kTitleBarHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const theme::ColorTokens& t = ui::tokensFor(this);
        p.fillRect(rect(), t.background);
        // The line takes the bar's last pixel row; the row of controls has a bottom margin of 1 so
        // that it stays clear of it.
        p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
    }
};

// Each document must be readable in both languages, whichever the reader picks.
void requireBothLanguages(const TermsDocument& document)
{
    // Checked when the page is built, so that a missing text shows at once and not first when the
    // reader switches language.
    for (TermsLanguage language : {TermsLanguage::id, TermsLanguage::en}) {
        if (!document.hasText(language))
            throw ArgumentError(QStringLiteral("The terms document %1 (%2) has no text in this language")
                                    .arg(termsKindName(document.kind()), document.version()),
                                QStringLiteral("documents"), termsLanguageName(language));
    }
}

} // namespace

// ---- TermsReadingDialog

TermsReadingDialog::TermsReadingDialog(const QString& markup, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("terms-reading-dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kItemGap);

    m_text = new TermsText(markup);
    auto* scroll = new ui::FitScrollArea;
    scroll->setObjectName(QStringLiteral("terms-reading-scroll"));
    scroll->setWidget(m_text);
    // The text takes all the spare height and scrolls inside it, so the close button stays in view
    // under a long text.
    layout->addWidget(scroll, 1);

    m_close = new ui::AppButton(tTerms(QStringLiteral("page.close")), ui::AppButtonVariant::secondary);
    m_close->setObjectName(QStringLiteral("terms-reading-close"));
    layout->addWidget(m_close, 0, Qt::AlignRight);
    // Enter closes the reading at once; the text scrolls with the wheel and the scroll bar.
    setFocusProxy(m_close);
    connect(m_close, &ui::AppButton::clicked, this, [this] { ui::dismissEnclosingRoute(this); });
}

QSize TermsReadingDialog::sizeHint() const
{
    // Asks for the full width whatever the text, so short and long texts open equally wide; the
    // height follows from the layout.
    return QSize(kMaxWidth, QWidget::sizeHint().height());
}

void TermsReadingDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), ui::tokensFor(this).popover);
}

QCoro::Task<void> showTermsReadingDialog(QWidget* parent, QString markup)
{
    // In a coroutine this error is kept in the task and reaches the caller when the task is
    // awaited.
    if (!parent)
        throw ArgumentError(QStringLiteral("A dialog needs a widget of the window to show in"),
                            QStringLiteral("parent"), QStringLiteral("null"));
    ui::OverlayOptions options;
    options.placement = ui::OverlayPlacement::center;
    options.insets = QMargins(32, 24, 32, 24);
    options.maxWidth = TermsReadingDialog::kMaxWidth;
    options.objectName = QStringLiteral("terms-reading-route");
    // The builder holds its own copy of the text. It ignores the closer it is given, because the
    // dialog's button dismisses the enclosing route itself.
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [markup](ui::RouteCloser<bool>) {
        return new TermsReadingDialog(markup);
    };
    auto showing = ui::showOverlay<bool>(parent, std::move(build), options);
    // Waits until the dialog is gone. The route's bool result is dropped, since reading has no
    // outcome.
    co_await std::move(showing);
}

// ---- TermsPage

TermsPage::TermsPage(QString intro, QList<TermsDocument> documents, std::optional<TermsDocument> termsOfService,
                     AcceptAction accept, DeclineAction decline, QWidget* parent)
    : QWidget(parent),
      m_intro(std::move(intro)),
      m_documents(std::move(documents)),
      m_termsOfService(std::move(termsOfService)),
      m_accept(std::move(accept)),
      m_decline(std::move(decline)),
      m_language(currentLanguage() == Language::English ? TermsLanguage::en : TermsLanguage::id)
{
    // The checks come before any widget is made. An accept action is required, while a missing
    // decline action is allowed and leaves its button disabled.
    if (!m_accept)
        throw ArgumentError(QStringLiteral("The terms page needs an accept action"), QStringLiteral("accept"));
    for (const TermsDocument& document : m_documents)
        requireBothLanguages(document);
    if (m_termsOfService)
        requireBothLanguages(*m_termsOfService);

    setObjectName(QStringLiteral("terms-page"));
    setAccessibleName(tTerms(QStringLiteral("page.title")));
    const theme::AppTextTheme& styles = ui::textStyles();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Title bar.
    auto* bar = new TitleBar;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 0, kPagePadding, 1);
    barRow->setSpacing(8);
    m_closeButton = new ui::AppIconButton(QStringLiteral("close"));
    m_closeButton->setObjectName(QStringLiteral("terms-close"));
    m_closeButton->setTooltip(tTerms(QStringLiteral("page.close")));
    barRow->addWidget(m_closeButton);
    auto* title = new ui::AppText(tTerms(QStringLiteral("page.title")), styles.titleLarge, &theme::ColorTokens::foreground);
    title->setObjectName(QStringLiteral("terms-title"));
    barRow->addWidget(title, 1);
    root->addWidget(bar);

    // The one scrolling list, in a centred column of readable width.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("terms-scroll"));
    // The content takes the width of the view, so long texts wrap and the list scrolls only up and
    // down.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setProperty("tarvoBare", true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Keeps the scroll area itself out of the Tab order, which is set by hand below.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("terms-content"));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    centre->setSpacing(0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("terms-column"));
    column->setMaximumWidth(kContentMaxWidth);
    // The column has the only stretch, so it takes the whole width up to its maximum; what is left
    // beyond that goes to the two empty sides equally and centres it.
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(kItemGap);

    auto* introText = new ui::AppText(m_intro, styles.bodyLarge, &theme::ColorTokens::foreground);
    introText->setObjectName(QStringLiteral("terms-intro"));
    introText->setWrap(true);
    introText->setLineHeight(1.5);
    list->addWidget(introText);

    // Made without a label; showLanguage() gives it one that names the other language.
    m_languageButton = new ui::AppButton(QString(), ui::AppButtonVariant::ghost);
    m_languageButton->setObjectName(QStringLiteral("terms-language"));
    m_languageButton->setLeadingIcon(QStringLiteral("translate"));
    list->addWidget(m_languageButton, 0, Qt::AlignLeft);
    connect(m_languageButton, &ui::AppButton::clicked, this, [this] {
        setReadingLanguage(m_language == TermsLanguage::en ? TermsLanguage::id : TermsLanguage::en);
    });

    m_englishNote = new ui::AppText(tTerms(QStringLiteral("page.englishCopy")), styles.bodyMedium,
                                    &theme::ColorTokens::mutedForeground);
    m_englishNote->setObjectName(QStringLiteral("terms-english-note"));
    m_englishNote->setWrap(true);
    m_englishNote->setLineHeight(1.5);
    list->addWidget(m_englishNote);

    for (qsizetype i = 0; i < m_documents.size(); ++i) {
        // Left empty here and filled by showLanguage(). The list of text widgets must stay in step
        // with m_documents, because the two are matched by index.
        auto* text = new TermsText;
        auto* card = new ui::AppCard(text);
        card->setObjectName(QStringLiteral("terms-document-%1").arg(i));
        card->setPadding(kCardPadding);
        list->addWidget(card);
        m_documentTexts << text;
    }

    // Without terms of service there is no button, and the Tab order below passes over it.
    if (m_termsOfService) {
        m_serviceButton = new ui::AppButton(tTerms(QStringLiteral("page.termsOfService")), ui::AppButtonVariant::ghost);
        m_serviceButton->setObjectName(QStringLiteral("terms-service"));
        m_serviceButton->setLeadingIcon(QStringLiteral("description"));
        list->addWidget(m_serviceButton, 0, Qt::AlignLeft);
        connect(m_serviceButton, &ui::AppButton::clicked, this,
                [this] { fireAndForget(readTermsOfService(), QStringLiteral("terms: reading the terms of service")); });
    }

    list->addSpacing(8);
    m_acceptButton = new ui::AppButton(tTerms(QStringLiteral("page.accept")), ui::AppButtonVariant::primary,
                                       ui::AppButtonSize::large);
    m_acceptButton->setObjectName(QStringLiteral("terms-accept"));
    m_acceptButton->setExpand(true);
    list->addWidget(m_acceptButton);
    // The "this->" is needed: inside the constructor the plain name means the accept parameter,
    // which has already been moved from. The click cannot wait for the coroutine, so it is started
    // and left to run.
    connect(m_acceptButton, &ui::AppButton::clicked, this,
            [this] { fireAndForget(this->accept(), QStringLiteral("terms: accepting")); });

    m_declineButton = new ui::AppButton(tTerms(QStringLiteral("page.decline")), ui::AppButtonVariant::ghost,
                                        ui::AppButtonSize::large);
    m_declineButton->setObjectName(QStringLiteral("terms-decline"));
    m_declineButton->setExpand(true);
    m_declineButton->setEnabled(bool(m_decline));
    list->addWidget(m_declineButton);
    connect(m_declineButton, &ui::AppButton::clicked, this, [this] {
        // Refuses a press while an acceptance is under way, so that the two actions do not run
        // against each other.
        if (m_decline && !m_busy)
            m_decline();
    });
    // Takes up the spare height when the list is shorter than the view, so the items stay together
    // at the top.
    list->addStretch(1);

    m_scroll->setWidget(content);
    root->addWidget(m_scroll, 1);

    connect(m_closeButton, &ui::AppIconButton::clicked, this, &TermsPage::leave);

    // Tab goes from the close control down the list, in reading order.
    QWidget* previous = m_closeButton;
    // Links each control to the last one that exists: without the service button, the language
    // button leads straight to accept.
    for (QWidget* next : {static_cast<QWidget*>(m_languageButton), static_cast<QWidget*>(m_serviceButton),
                          static_cast<QWidget*>(m_acceptButton), static_cast<QWidget*>(m_declineButton)}) {
        if (!next)
            continue;
        setTabOrder(previous, next);
        previous = next;
    }
    // Giving the page the focus puts it on the accept button.
    setFocusProxy(m_acceptButton);

    // Comes last, because it needs the language button, the English note and the document texts to
    // exist.
    showLanguage();
}

void TermsPage::setReadingLanguage(TermsLanguage language)
{
    if (language == m_language)
        return;
    // The new language is stored first, since showLanguage() reads it, and the signal goes out
    // last, so that listeners find the page already changed.
    m_language = language;
    showLanguage();
    emit readingLanguageChanged(language);
}

void TermsPage::showLanguage()
{
    const bool english = m_language == TermsLanguage::en;
    m_languageButton->setLabel(tTerms(english ? QStringLiteral("page.readInIndonesian")
                                              : QStringLiteral("page.readInEnglish")));
    m_englishNote->setVisible(english);
    // Asking for the text cannot fail here, because the constructor made sure that each document
    // has both languages.
    for (qsizetype i = 0; i < m_documents.size(); ++i)
        m_documentTexts[i]->setMarkup(m_documents[i].text(m_language));
}

void TermsPage::setBusy(bool busy)
{
    // Repeating the same state must do nothing: a second "busy" would find the button already
    // disabled and forget that it had the focus.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // A disabled button loses its focus; it gets it back when it can be pressed again.
    if (busy)
        m_refocusAccept = m_acceptButton->hasFocus();
    // The focus was noted above, before this disables the button.
    m_acceptButton->setLoading(busy);
    m_acceptButton->setEnabled(!busy);
    m_declineButton->setEnabled(!busy && bool(m_decline));
    // Has to follow the enabling, as a disabled widget cannot take the focus. A hidden page leaves
    // the focus where it is.
    if (!busy && m_refocusAccept && isVisible())
        m_acceptButton->setFocus(Qt::OtherFocusReason);
    emit busyChanged(busy);
}

QCoro::Task<void> TermsPage::accept()
{
    // A second press while the first acceptance still runs does nothing.
    if (m_busy)
        co_return;
    // The page may be destroyed while the action runs, for example when the reader leaves with
    // Escape. After the wait, its members may be touched only if this guard still holds.
    AliveGuard alive(this);
    // Fixes the language at the moment of the press; the language button stays usable during the
    // wait, and a switch must not change what is recorded.
    const TermsLanguage language = m_language;
    // The copy lives in the coroutine, so the action and what it captured last until it ends, even
    // if the page and its m_accept are gone by then.
    AcceptAction action = m_accept;
    setBusy(true);
    try {
        auto accepting = action(language);
        co_await std::move(accepting);
    } catch (...) {
        // After a failure the buttons work again, so the reader can retry; the error then goes on
        // to whoever runs this task.
        if (alive)
            setBusy(false);
        throw;
    }
    if (alive)
        setBusy(false);
}

QCoro::Task<void> TermsPage::readTermsOfService()
{
    if (!m_termsOfService)
        co_return;
    // The dialog gets the text in the language being read at this moment and keeps it for as long
    // as it is open.
    auto reading = showTermsReadingDialog(this, m_termsOfService->text(m_language));
    co_await std::move(reading);
}

void TermsPage::leave()
{
    // Leaving calls neither the accept nor the decline action. The signal goes out before the
    // route is dismissed, so listeners hear of it while the page is still showing.
    emit closeRequested();
    ui::dismissEnclosingRoute(this);
}

void TermsPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::tokensFor(this).background);
}

void TermsPage::keyPressEvent(QKeyEvent* event)
{
    // Escape does the same as the close control, even while an acceptance runs. The event is
    // accepted so that it does not travel on to a parent widget and close something there as well;
    // other keys get the usual handling.
    if (event->key() == Qt::Key_Escape) {
        leave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarvo::terms

#include "moc_terms_page.cpp"
