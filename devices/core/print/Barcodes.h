#pragma once

#include <QImage>
#include <QString>

// Barcode pictures for paper documents, drawn by libzint.
namespace barcodes {

// Product: a goods code, EAN-13 or EAN-8 when it is 12/13 or 7/8 digits
// (a wrong check digit is refused), Code 128 otherwise.
enum class Symbology { Code128, Ean13, Qr, Product };

// Reads "code128", "ean13", "qr" or "product"; false for anything else.
bool symbology_from_name(const QString& name, Symbology* symbology);

// The barcode of `text` as a black-on-white picture, one pixel per module
// (scaled by the document). A text the symbology cannot carry gives a null
// image and the encoder's reason in `error`.
QImage render(Symbology symbology, const QString& text, QString* error);

} // namespace barcodes
