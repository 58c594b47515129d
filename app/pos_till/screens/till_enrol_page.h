#pragma once

#include "pos/screens/screen_ports.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
class AppText;
} // namespace tarvo::ui

namespace tarvo::till {

class TillPageFrame;

// What the enrolment page shows for a failed enrolment: the phone message for a code of another
// role, the format message for a text that is no code, the refusal message, the network message,
// else the failure's own text.
QString enrolFailureText(std::exception_ptr failure);

// The page on which a device joins its company's head as a till: the user pastes (or scans) the
// code the head offers and connects. The page hands the code to `enrol` and shows its failure
// under the field; it never enrols by itself.
class TillEnrolPage : public QWidget {
    Q_OBJECT
public:
    using EnrolAction = std::function<QCoro::Task<void>(QString code)>;

    TillEnrolPage(EnrolAction enrol, std::function<void()> onEnrolled, pos::PosScanner scanner = {},
                  QWidget* parent = nullptr);

    // One attempt with the text as typed.
    [[nodiscard]] QCoro::Task<void> connectWith(QString code);
    // Runs the scanner and connects with what it read.
    [[nodiscard]] QCoro::Task<void> scan();

    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    TillPageFrame* frame() const { return m_frame; }
    ui::AppField* codeField() const { return m_field; }
    ui::AppButton* connectButton() const { return m_connect; }
    // Null when no scanner was given.
    ui::AppButton* scanButton() const { return m_scan; }
    ui::AppText* errorLabel() const { return m_errorLabel; }

private:
    void refresh();

    EnrolAction m_enrol;
    std::function<void()> m_onEnrolled;
    pos::PosScanner m_scanner;
    bool m_busy = false;
    std::optional<QString> m_error;
    TillPageFrame* m_frame;
    ui::AppButton* m_scan = nullptr;
    ui::AppField* m_field;
    QWidget* m_errorGap;
    ui::AppText* m_errorLabel;
    ui::AppButton* m_connect;
};

} // namespace tarvo::till
