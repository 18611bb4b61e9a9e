/*
 * Builds the column layouts of the link's four tables (parameters, statistics, file list, event
 * journal) and the table of known answer lines for each command. InitDatasets only declares fields
 * and opens nothing. RecreateTable closes a table if it is open, then creates its data set, so it
 * can only work on a table InitDatasets has set up. FillParseLU empties every command's list
 * before filling four, so calling it again leaves no duplicates.
 */
#include "link/USBComm.h"

using platform::DataTable;
using FT = DataTable::FieldType;

void TUSBComm::InitDatasets()
{
    cdsParams = std::make_unique<DataTable>();
    cdsParams->addField(ParamsCol::Group, FT::Integer);
    cdsParams->addField(ParamsCol::ParID, FT::Integer);
    cdsParams->addField(ParamsCol::Mnemonic, FT::String, 20);
    cdsParams->addField(ParamsCol::Val, FT::String, 50);
    cdsParams->addField(ParamsCol::NewVal, FT::String, 50);

    cdsStats = std::make_unique<DataTable>();
    // Ten integer columns, added in the order listed.
    for (const QString* name :
         {&StatCol::Year, &StatCol::Month, &StatCol::Day, &StatCol::Dow, &StatCol::Total,
          &StatCol::Ch1, &StatCol::Ch2, &StatCol::Ch3, &StatCol::Ch4, &StatCol::Minutes})
        cdsStats->addField(*name, FT::Integer);
    cdsStats->addField(StatCol::TotalTime, FT::String, 30);
    cdsStats->addField(StatCol::Fail, FT::Integer);
    cdsStats->addField(StatCol::OffGame, FT::Integer);
    cdsStats->addField(StatCol::Checksum, FT::Word);
    cdsStats->addField(StatCol::RecOK, FT::Boolean);

    cdsFiles = std::make_unique<DataTable>();
    cdsFiles->addField(FilesCol::FName, FT::String, 50);
    cdsFiles->addField(FilesCol::Size, FT::Integer);
    cdsFiles->addField(FilesCol::FAttr, FT::Word);

    cdsEvtLog = std::make_unique<DataTable>();
    for (const QString* name : {&EvtCol::Year, &EvtCol::Month, &EvtCol::Day, &EvtCol::Dow})
        cdsEvtLog->addField(*name, FT::Integer);
    cdsEvtLog->addField(EvtCol::Time, FT::String, 20);
    cdsEvtLog->addField(EvtCol::StrDateTime, FT::String, 50);
    cdsEvtLog->addField(EvtCol::RecID, FT::LongWord);
    cdsEvtLog->addField(EvtCol::Stamp, FT::LongWord);
    cdsEvtLog->addField(EvtCol::Code, FT::Integer);
    cdsEvtLog->addField(EvtCol::Description, FT::String, 100);
    cdsEvtLog->addField(EvtCol::Param16, FT::Integer);
    cdsEvtLog->addField(EvtCol::Param8, FT::Integer);
    cdsEvtLog->addField(EvtCol::RecOK, FT::Boolean);
}

void TUSBComm::RecreateTable(DataTable& table)
{
    // An active table is closed before createDataSet runs; a table that was never opened goes
    // straight to creation.
    if (table.active())
        table.close();
    table.createDataSet();
}

void TUSBComm::FillParseLU()
{
    // All 256 lists are emptied, so each command not filled below has no known answer lines.
    for (auto& list : FParseRec)
        list.clear();
    // Each entry pairs an answer line with its code; for example, "Period not found" received for
    // CMD_UPLOADSTAT stands for CMDA_TU_NOTFOUND.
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
