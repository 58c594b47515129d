#pragma once

#include "core/container.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class AppButton;
class QrView;
} // namespace tarvo::ui

namespace tarvo::person {
class TarvoController;
}

namespace tarvo::head_admin {


// Prepares this phone as the owner's for a company whose head runs on its own server: makes the
// owner keys once (the controller keeps them) and shows their public halves as the owner-keys
// code, a QR code and its text to copy. The page is pushed from the welcome page; "Back" (the
// bar's back button, Escape) closes it.
class OwnerKeysPage : public QWidget {
    Q_OBJECT
public:
    // Finds the person controller in `container`.
    explicit OwnerKeysPage(Container& container, QWidget* parent = nullptr);

    // "loading", "code" or "failed".
    QString state() const { return m_state; }
    // The owner-keys code's text once the keys are there.
    QString codeText() const { return m_code; }
    ui::QrView* qrView() const { return m_qr; }
    ui::AppButton* copyButton() const { return m_copy; }
    ui::AppButton* backButton() const { return m_back; }

    static constexpr int kMaxWidth = 560;
    static constexpr int kQrSide = 260;

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QCoro::Task<void> prepare();
    void showArea(QWidget* area, const QString& state);
    void close();

    QPointer<person::TarvoController> m_controller;
    bool m_asked = false;
    QString m_state = QStringLiteral("loading");
    QString m_code;
    ui::AppBar* m_bar;
    QVBoxLayout* m_areaLayout;
    QWidget* m_area = nullptr;
    ui::QrView* m_qr = nullptr;
    ui::AppButton* m_copy = nullptr;
    ui::AppButton* m_back;
};

} // namespace tarvo::head_admin
