#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Reads cells of a written .xlsx back with an independent reader (openpyxl, through the
// system's python3), one JSON object per cell name: value, type ("n" number, "s" text), bold,
// size, fontColour, fill, fillColour, left/top/bottom/right ([style, colour]), format, align.
// Colours are ARGB texts ("FFFF0000") or null. "_error" holds what went wrong, if anything.
namespace testutil {

inline QJsonObject readXlsxCells(const QString& path, const QStringList& cells)
{
    static const char* const script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
def colour(c):
    return c.rgb if c is not None and c.type == 'rgb' else None
def edge(s):
    return [s.style, colour(s.color)]
out = {'_sheets': wb.sheetnames}
for name in sys.argv[2:]:
    c = ws[name]
    b = c.border
    out[name] = {
        'value': c.value, 'type': c.data_type,
        'bold': bool(c.font.b), 'size': c.font.sz, 'fontColour': colour(c.font.color),
        'fill': c.fill.fill_type, 'fillColour': colour(c.fill.fgColor),
        'left': edge(b.left), 'top': edge(b.top), 'bottom': edge(b.bottom), 'right': edge(b.right),
        'format': c.number_format, 'align': c.alignment.horizontal,
    }
print(json.dumps(out))
)PY";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromUtf8(script), path} + cells);
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {{QStringLiteral("_error"),
                 QString::fromUtf8(python.readAllStandardError()) + python.errorString()}};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace testutil
