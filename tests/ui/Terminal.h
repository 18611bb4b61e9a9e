#pragma once

// The modem page's terminal switched on, for the window tests and the grab programs alike.
#include "tests/common/Wait.h"
#include "ui/Unit1.h"

#include <QPushButton>

namespace uitest {

// Switches direct mode on with the modem page's button and waits until the link runs it (its
// first report): before that the send line is disabled and a line would be refused.
inline bool switchDirectOn(TfrmMain& w)
{
    bool running = false;
    const TAppFuncNotify window = w.AppFunc->FAppFuncNotify;
    w.AppFunc->FAppFuncNotify = [&running, window](TAppMsg m, TAppState s, TCmd c, quint32 p) {
        running = running || (m == APP_MSG_CMDPROGRESS && s == CS_DIRECT);
        window(m, s, c, p);
    };
    w.cmModemDiagConnect->click();
    const bool on =
        w.AppFunc->State() == CS_DIRECT && testutil::waitUntil([&running] { return running; });
    w.AppFunc->FAppFuncNotify = window;
    return on;
}

} // namespace uitest
