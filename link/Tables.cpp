#include "link/USBComm.h"

using platform::DataTable;
using FT = DataTable::FieldType;

void TUSBComm::InitDatasets()
{
    cdsParams = std::make_unique<DataTable>();
    cdsParams->addField("Group", FT::Integer);
    cdsParams->addField("ParID", FT::Integer);
    cdsParams->addField("Mnemonic", FT::String, 20);
    cdsParams->addField("Val", FT::String, 50);
    cdsParams->addField("NewVal", FT::String, 50);

    cdsStats = std::make_unique<DataTable>();
    for (const char* name : {"Year", "Month", "Day", "Dow", "Total", "Ch1", "Ch2", "Ch3", "Ch4", "Minutes"})
        cdsStats->addField(name, FT::Integer);
    cdsStats->addField("TotalTime", FT::String, 30);
    cdsStats->addField("Fail", FT::Integer);
    cdsStats->addField("OffGame", FT::Integer);
    cdsStats->addField("Checksum", FT::Word);
    cdsStats->addField("RecOK", FT::Boolean);

    cdsFiles = std::make_unique<DataTable>();
    cdsFiles->addField("FName", FT::String, 50);
    cdsFiles->addField("Size", FT::Integer);
    cdsFiles->addField("FAttr", FT::Word);

    cdsEvtLog = std::make_unique<DataTable>();
    for (const char* name : {"Year", "Month", "Day", "Dow"})
        cdsEvtLog->addField(name, FT::Integer);
    cdsEvtLog->addField("Time", FT::String, 20);
    cdsEvtLog->addField("StrDateTime", FT::String, 50);
    cdsEvtLog->addField("RecID", FT::LongWord);
    cdsEvtLog->addField("Stamp", FT::LongWord);
    cdsEvtLog->addField("Code", FT::Integer);
    cdsEvtLog->addField("Description", FT::String, 100);
    cdsEvtLog->addField("Param16", FT::Integer);
    cdsEvtLog->addField("Param8", FT::Integer);
    cdsEvtLog->addField("RecOK", FT::Boolean);
}

void TUSBComm::RecreateTable(DataTable& table)
{
    if (table.active())
        table.close();
    table.createDataSet();
}

void TUSBComm::FillParseLU()
{
    for (auto& list : FParseRec)
        list.clear();
    FParseRec[CMD_UPLOADSTAT] = {{"Argument", CMDA_TU_ARG}, {"Period not found", CMDA_TU_NOTFOUND}};
    FParseRec[CMD_UPLOADLOG] = {{"Argument", CMDA_GU_ARG},
                                {"File busy", CMDA_GU_BUSY},
                                {"Release fail", CMDA_GU_RELEASEFAIL},
                                {"File error", CMDA_GU_FILEERR},
                                {"Read error", CMDA_GU_READERR}};
    FParseRec[CMD_DOWNLOADFIL] = {{"Argument", CMDA_LD_ARG}, {"File exist", CMDA_LD_EXIST}};
    FParseRec[CMD_UPLOADFIL] = {{"Argument", CMDA_LU_ARG},
                                {"File not found", CMDA_LU_NOTFOUND},
                                {"Open error", CMDA_LU_OPENERR}};
}
