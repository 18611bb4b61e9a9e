#include "link/USBComm.h"

void TUSBComm::StatEnumStrInit()
{
    StatYears.clear();
    CurrCmd = CMD_ENUMSTAT;
    CommMode = CM_TXT_ACK;
    CmdProgress = 0;
    WriteStr("TE\r");
}

void TUSBComm::EvtEnumStrInit()
{
    EvtPeriods.clear();
    CurrCmd = CMD_ENUMLOGS;
    CommMode = CM_TXT_ACK;
    CmdProgress = 0;
    WriteStr("GE\r");
}

void TUSBComm::StatStrInit() {}
void TUSBComm::EvtStrInit() {}
quint16 TUSBComm::StatBinInit(const QString&, quint16) { return 0; }
quint16 TUSBComm::EvtBinInit(const QString&, quint16) { return 0; }
quint16 TUSBComm::StatOnHeader(const TCommHeader&) { return 0; }
quint16 TUSBComm::EvtOnHeader(const TCommHeader&) { return 0; }
quint16 TUSBComm::StatOnData(const quint8*, quint16) { return 0; }
quint16 TUSBComm::EvtOnData(const quint8*, quint16) { return 0; }
