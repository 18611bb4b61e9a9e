#pragma once

// The window as the journal benchmarks open it.

#include "platform/DataTable.h"
#include "tests/common/ModelPeer.h"
#include "ui/Unit1.h"

#include <QCoreApplication>
#include <QStringList>

namespace benchwindow {

// The window shown on its journal page without a controller (no port is found); the
// benchmarks fill the link's journal table themselves.
struct JournalPage {
    JournalPage()
    {
        w.show();
        w.pcUser->setCurrentWidget(w.tsEvents);
        QCoreApplication::processEvents();
    }

    TfrmMain w{[](QStringList& list, const QString&) { list.clear(); }};
    platform::DataTable& table = *TTarvikConfigTestPeer::Link(*w.AppFunc).EvtsDS();
};

} // namespace benchwindow
