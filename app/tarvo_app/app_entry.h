#pragma once

#include "tarvo_app/program_start.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>

class QWidget;

namespace tarvo::head_link {
class HeadVault;
}
namespace tarvo::person {
class JoinCodeFeed;
}

namespace tarvo::app {

class JoinLinks;
class ProgramArgumentLinks;

// Whether `vault` holds a till enrolment (read through the till's secrets, prefix "pos.local");
// FormatError when what it holds is damaged, the vault's failure when it cannot be read.
[[nodiscard]] QCoro::Task<bool> tillEnrolled(head_link::HeadVault* vault);

// The ports of a start on this device: the till enrolment read from the secure store (the key
// "pos.local.enrolment"), the running program's path, the screen-lock channel, and the till's and
// person mode's compositions.
StartPorts deviceStartPorts();

class LinkHandOff;

// The running application: what the entry made and keeps for the program's life.
class Application : public QObject {
    Q_OBJECT
public:
    Application(QWidget* window, StartPorts ports, QStringList arguments, QObject* parent = nullptr);
    ~Application() override;

    ProgramStart& start() { return *m_start; }
    // Where links opened from outside (program arguments here) arrive, and their join codes.
    ProgramArgumentLinks& links() { return *m_links; }
    JoinLinks& joinLinks() { return *m_joinLinks; }
    // Links later starts of the program hand over arrive as if opened now; each brings the
    // window to the front.
    void followLaterLinks(LinkHandOff* laterLinks);

private:
    std::unique_ptr<ProgramArgumentLinks> m_links;
    std::unique_ptr<JoinLinks> m_joinLinks;
    std::shared_ptr<person::JoinCodeFeed> m_joinCodes;
    std::unique_ptr<ProgramStart> m_start;
};

// The application library's entry, run by the host once its main window exists and the native
// plug-ins are registered: keeps the program's log in the user's data folder (and on standard
// error when started from a terminal), picks the language from the system and speaks it, applies the app's
// theme, listens for join links and runs the start in the host's view (the window the host named
// with embedding::setHostView). `arguments` are the program's arguments without its path;
// `laterLinks` brings the links of later starts. StateError when the host named no window.
std::unique_ptr<Application> main(QStringList arguments, LinkHandOff* laterLinks = nullptr);

} // namespace tarvo::app
