#!/usr/bin/python3
# Writes the damaged-workbook fixtures with Python's zipfile: an .xlsx with a
# cell reference past the last column, one with a row past the last row, and
# an .ods with a filled row repeated. Run from this folder.
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
WB = ('<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
      '2006/main"><sheets><sheet name="S" sheetId="1"/></sheets></workbook>')


def xlsx(name, sheet_data):
    with zipfile.ZipFile(os.path.join(here, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", WB)
        z.writestr("xl/worksheets/sheet1.xml",
                   '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/'
                   'spreadsheetml/2006/main"><sheetData>' + sheet_data + '</sheetData></worksheet>')


xlsx("badcolumn.xlsx", '<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="XFE2"><v>2</v></c></row>')
xlsx("badrow.xlsx", '<row r="1"><c r="A1"><v>1</v></c></row><row r="1048577"><c r="A1048577"><v>2</v></c></row>')
with zipfile.ZipFile(os.path.join(here, "repeatedrow.ods"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet",
               compress_type=zipfile.ZIP_STORED)
    z.writestr("content.xml",
               '<?xml version="1.0"?><office:document-content '
               'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>'
               '<office:spreadsheet><table:table table:name="S">'
               '<table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>'
               '<table:table-row table:number-rows-repeated="3"><table:table-cell '
               'office:value-type="float" office:value="0.5"><text:p>0.5</text:p>'
               '</table:table-cell><table:table-cell table:number-columns-repeated="2"/>'
               '<table:table-cell office:value-type="string"><text:p>a<text:s text:c="2"/>b'
               '</text:p><office:annotation><text:p>note</text:p></office:annotation>'
               '</table:table-cell><table:table-cell office:value-type="string" '
               'office:string-value="kept in an attribute">'
               '</table:table-cell></table:table-row></table:table></office:spreadsheet>'
               '</office:body></office:document-content>')
