#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace testutil {

// Offscreen unless the environment names a platform. Called before the application is
// made: it picks its platform then.
inline void offscreenUnlessNamed()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace testutil
