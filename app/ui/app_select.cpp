/*
 * Shows a label and a row with the current value, and lets the user pick another from a bottom
 * sheet. A click on the row starts runSheet(), which opens the sheet, waits for an index and hands
 * it to choose() of the derived class before optionChosen is emitted. The base class knows options
 * only as texts and indexes, which it asks for through virtual methods. The derived class calls
 * refreshDisplay() whenever its options or value change.
 */
#include "ui/app_select.h"

#include "ui/app_text.h"
#include "ui/bottom_sheet.h"
#include "ui/bottom_sheet_panel.h"
#include "ui/field_frame.h"
#include "ui/fit_scroll_area.h"
#include "ui/ink_widget.h"
#include "ui/option_row.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include "core/async.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::ui {

namespace {

// The row of a select: `muted` fill, corners 10, the value and a chevron.
class SelectRow : public InkWidget {
public:
    explicit SelectRow(AppText* value)
    {
        setObjectName(QStringLiteral("select-row"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(8);
        row->addWidget(value, 1);
        // Blank room for the chevron, which is painted and not a widget. paintEvent() repeats the
        // 14 margin and the 18 size, so these numbers must change together.
        row->addSpacing(18);
    }

protected:
    double inkRadius() const override { return radiiFor(this).small; }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(inkShape(), tokensFor(this).muted);
        paintInk(p);
        // In a row 300 wide and 44 high the icon's box starts at x = 268, y = 13.
        paintIcon(p, QRectF(width() - 14 - 18, (height() - 18) / 2.0, 18, 18), QStringLiteral("chevron_right"),
                  tokensFor(this).mutedForeground, 18);
    }
};

// The content of a select's sheet: the title and a scrolling list of options.
class OptionSheet : public QWidget {
public:
    OptionSheet(const QString& title, const QStringList& options, int selected, const RouteCloser<int>& closer)
    {
        setObjectName(QStringLiteral("select-sheet-body"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 8);
        column->setSpacing(0);
        auto* titleText = new AppText(title, textStyles().titleMedium, &theme::ColorTokens::foreground);
        titleText->setObjectName(QStringLiteral("select-sheet-title"));
        titleText->setWrap(true);
        titleText->setContentsMargins(0, 0, 0, 0);
        auto* titleBox = new QVBoxLayout;
        titleBox->setContentsMargins(20, 4, 20, 12);
        titleBox->addWidget(titleText);
        column->addLayout(titleBox);

        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (int i = 0; i < options.size(); ++i) {
            // A selected index of -1 matches no row, so nothing is marked.
            auto* row = new OptionRow(options[i], i == selected);
            row->setObjectName(QStringLiteral("select-option-%1").arg(i));
            // The closer is captured by copy, because the constructor's reference may be gone by
            // the time a row is clicked.
            QObject::connect(row, &InkWidget::clicked, row, [closer, i] { closer(i); });
            rows->addWidget(row);
        }
        auto* scroll = new FitScrollArea;
        scroll->setObjectName(QStringLiteral("select-sheet-scroll"));
        scroll->setWidget(list);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Only the list scrolls; the title stays put above it, outside the scroll area.
        column->addWidget(scroll, 1);
    }
};

} // namespace

AppSelectBase::AppSelectBase(const QString& label, const QString& placeholder, QWidget* parent)
    : QWidget(parent), m_labelTextValue(label), m_placeholder(placeholder)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_labelText = new AppText(label, fieldLabelStyle(), &theme::ColorTokens::foreground);
    m_labelText->setObjectName(QStringLiteral("label"));
    layout->addWidget(m_labelText);
    m_labelGap = new QSpacerItem(0, kFieldLabelGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(m_labelGap);
    // The placeholder is put in directly because refreshDisplay() calls valueText(), which is pure
    // virtual and has no implementation until the derived class is constructed. AppSelect calls
    // refreshDisplay() in its own constructor.
    m_valueText = new AppText(placeholder, textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_valueText->setObjectName(QStringLiteral("value"));
    m_row = new SelectRow(m_valueText);
    m_row->setAccessibleName(label);
    layout->addWidget(m_row);
    setFocusProxy(m_row);
    placeLabel();
    // The coroutine is static and gets a QPointer, so it can notice after a suspension that the
    // select has been destroyed.
    connect(m_row, &InkWidget::clicked, this, [this] { fireAndForget(runSheet(QPointer<AppSelectBase>(this)), QStringLiteral("select sheet")); });
}

void AppSelectBase::setLabel(const QString& label)
{
    m_labelTextValue = label;
    m_labelText->setText(label);
    m_row->setAccessibleName(label);
    placeLabel();
}

void AppSelectBase::placeLabel()
{
    // A select without a label (one under a heading of its own) is just its row.
    const bool labelled = !m_labelTextValue.isEmpty();
    m_labelText->setVisible(labelled);
    // A spacer cannot be hidden, so its height goes to 0 instead. QSpacerItem::changeSize() does
    // not tell the layout, hence the invalidate() below.
    m_labelGap->changeSize(0, labelled ? kFieldLabelGap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout()->invalidate();
}

void AppSelectBase::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    refreshDisplay();
}

void AppSelectBase::refreshDisplay()
{
    // The placeholder depends on whether there is a value, not on its text: an option with an
    // empty label shows as empty.
    const std::optional<QString> value = valueText();
    m_valueText->setText(value ? *value : m_placeholder);
    m_valueText->setColorToken(value ? &theme::ColorTokens::foreground : &theme::ColorTokens::mutedForeground);
    m_row->setAccessibleDescription(m_valueText->text());
}

QString AppSelectBase::displayText() const
{
    return m_valueText->text();
}

bool AppSelectBase::showsPlaceholder() const
{
    return !valueText().has_value();
}

QColor AppSelectBase::displayColor() const
{
    return m_valueText->color();
}

QCoro::Task<std::optional<int>> AppSelectBase::openSheet()
{
    // Title, options and selection are copied at opening, so the sheet keeps showing this state if
    // the select changes meanwhile. A direct call only yields the index; setting m_sheetOpen and
    // applying the choice is left to runSheet().
    const QString title = m_labelTextValue;
    const QStringList options = optionTexts();
    const int selected = selectedIndex();
    return showOverlay<int>(
        this,
        [title, options, selected](RouteCloser<int> closer) -> QWidget* {
            return new BottomSheetPanel(new OptionSheet(title, options, selected, closer));
        },
        bottomSheetOptions(kMaxSheetHeight));
}

QCoro::Task<void> AppSelectBase::runSheet(QPointer<AppSelectBase> self)
{
    // A second click while the sheet is up is ignored. The flag is set before openSheet() runs, so
    // there is no gap in between.
    if (!self || self->m_sheetOpen)
        co_return;
    self->m_sheetOpen = true;
    QCoro::Task<std::optional<int>> sheet = self->openSheet();
    const std::optional<int> chosen = co_await std::move(sheet);
    // The select may have gone while its sheet was open; then the choice is dropped.
    if (!self)
        co_return;
    // Cleared before choose(), so the change callback already sees the sheet as closed. A
    // dismissed sheet clears it too, or the row would never open again.
    self->m_sheetOpen = false;
    if (!chosen)
        co_return;
    self->choose(*chosen);
    // choose() can run the owner's callback, which may delete this select, so the pointer is
    // tested once more.
    if (self)
        emit self->optionChosen(*chosen);
}

} // namespace tarvo::ui

#include "moc_app_select.cpp"
