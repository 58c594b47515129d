#pragma once

#include "ui/feature_policy.h"

#include "core/async.h"
#include "core/change_stream.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QStackedLayout;

namespace tarvo::ui {

class AppButton;
class AppSpinner;
class AppText;

// The part of a watched view that does not depend on what it loads: what it shows, its
// subscription to the change stream, and which of its loads is current.
//
// A watched view shows, in its place on the screen, a spinner until the first answer arrives, an
// error line with a "Try again" button when the latest load failed, or the content built from the
// latest answer. It loads again on every change event and on "Try again" from the moment it is
// first shown until it goes. Loads may overlap; only the latest one started counts, and the
// outcome of an earlier one that ends later changes nothing. While a load runs, the outcome of the
// one before stays on the screen. The content is made once and handed every newer answer in place,
// so its scroll position, focus and open menus survive a reload.
class WatchedView : public QWidget {
    Q_OBJECT
public:
    enum class Showing { spinner, error, content };

    ~WatchedView() override;

    Showing showing() const { return m_showing; }
    // Starts a new load and makes it the current one; does nothing before the view is first shown.
    void reload();
    bool isSubscribed() const { return m_subscribed; }
    int loadsStarted() const { return static_cast<int>(m_generation); }
    bool isLoading() const { return m_pending; }
    const FeaturePolicy& policy() const { return m_policy; }

    AppSpinner* spinner() const { return m_spinner; }
    QWidget* errorView() const { return m_errorView; }
    AppButton* tryAgainButton() const { return m_tryAgain; }

Q_SIGNALS:
    // The current load has ended and what it gave is on the screen.
    void settled();

protected:
    WatchedView(FeaturePolicy policy, ChangeStream* changes, QWidget* parent);

    // Starts one load; its outcome comes back through loadFailed() or the subclass's present().
    virtual void startLoad(quint64 generation) = 0;
    bool isCurrentLoad(quint64 generation) const { return generation == m_generation; }
    void loadFailed(std::exception_ptr failure);
    // The current load gave no value: the spinner again.
    void loadGaveNothing();
    // Places the content the first time, then shows it.
    void showContent(QWidget* content);
    // The reload operation handed to a builder when the policy says so; empty otherwise.
    std::function<void()> reloadOperation();

    void showEvent(QShowEvent* event) override;

private:
    void display(Showing showing);
    void retranslate();

    FeaturePolicy m_policy;
    // What the latest failed load gave, for its error line.
    std::optional<ActionFailure> m_failure;
    QPointer<ChangeStream> m_changes;
    QStackedLayout* m_stack;
    QWidget* m_spinnerPage;
    AppSpinner* m_spinner;
    QWidget* m_errorView;
    AppText* m_errorLine;
    AppButton* m_tryAgain;
    QWidget* m_content = nullptr;
    Showing m_showing = Showing::spinner;
    quint64 m_generation = 0;
    bool m_subscribed = false;
    bool m_pending = false;
};

// The content of a watched view over answers of type T. It is made once, for the first answer,
// and every answer, the first included, is handed to showValue(), which shows it in place.
template <typename T>
class WatchedContent : public QWidget {
public:
    using QWidget::QWidget;
    virtual void showValue(const T& value) = 0;
};

namespace detail {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
} // namespace detail

// A watched view over one load of type T. An answer that holds no value (T is a std::optional and
// the answer is empty) keeps the spinner.
template <typename T>
class Watched : public WatchedView {
public:
    using Load = std::function<QCoro::Task<T>()>;
    using Reload = std::function<void()>;
    // Makes the content; given the view's reload operation when the policy says so, else nothing.
    using Builder = std::function<WatchedContent<T>*(Reload reload)>;

    Watched(FeaturePolicy policy, Load load, ChangeStream* changes, Builder builder, QWidget* parent = nullptr)
        : WatchedView(std::move(policy), changes, parent), m_load(std::move(load)), m_builder(std::move(builder))
    {
    }

    WatchedContent<T>* content() const { return m_content; }
    // The answer on the screen now, if any.
    const std::optional<T>& value() const { return m_value; }

protected:
    void startLoad(quint64 generation) override
    {
        fireAndForget(run(QPointer<Watched>(this), m_load, generation), policy().feature + QStringLiteral(" view"));
    }

private:
    static QCoro::Task<void> run(QPointer<Watched> self, Load load, quint64 generation)
    {
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            auto loading = load();
            value.emplace(co_await std::move(loading));
        } catch (...) {
            failure = std::current_exception();
        }
        // A view that has gone, or a load that a newer one has replaced, ends silently.
        if (!self || !self->isCurrentLoad(generation))
            co_return;
        if (failure)
            self->loadFailed(failure);
        else
            self->present(std::move(*value));
    }

    void present(T value)
    {
        if constexpr (detail::IsOptional<T>::value) {
            if (!value.has_value()) {
                loadGaveNothing();
                return;
            }
        }
        if (!m_content)
            m_content = m_builder(reloadOperation());
        m_value.emplace(std::move(value));
        m_content->showValue(*m_value);
        showContent(m_content);
    }

    Load m_load;
    Builder m_builder;
    WatchedContent<T>* m_content = nullptr;
    std::optional<T> m_value;
};

} // namespace tarvo::ui
