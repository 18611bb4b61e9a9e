// The model's notifications to the window.
#include "ui/Unit1.h"

void TfrmMain::IFNotify(TAppMsg AppMsg, TAppState State, TCmd Cmd, quint32 Progress)
{
    Q_UNUSED(AppMsg);
    Q_UNUSED(State);
    Q_UNUSED(Cmd);
    Q_UNUSED(Progress);
}
