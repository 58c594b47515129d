#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

namespace tarvo::testing {

class HeadServices;

// Branch heads that asked to join the company wait on the test head ("heads.asks") until the
// owner certifies ("heads.certify": the branch head's certificate signed by the owner's device
// key, and the proof of presence signed by the owner's approval key, both checked here) or
// declines ("heads.refuse"). The state lives in the document "heads": "asks" and "certified".

// A branch head's ask as its program would send it: the head works the fingerprint out from the
// key, as the branch head's own screen shows it. Publishes "heads".
struct BranchHeadAskSent {
    QString device;
    QString branch;
    QByteArray key;
    QString label;
    QString branchName;
};
void askAsBranchHead(HeadServices& services, const BranchHeadAskSent& ask);
// Replaces the key of a waiting ask, keeping everything else (its fingerprint included): what a
// tampered ask looks like to the owner's phone. Publishes "heads".
void swapAskedKey(HeadServices& services, const QString& device, const QByteArray& key);

} // namespace tarvo::testing
