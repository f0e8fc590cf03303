// Turns a PDF image object into a file: JPEG data as they are, every other
// image into a portable bitmap (P4 for one-bit gray images and stencil
// masks, black where the page shows black; P5 for gray; P6 for colour).
#pragma once

#include <string>

class TPDFReader;
struct TPDFObject;

namespace PDFImage {

// False, with the reason, for an image that cannot be read (an unsupported
// filter or colour space, a size the data cannot hold or out of bounds).
bool Convert(TPDFReader& Reader, const TPDFObject& Image, std::string& Out, std::string& Extension,
             std::string& Reason);

} // namespace PDFImage
