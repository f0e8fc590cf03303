#!/usr/bin/python3
# Writes the spreadsheet fixtures of the item-stream and spreadsheet-loader
# tests with writers independent of this program: python3-openpyxl,
# python3-odf and LibreOffice Calc run headless. Run from this folder:
#   /usr/bin/python3 make_sheets.py
import math, os, shutil, subprocess, tempfile

import openpyxl
from odf.opendocument import OpenDocumentSpreadsheet
from odf.style import Style, TableColumnProperties, TableCellProperties
from odf.table import Table, TableColumn, TableRow, TableCell
from odf.text import P

HERE = os.path.dirname(os.path.abspath(__file__))
PROFILE = tempfile.mkdtemp(prefix="lo_profile_")


def soffice(src, fmt, name, infilter=None):
    out = tempfile.mkdtemp(prefix="lo_out_")
    cmd = ["soffice", "-env:UserInstallation=file://" + PROFILE, "--headless",
           "--convert-to", fmt, "--outdir", out]
    if infilter:
        cmd += ["--infilter=" + infilter]
    subprocess.run(cmd + [src], check=True, stdout=subprocess.DEVNULL)
    made = [f for f in os.listdir(out)]
    shutil.move(os.path.join(out, made[0]), os.path.join(HERE, name))
    shutil.rmtree(out)


# The parameter table of the import help, with an empty cell added in the
# second row and a quoted item holding a comma.
HEADER = ["v=*", "Origin", "B", "D", "Note"]
ROW1 = ["0", "15724.5949", "2.892498E-0002", "6.2323E-0009", "a,b"]
ROW2 = ["1", "15848.7499", "", "2.877430E-0002", "6.3444E-0009"]


def csvq(item):
    return '"' + item.replace('"', '""') + '"' if ("," in item or '"' in item) else item


with open(os.path.join(HERE, "table.csv"), "w", newline="") as f:
    for r in (HEADER, ROW1, ROW2):
        f.write(",".join(csvq(x) for x in r) + "\r\n")
with open(os.path.join(HERE, "table.tsv"), "w", newline="") as f:
    for r in (HEADER, ROW1, ROW2):
        f.write("\t".join(csvq(x) for x in r) + "\n")
with open(os.path.join(HERE, "table_blank.txt"), "w", newline="") as f:
    # Blanks cannot enclose an empty item: the empty cell is left out.
    for r in (HEADER, ROW1, ROW2):
        f.write("  ".join(csvq(x) for x in r if x != "") + "\n")
src = os.path.join(HERE, "table.csv")
for fmt, name in (("xls", "table.xls"), ("xlsx", "table.xlsx"), ("ods", "table.ods")):
    soffice(src, fmt, name, "Text - txt - csv (StarCalc):44,34,76,1")

# The same table by openpyxl, which writes inline strings.
wb = openpyxl.Workbook()
ws = wb.active
def cellvalue(x):
    try:
        return float(x) if x != "" else None
    except ValueError:
        return x
for r in (HEADER, ROW1, ROW2):
    ws.append([cellvalue(x) for x in r])
wb.save(os.path.join(HERE, "table_openpyxl.xlsx"))

# Numbers stored as numbers or as text, two sheets, a formula.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "First"
ws.append([3.0, "03", 2.5, 4294967296, "Nan", 0.1, -2147483648, 1e300])
ws.append(["=A1*2", "text", '=CONCATENATE("a","b")', "=1>0"])
ws2 = wb.create_sheet("Second")
ws2.append(["s2r1"])
ws2.append([])
ws2.append(["s2r3", 7])
numbers = os.path.join(HERE, "numbers_openpyxl.xlsx")
wb.save(numbers)
# LibreOffice computes the formula and stores its value with it.
for fmt, name in (("xlsx", "numbers.xlsx"), ("ods", "numbers.ods"), ("xls", "numbers.xls")):
    soffice(numbers, fmt, name)

# A whole column formatted: repeated empty rows and columns to the end of
# the sheet, written the way Calc writes them.
doc = OpenDocumentSpreadsheet()
colstyle = Style(name="co1", family="table-column")
colstyle.addElement(TableColumnProperties(columnwidth="2cm"))
cellstyle = Style(name="ce1", family="table-cell")
cellstyle.addElement(TableCellProperties(backgroundcolor="#ffff00"))
doc.automaticstyles.addElement(colstyle)
doc.automaticstyles.addElement(cellstyle)
t = Table(name="Sheet1")
t.addElement(TableColumn(stylename=colstyle, numbercolumnsrepeated=16384,
                         defaultcellstylename=cellstyle))
for r in ([1.5, 2], [3, 4.25]):
    row = TableRow()
    for v in r:
        c = TableCell(valuetype="float", value=repr(float(v)))
        c.addElement(P(text=str(v)))
        row.addElement(c)
    row.addElement(TableCell(numbercolumnsrepeated=16382, stylename=cellstyle))
    t.addElement(row)
row = TableRow(numberrowsrepeated=1048574)
row.addElement(TableCell(numbercolumnsrepeated=16384, stylename=cellstyle))
t.addElement(row)
doc.spreadsheet.addElement(t)
doc.save(os.path.join(HERE, "repeated.ods"))

# Spectra: a header row and 1000 rows of x, y; one with four columns; one
# with no numeric row.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["x", "y"])
for i in range(1000):
    # Values that every writer can store exactly.
    ws.append([1000 + i * 0.125, float("%d.%04d" % ((i * i) % 997, i))])
spectrum = os.path.join(HERE, "spectrum_openpyxl.xlsx")
wb.save(spectrum)
soffice(spectrum, "ods", "spectrum.ods")
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["x", "y", "w", "wy"])
for i in range(10):
    ws.append([i + 0.5, i * i, 0.01 * (i + 1), 0.5 + i])
wb.save(os.path.join(HERE, "spectrum4.xlsx"))
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["only", "text"])
ws.append(["here", "too"])
wb.save(os.path.join(HERE, "nonumbers.xlsx"))

shutil.rmtree(PROFILE)
