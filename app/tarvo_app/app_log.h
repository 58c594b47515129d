#pragma once

#include <QLoggingCategory>

// The program's entry and the composition of its modes ("tarvo.app").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
