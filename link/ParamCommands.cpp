#include "link/USBComm.h"

#include "platform/Cp1251.h"

void TUSBComm::LoginStrInit()
{
    CommMode = CM_TXT_ACK;
    // The password goes out once and is not kept.
    QByteArray line = "LG" + FPassStr.toLatin1() + "\r";
    FPassStr.clear();
    WriteStr(line);
    line.fill('\0');
}

void TUSBComm::DescriptorsEnumStrInit() {}
void TUSBComm::DescriptorsEnumParse(const QString&, quint16) {}
void TUSBComm::FieldEnumStrInit() {}
void TUSBComm::FieldEnumParse(const QString&, quint16) {}
void TUSBComm::FieldReadStrInit() {}
void TUSBComm::FieldReadParse(const QString&, quint16) {}
void TUSBComm::FieldSetStrInit() {}
void TUSBComm::FieldSetParse(const QString&, quint16) {}

QString TUSBComm::GetCmdName(quint8) const
{
    return {};
}

QString TUSBComm::GetErrDescr(quint8) const
{
    return {};
}
