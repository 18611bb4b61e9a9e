#include "link/USBComm.h"

QString FileCap(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

TCmdAnsw TUSBComm::UploadFile(const QString&, const QString&)
{
    const TCmdAnsw guard = Guard();
    return guard != CMDA_OK ? guard : CMDA_WRONGARG;
}

TCmdAnsw TUSBComm::DownloadFile(const QString&)
{
    const TCmdAnsw guard = Guard();
    return guard != CMDA_OK ? guard : CMDA_WRONGARG;
}

void TUSBComm::FileEnumStrInit() {}
void TUSBComm::FileEnumParse(const QString&, quint16) {}
void TUSBComm::UploadFileStrInit() {}
void TUSBComm::DownloadStrInit() {}
quint16 TUSBComm::UploadFileBinInit(const QString&, quint16) { return 0; }
quint16 TUSBComm::DownloadBinInit(const QString&, quint16) { return 0; }
quint16 TUSBComm::UploadFileOnHeader(const TCommHeader&) { return 0; }
quint16 TUSBComm::DownloadOnHeader(const TCommHeader&) { return 0; }
quint16 TUSBComm::UploadFileOnData(const quint8*, quint16) { return 0; }
void TUSBComm::CloseUploadFile() {}
void TUSBComm::CloseDownloadFile() {}
