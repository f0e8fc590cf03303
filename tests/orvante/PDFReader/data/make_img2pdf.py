#!/usr/bin/python3
# Writes the img2pdf fixture of the PDF reader's tests: one JPEG (stored by
# img2pdf as it is) and one RGB PNG without alpha (stored as Flate data with
# PNG predictors). The PNG's pixels are (50 x, 60 y, 100 + x + y) for
# x < 5, y < 4; the JPEG is kept beside the PDF to compare bytes.
# Run from this folder: /usr/bin/python3 make_img2pdf.py
import os, subprocess, tempfile

from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp(prefix="img2pdf_")
png = Image.new("RGB", (5, 4))
for y in range(4):
    for x in range(5):
        png.putpixel((x, y), (50 * x, 60 * y, 100 + x + y))
png.save(os.path.join(tmp, "rgb.png"), optimize=False)
jpg = Image.new("L", (16, 8))
for y in range(8):
    for x in range(16):
        jpg.putpixel((x, y), 16 * x)
jpg.save(os.path.join(here, "photo.jpg"), quality=90)
subprocess.run(["img2pdf", os.path.join(here, "photo.jpg"), os.path.join(tmp, "rgb.png"),
                "-o", os.path.join(here, "img2pdf.pdf")], check=True)
os.remove(os.path.join(tmp, "rgb.png"))
os.rmdir(tmp)
